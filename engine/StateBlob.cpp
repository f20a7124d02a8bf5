#include "StateBlob.h"

namespace StateBlob
{
    namespace
    {
        constexpr juce::uint32 binaryXmlMagic = 0x21324356; // "VC2!"

        bool startsWithIgnoringCase (const char* text, size_t available, const char* prefix)
        {
            for (size_t i = 0; prefix[i] != 0; ++i)
                if (i >= available || juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) (unsigned char) text[i])
                                          != (juce::juce_wchar) (unsigned char) prefix[i])
                    return false;

            return true;
        }
    } // namespace

    bool isSafeXmlText (const char* text, size_t numBytes)
    {
        if (numBytes > (size_t) maximumXmlBytes)
            return false;

        int depth = 0;
        size_t i = 0;

        while (i < numBytes)
        {
            if (text[i] != '<')
            {
                ++i;
                continue;
            }

            const char* tag = text + i + 1;
            const size_t left = numBytes - i - 1;

            if (startsWithIgnoringCase (tag, left, "!DOCTYPE") || startsWithIgnoringCase (tag, left, "!ENTITY"))
                return false;

            if (startsWithIgnoringCase (tag, left, "!--"))
            {
                const auto* end = std::search (tag, text + numBytes, "-->", "-->" + 3);
                i = (size_t) (end - text) + 3;
                continue;
            }

            if (startsWithIgnoringCase (tag, left, "![CDATA["))
            {
                const auto* end = std::search (tag, text + numBytes, "]]>", "]]>" + 3);
                i = (size_t) (end - text) + 3;
                continue;
            }

            // Find the end of this tag, skipping quoted attribute values.
            size_t j = i + 1;
            char quote = 0;
            for (; j < numBytes; ++j)
            {
                const char c = text[j];
                if (quote != 0)
                {
                    if (c == quote)
                        quote = 0;
                }
                else if (c == '"' || c == '\'')
                    quote = c;
                else if (c == '>')
                    break;
            }

            const bool closing = left > 0 && tag[0] == '/';
            const bool special = left > 0 && (tag[0] == '?' || tag[0] == '!');
            const bool selfClosing = j < numBytes && j > i + 1 && text[j - 1] == '/';

            if (closing)
                depth = juce::jmax (0, depth - 1);
            else if (! special && ! selfClosing && ++depth > maximumNesting)
                return false;

            i = j + 1;
        }

        return true;
    }

    std::unique_ptr<juce::XmlElement> readXml (const void* data, int sizeInBytes)
    {
        if (data == nullptr || sizeInBytes <= 8)
            return {};

        const auto* bytes = static_cast<const char*> (data);

        if (juce::ByteOrder::littleEndianInt (bytes) != binaryXmlMagic)
            return {};

        const auto length = (juce::int32) juce::ByteOrder::littleEndianInt (bytes + 4);

        if (length <= 0)
            return {};

        const auto textBytes = (size_t) juce::jmin (sizeInBytes - 8, (int) length);

        if (! isSafeXmlText (bytes + 8, textBytes))
            return {};

        return juce::parseXML (juce::String::fromUTF8 (bytes + 8, (int) textBytes));
    }
} // namespace StateBlob
