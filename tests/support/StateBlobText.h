#pragma once

#include <juce_core/juce_core.h>

#include <string>

/** Hand-made state blobs for the state tests. */
namespace statetext
{
    /** A blob around any text, as the framework writes one: magic, length, text, NUL. */
    inline juce::MemoryBlock rawBlob (const std::string& xmlText)
    {
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt ((int) xmlText.size());
        out.write (xmlText.data(), xmlText.size());
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    /** The piece, count times over. */
    inline std::string repeated (const std::string& piece, size_t count)
    {
        std::string text;
        text.reserve (piece.size() * count);

        for (size_t i = 0; i < count; ++i)
            text += piece;

        return text;
    }
} // namespace statetext
