#pragma once

#include <juce_core/juce_core.h>
#include <memory>

/** Reading the host's state blob (the framework's "VC2!" binary XML wrapper) defensively.

    A host may hand back anything: another plug-in's data, a truncated chunk, or a crafted file.
    Besides the wrapper's own checks, text that is far larger than any state we write, that
    declares a document type or entities, or that nests deeper than our tree ever does is refused
    before the XML parser sees it, so it can neither exhaust memory nor the stack. */
namespace StateBlob
{
    /** Largest XML text accepted; our own states are a few kilobytes. */
    inline constexpr int maximumXmlBytes = 1 << 20;

    /** Deepest element nesting accepted; our own tree is two levels deep. */
    inline constexpr int maximumNesting = 16;

    /** True when the text is small enough, declares no DTD or entity and nests within the limit. */
    bool isSafeXmlText (const char* text, size_t numBytes);

    /** The XML inside a blob, or null when the blob is not one we can safely read. */
    std::unique_ptr<juce::XmlElement> readXml (const void* data, int sizeInBytes);
} // namespace StateBlob
