#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/** Reading the host's state blob (the framework's "VC2!" binary XML wrapper) defensively.

    A host may hand back anything: another plug-in's data, a truncated chunk, or a crafted file.
    The text is read by expat (a streaming, non-recursive parser that checks well-formedness and
    UTF-8 strictly) into a small tree of plain strings, within limits set far above what the
    plug-in ever writes; anything beyond a limit, any document type, and any processing
    instruction inside the document refuse the whole state. Reading stops at the end of the
    document element, as the framework's own reader does.

    Only what the plug-in reads goes on into the parameter tree: the root's program and theme,
    and each parameter's id and value. Foreign attributes and elements are left out, so no name
    that arrives with the data becomes one of the framework's pooled identifiers. Numbers are read
    by our own reader, alike in every locale. */
namespace StateBlob
{
    /** Largest XML text accepted; our own states are under 1 KB. */
    inline constexpr int maximumXmlBytes = 64 * 1024;

    /** Deepest element nesting accepted; our own tree is two levels deep. */
    inline constexpr int maximumNesting = 16;

    /** Most elements accepted in a document; ours has fifteen. */
    inline constexpr int maximumElements = 256;

    /** Most attributes accepted on one element; ours carry at most three. */
    inline constexpr int maximumAttributes = 64;

    /** Longest tag or attribute name accepted, in bytes; ours are under 16. */
    inline constexpr int maximumNameBytes = 256;

    /** Longest attribute value accepted, in bytes once its references are decoded; ours are
        under 32. */
    inline constexpr int maximumValueBytes = 4096;

    /** One element of a state's text, as plain strings in document order. */
    struct Element
    {
        std::string tag;
        std::vector<std::pair<std::string, std::string>> attributes;

        /** The value of an attribute, or null when the element has none of that name. */
        const std::string* find (std::string_view name) const noexcept;
    };

    /** The document element and its child elements (deeper elements are checked and dropped). */
    struct Document
    {
        Element root;
        std::vector<Element> children;
    };

    /** The document inside a blob, or nothing when the blob is not one we can read. */
    std::optional<Document> readDocument (const void* data, int sizeInBytes);

    /** The state inside a blob as a tree of the given type, holding only what the plug-in reads:
        the root's "program" and "dark", and for each child whose id is one of parameterIds, a
        PARAM child with that id and its value. Invalid when the blob is unreadable, its root is
        not of that type (compared without regard to case), or two children carry the same id. */
    juce::ValueTree readState (const void* data, int sizeInBytes, const juce::Identifier& type,
                               const juce::StringArray& parameterIds);

    /** True when the framework's number readers would misread the text: its leading integer part
        has more than nine significant digits (beyond what the integer readers hold) or its
        exponent more than four. Such an attribute reads as absent. */
    bool isOverlongOrAbsurdNumber (std::string_view text) noexcept;

    /** The text's leading integer as the framework reads an integer property: ASCII blanks, an
        optional sign, then digits; 0 when there are none. */
    int readInteger (std::string_view text) noexcept;

    /** The text's leading number as the framework reads a floating-point property (ASCII blanks,
        a sign, "nan", "inf", digits with a point and an exponent; up to 18 significant digits;
        0 when there is none), the same in every locale. */
    double readDouble (std::string_view text) noexcept;

    /** The text as the framework reads a boolean property: a non-zero integer, "true" or "yes". */
    bool readBool (std::string_view text) noexcept;
} // namespace StateBlob
