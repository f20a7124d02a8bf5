#include "StateBlob.h"
#include "TextBytes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_set>

namespace StateBlob
{
    namespace
    {
        constexpr juce::uint32 binaryXmlMagic = 0x21324356; // "VC2!"

        // The reader's own blank test for UTF-8 text: space and the ASCII controls 9 to 13.
        bool isBlank (char c) noexcept
        {
            return c == ' ' || (c >= 9 && c <= 13);
        }

        bool isDigit (char c) noexcept
        {
            return c >= '0' && c <= '9';
        }

        // Characters the reader takes into tag and attribute names (ASCII only: anything else in a
        // name is refused here, which is stricter than the reader).
        bool isNameChar (char c) noexcept
        {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit (c)
                || c == '_' || c == '-' || c == ':' || c == '.';
        }

        int hexDigitValue (char c) noexcept
        {
            if (isDigit (c))            return c - '0';
            if (c >= 'a' && c <= 'f')   return c - 'a' + 10;
            if (c >= 'A' && c <= 'F')   return c - 'A' + 10;
            return -1;
        }

        /** Walks XML text the way the framework's reader does, refusing whatever that reader would
            mishandle or whatever our own states never contain. Works on text already known to be
            valid UTF-8, so every byte below 0x80 is the character it looks like. */
        class XmlTextScan
        {
        public:
            XmlTextScan (const char* text, size_t numBytes) noexcept : p (text), end (text + numBytes) {}

            bool isSafe()
            {
                // Before the document element the reader skips blanks, comments and processing
                // instructions (the XML declaration among them).
                for (;;)
                {
                    skipBlanks();

                    if (startsWith ("<?"))
                    {
                        if (! skipPast ("<?", "?>"))
                            return false;
                    }
                    else if (startsWith ("<!--"))
                    {
                        if (! skipPast ("<!--", "-->"))
                            return false;
                    }
                    else
                    {
                        break;
                    }
                }

                if (p == end)
                    return true; // no element: the reader returns nothing

                // A document type, or anything but an element, is refused.
                if (*p != '<' || p + 1 == end || ! isNameChar (p[1]))
                    return false;

                int depth = 0;

                while (p < end)
                {
                    if (*p == '&')
                    {
                        if (! readReference())
                            return false;

                        continue;
                    }

                    if (*p != '<')
                    {
                        ++p;
                        continue;
                    }

                    if (startsWith ("<!--"))
                    {
                        if (! skipPast ("<!--", "-->"))
                            return false;
                    }
                    else if (startsWith ("<![CDATA["))
                    {
                        if (! skipPast ("<![CDATA[", "]]>"))
                            return false;
                    }
                    else if (startsWith ("<!") || startsWith ("<?"))
                    {
                        // Declarations inside the document, and processing instructions after
                        // the prolog: the reader can roll back onto one and never move on.
                        return false;
                    }
                    else if (startsWith ("</"))
                    {
                        if (! skipPast ("</", ">"))
                            return false;

                        if (--depth <= 0)
                            return true; // the reader stops after the document element
                    }
                    else
                    {
                        bool selfClosing = false;

                        if (! readStartTag (selfClosing))
                            return false;

                        if (selfClosing)
                        {
                            if (depth == 0)
                                return true;
                        }
                        else if (++depth > maximumNesting)
                        {
                            return false;
                        }
                    }
                }

                return true; // unterminated: the reader reports unmatched tags
            }

        private:
            const char* p;
            const char* const end;

            void skipBlanks() noexcept
            {
                while (p < end && isBlank (*p))
                    ++p;
            }

            bool startsWith (const char* prefix) const noexcept
            {
                const auto length = std::strlen (prefix);
                return (size_t) (end - p) >= length && std::memcmp (p, prefix, length) == 0;
            }

            bool startsWithIgnoringCase (const char* prefix) const noexcept
            {
                const auto length = std::strlen (prefix);

                if ((size_t) (end - p) < length)
                    return false;

                for (size_t i = 0; i < length; ++i)
                    if (juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) p[i]) != (juce::juce_wchar) prefix[i])
                        return false;

                return true;
            }

            // Moves past the first occurrence of the terminator after the opener; false when there
            // is none.
            bool skipPast (std::string_view opener, std::string_view terminator) noexcept
            {
                const std::string_view rest (p, (size_t) (end - p));
                const auto found = rest.find (terminator, opener.size());

                if (found == std::string_view::npos)
                    return false;

                p += found + terminator.size();
                return true;
            }

            // At '&': the five predefined entities (the reader ignores their case) and numeric
            // references to a Unicode scalar value. Any other name would be looked up in a
            // document type, and the reader parses an unknown one's name as markup.
            bool readReference() noexcept
            {
                ++p;

                for (const auto* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
                {
                    if (startsWithIgnoringCase (name))
                    {
                        p += std::strlen (name);
                        return true;
                    }
                }

                if (p == end || *p != '#')
                    return false;

                ++p;
                const bool hex = p < end && (*p == 'x' || *p == 'X');

                if (hex)
                    ++p;

                juce::uint64 code = 0;
                int digits = 0;

                for (; p < end && *p != ';'; ++p)
                {
                    const auto value = hex ? hexDigitValue (*p) : (isDigit (*p) ? *p - '0' : -1);

                    // The reader's own limits: eight hex or twelve decimal digits.
                    if (value < 0 || ++digits > (hex ? 8 : 12))
                        return false;

                    code = code * (hex ? 16u : 10u) + (juce::uint64) value;
                }

                if (p == end || digits == 0)
                    return false;

                ++p; // the ';'
                return code > 0 && code <= 0x10ffff && ! (code >= 0xd800 && code <= 0xdfff);
            }

            // At '<' followed by a name character: the tag up to and including its '>' or "/>".
            bool readStartTag (bool& selfClosing) noexcept
            {
                ++p;

                if (p == end || ! isNameChar (*p))
                    return false;

                while (p < end && isNameChar (*p))
                    ++p;

                std::array<std::string_view, (size_t) maximumAttributes> names;
                size_t numNames = 0;

                for (;;)
                {
                    skipBlanks();

                    if (p == end)
                        return false;

                    if (*p == '>')
                    {
                        ++p;
                        selfClosing = false;
                        return true;
                    }

                    if (*p == '/')
                    {
                        if (p + 1 == end || p[1] != '>')
                            return false;

                        p += 2;
                        selfClosing = true;
                        return true;
                    }

                    if (! isNameChar (*p))
                        return false;

                    const auto* nameStart = p;

                    while (p < end && isNameChar (*p))
                        ++p;

                    // The tree reads "base64:name" as the binary property "name" when it decodes,
                    // else as a text property of that very name, and saves it back either way, so
                    // it could sit beside "name" in a save. Our tree holds no binary properties.
                    const std::string_view name (nameStart, (size_t) (p - nameStart));

                    if (name.substr (0, 7) == "base64:")
                        return false;

                    if (numNames == names.size()
                        || std::find (names.begin(), names.begin() + (std::ptrdiff_t) numNames, name) != names.begin() + (std::ptrdiff_t) numNames)
                        return false;

                    names[numNames++] = name;

                    skipBlanks();

                    if (p == end || *p != '=')
                        return false;

                    ++p;
                    skipBlanks();

                    if (p == end || (*p != '"' && *p != '\''))
                        return false;

                    const auto quote = *p++;

                    for (;;)
                    {
                        if (p == end)
                            return false;

                        if (*p == quote)
                        {
                            ++p;
                            break;
                        }

                        if (*p == '&')
                        {
                            if (! readReference())
                                return false;

                            continue;
                        }

                        ++p;
                    }
                }
            }
        };

        void dropUnreadableNumbers (juce::XmlElement& element)
        {
            juce::StringArray unreadable;

            for (int i = 0; i < element.getNumAttributes(); ++i)
                if (isOverlongOrAbsurdNumber (element.getAttributeValue (i)))
                    unreadable.add (element.getAttributeName (i));

            for (const auto& name : unreadable)
                element.removeAttribute (name);

            for (auto* child : element.getChildIterator())
                dropUnreadableNumbers (*child);
        }

        // The parameter tree attaches each parameter to the last child carrying its id, while the
        // saved copy keeps the others: two children with one id cannot save back as they read.
        bool hasRepeatedIds (const juce::XmlElement& root)
        {
            std::unordered_set<std::string> seen;

            for (auto* child : root.getChildIterator())
            {
                if (! child->hasAttribute ("id"))
                    continue;

                if (! seen.insert (child->getStringAttribute ("id").toStdString()).second)
                    return true;
            }

            return false;
        }
    } // namespace

    bool isSafeXmlText (const char* text, size_t numBytes)
    {
        if (text == nullptr || numBytes > (size_t) maximumXmlBytes)
            return false;

        // The reader stops at the first NUL; nothing after it is read.
        if (const auto* nul = static_cast<const char*> (std::memchr (text, 0, numBytes)))
            numBytes = (size_t) (nul - text);

        return TextBytes::isValidUtf8 (text, numBytes) && XmlTextScan (text, numBytes).isSafe();
    }

    bool isOverlongOrAbsurdNumber (const juce::String& text)
    {
        // The framework's integer and floating-point readers both skip ASCII blanks and one sign.
        const auto* p = text.toRawUTF8();

        while (isBlank (*p))
            ++p;

        if (*p == '-' || *p == '+')
            ++p;

        auto significantDigits = [&p]
        {
            int count = 0;

            for (; isDigit (*p); ++p)
                if (count > 0 || *p != '0')
                    ++count;

            return count;
        };

        if (significantDigits() > 9)
            return true;

        if (*p == '.')
        {
            ++p;
            significantDigits();
        }

        if (*p != 'e' && *p != 'E')
            return false;

        ++p;

        if (*p == '-' || *p == '+')
            ++p;

        return significantDigits() > 4;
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

        auto textBytes = (size_t) juce::jmin (sizeInBytes - 8, (int) length);

        if (! isSafeXmlText (bytes + 8, textBytes))
            return {};

        if (const auto* nul = static_cast<const char*> (std::memchr (bytes + 8, 0, textBytes)))
            textBytes = (size_t) (nul - (bytes + 8));

        auto xml = juce::parseXML (juce::String::fromUTF8 (bytes + 8, (int) textBytes));

        if (xml == nullptr || hasRepeatedIds (*xml))
            return {};

        dropUnreadableNumbers (*xml);

        // The parameter tree takes a parameter's value from any child carrying its id, whatever
        // the child's tag: a value that is not finite reads as absent (the parameter's default).
        for (auto* child : xml->getChildIterator())
            if (child->hasAttribute ("value") && ! std::isfinite (child->getDoubleAttribute ("value")))
                child->removeAttribute ("value");

        return xml;
    }
} // namespace StateBlob
