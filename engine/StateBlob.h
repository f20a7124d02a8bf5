#pragma once

#include <juce_core/juce_core.h>
#include <memory>

/** Reading the host's state blob (the framework's "VC2!" binary XML wrapper) defensively.

    A host may hand back anything: another plug-in's data, a truncated chunk, or a crafted file.
    Besides the wrapper's own checks, the text is checked the way the framework's XML reader will
    read it before that reader sees it: it must be well-formed UTF-8 (the reader decodes stray or
    over-long byte sequences into markup characters and can step past the end of the text), it
    must be small, declare no document type or entities, hold no processing instruction inside the
    document, use only the predefined and numeric character references, give no element the same
    attribute twice, a binary ("base64:") attribute or more attributes than our tree ever has, and
    nest no deeper than our tree ever does. After parsing, attributes whose number the framework's readers cannot hold, and
    children's values that are not finite, are dropped (the property reads as absent: a
    parameter's default, program 0), and a tree that gives two children the same id is refused,
    so a restored state saves back exactly as what is in use. */
namespace StateBlob
{
    /** Largest XML text accepted; our own states are a few kilobytes. */
    inline constexpr int maximumXmlBytes = 1 << 20;

    /** Deepest element nesting accepted; our own tree is two levels deep. */
    inline constexpr int maximumNesting = 16;

    /** Most attributes accepted on one element; ours carry at most three. Saving copies attributes
        one by one into a list that is searched each time, so this also bounds the cost of a save. */
    inline constexpr int maximumAttributes = 64;

    /** True when the text (up to its first NUL, where the reader stops) passes every check above
        that can be made on the text itself. */
    bool isSafeXmlText (const char* text, size_t numBytes);

    /** True when the framework's number readers would misread the text: its leading integer part
        has more than nine significant digits (beyond what the integer readers hold) or its
        exponent more than four (the floating-point reader's exponent overflows). */
    bool isOverlongOrAbsurdNumber (const juce::String& text);

    /** The XML inside a blob, or null when the blob is not one we can safely read. */
    std::unique_ptr<juce::XmlElement> readXml (const void* data, int sizeInBytes);
} // namespace StateBlob
