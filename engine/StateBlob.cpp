#include "StateBlob.h"

#include <expat.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>
#include <unordered_set>

namespace StateBlob
{
    namespace
    {
        constexpr juce::uint32 binaryXmlMagic = 0x21324356; // "VC2!"

        // The framework's blank test for ASCII text: space and the controls 9 to 13. Other blanks
        // (U+2003 and the like) are not skipped: the framework skips them only in some locales.
        bool isBlank (char c) noexcept
        {
            return c == ' ' || (c >= 9 && c <= 13);
        }

        bool isDigit (char c) noexcept
        {
            return c >= '0' && c <= '9';
        }

        char toLowerAscii (char c) noexcept
        {
            return c >= 'A' && c <= 'Z' ? (char) (c - 'A' + 'a') : c;
        }

        bool equalsIgnoringAsciiCase (std::string_view a, std::string_view b) noexcept
        {
            if (a.size() != b.size())
                return false;

            for (size_t i = 0; i < a.size(); ++i)
                if (toLowerAscii (a[i]) != toLowerAscii (b[i]))
                    return false;

            return true;
        }

        /** A cursor over text that reads NUL past its end, as the framework's readers see a string. */
        struct Cursor
        {
            std::string_view text;
            size_t i = 0;

            char operator*() const noexcept { return i < text.size() ? text[i] : '\0'; }
            char at (size_t offset) const noexcept { return i + offset < text.size() ? text[i + offset] : '\0'; }
            void skipBlanks() noexcept
            {
                while (isBlank (**this))
                    ++i;
            }
        };

        /** Collects the document from expat's callbacks, and stops expat at the first thing beyond
            our limits or at the end of the document element. */
        class DocumentReader
        {
        public:
            std::optional<Document> read (const char* text, size_t numBytes)
            {
                std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype (&XML_ParserFree)>
                    owner (XML_ParserCreate ("UTF-8"), &XML_ParserFree);

                if (owner == nullptr)
                    return {};

                parser = owner.get();
                XML_SetUserData (parser, this);
                XML_SetElementHandler (parser, startElement, endElement);
                XML_SetProcessingInstructionHandler (parser, processingInstruction);
                XML_SetStartDoctypeDeclHandler (parser, startDoctype);
                XML_SetParamEntityParsing (parser, XML_PARAM_ENTITY_PARSING_NEVER);

                XML_Parse (parser, text, (int) numBytes, XML_TRUE);

                // Only a document stopped at the end of its element counts: any error, any refusal
                // and an unfinished element leave it incomplete.
                if (! complete)
                    return {};

                return std::move (document);
            }

        private:
            XML_Parser parser = nullptr;
            Document document;
            int depth = 0;
            int elements = 0;
            bool refused = false, complete = false;

            static DocumentReader& of (void* userData) noexcept { return *static_cast<DocumentReader*> (userData); }

            // expat may still report the end of an element whose start was refused.
            void stop (bool atTheEnd) noexcept
            {
                if (refused)
                    return;

                refused = ! atTheEnd;
                complete = atTheEnd;
                XML_StopParser (parser, XML_FALSE);
            }

            static bool isWithinLimits (const XML_Char* name, const XML_Char** attributes) noexcept
            {
                if (std::strlen (name) > (size_t) maximumNameBytes)
                    return false;

                int count = 0;

                for (auto** a = attributes; *a != nullptr; a += 2)
                {
                    // The framework's tree reads "base64:name" as a binary property "name", which
                    // could stand beside "name" itself: our states hold no binary properties.
                    if (++count > maximumAttributes || std::strlen (a[0]) > (size_t) maximumNameBytes
                        || std::strlen (a[1]) > (size_t) maximumValueBytes || std::strncmp (a[0], "base64:", 7) == 0)
                        return false;
                }

                return true;
            }

            static Element elementOf (const XML_Char* name, const XML_Char** attributes)
            {
                Element element;
                element.tag = name;

                for (auto** a = attributes; *a != nullptr; a += 2)
                    element.attributes.emplace_back (a[0], a[1]);

                return element;
            }

            static void XMLCALL startElement (void* userData, const XML_Char* name, const XML_Char** attributes)
            {
                auto& reader = of (userData);

                if (++reader.depth > maximumNesting || ++reader.elements > maximumElements
                    || ! isWithinLimits (name, attributes))
                {
                    reader.stop (false);
                    return;
                }

                if (reader.depth == 1)
                    reader.document.root = elementOf (name, attributes);
                else if (reader.depth == 2)
                    reader.document.children.push_back (elementOf (name, attributes));
            }

            // The framework's reader stops after the document element, and so does ours: what
            // follows it is never read.
            static void XMLCALL endElement (void* userData, const XML_Char*)
            {
                auto& reader = of (userData);

                if (--reader.depth == 0)
                    reader.stop (true);
            }

            // Before the document element a processing instruction is skipped; inside it, the
            // framework's reader could not read past one.
            static void XMLCALL processingInstruction (void* userData, const XML_Char*, const XML_Char*)
            {
                auto& reader = of (userData);

                if (reader.depth > 0)
                    reader.stop (false);
            }

            // Our states never declare a document type, and so no entities either.
            static void XMLCALL startDoctype (void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int)
            {
                of (userData).stop (false);
            }
        };

        // Each parameter's child must be the only one with its id: the parameter tree attaches a
        // parameter to the last such child, which could not save back as it was read.
        bool hasRepeatedIds (const Document& document)
        {
            std::unordered_set<std::string_view> seen;

            for (const auto& child : document.children)
                if (const auto* id = child.find ("id"); id != nullptr && ! seen.insert (*id).second)
                    return true;

            return false;
        }

        /** The attribute's value, unless it is absent or a number the framework would misread. */
        const std::string* readableAttribute (const Element& element, std::string_view name) noexcept
        {
            const auto* value = element.find (name);
            return value != nullptr && ! isOverlongOrAbsurdNumber (*value) ? value : nullptr;
        }
    } // namespace

    const std::string* Element::find (std::string_view name) const noexcept
    {
        for (const auto& [attributeName, value] : attributes)
            if (attributeName == name)
                return &value;

        return nullptr;
    }

    std::optional<Document> readDocument (const void* data, int sizeInBytes)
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

        if (textBytes > (size_t) maximumXmlBytes)
            return {};

        // The framework's reader stops at the first NUL; nothing after it is read.
        if (const auto* nul = static_cast<const char*> (std::memchr (bytes + 8, 0, textBytes)))
            textBytes = (size_t) (nul - (bytes + 8));

        return DocumentReader().read (bytes + 8, textBytes);
    }

    juce::ValueTree readState (const void* data, int sizeInBytes, const juce::Identifier& type,
                               const juce::StringArray& parameterIds)
    {
        const auto document = readDocument (data, sizeInBytes);

        if (! document.has_value() || ! equalsIgnoringAsciiCase (document->root.tag, type.toString().toStdString())
            || hasRepeatedIds (*document))
            return {};

        static const juce::Identifier programId ("program"), darkId ("dark"), paramType ("PARAM"), idId ("id"),
            valueId ("value");

        juce::ValueTree tree (type);

        // In document order, so that a state we saved saves again as the same bytes.
        for (const auto& [name, value] : document->root.attributes)
        {
            if (isOverlongOrAbsurdNumber (value))
                continue;

            if (name == "program")
                tree.setProperty (programId, readInteger (value), nullptr);
            else if (name == "dark")
                tree.setProperty (darkId, readBool (value), nullptr);
        }

        for (const auto& element : document->children)
        {
            const auto* id = readableAttribute (element, "id");

            if (id == nullptr || ! parameterIds.contains (juce::String::fromUTF8 (id->data(), (int) id->size())))
                continue;

            juce::ValueTree child (paramType);

            for (const auto& [name, value] : element.attributes)
            {
                if (name == "id")
                {
                    child.setProperty (idId, juce::String::fromUTF8 (id->data(), (int) id->size()), nullptr);
                }
                else if (name == "value" && ! isOverlongOrAbsurdNumber (value))
                {
                    // A value that is not a finite number reads as absent: the parameter's default.
                    if (const auto number = readDouble (value); std::isfinite (number))
                        child.setProperty (valueId, number, nullptr);
                }
            }

            tree.appendChild (child, nullptr);
        }

        return tree;
    }

    bool isOverlongOrAbsurdNumber (std::string_view text) noexcept
    {
        // The framework's integer and floating-point readers both skip ASCII blanks and one sign.
        Cursor p { text };
        p.skipBlanks();

        if (*p == '-' || *p == '+')
            ++p.i;

        auto significantDigits = [&p] {
            int count = 0;

            for (; isDigit (*p); ++p.i)
                if (count > 0 || *p != '0')
                    ++count;

            return count;
        };

        if (significantDigits() > 9)
            return true;

        if (*p == '.')
        {
            ++p.i;
            significantDigits();
        }

        if (*p != 'e' && *p != 'E')
            return false;

        ++p.i;

        if (*p == '-' || *p == '+')
            ++p.i;

        return significantDigits() > 4;
    }

    int readInteger (std::string_view text) noexcept
    {
        Cursor p { text };
        p.skipBlanks();

        const bool negative = *p == '-';

        if (negative || *p == '+')
            ++p.i;

        // Unsigned, so that an overlong number wraps instead of overflowing a signed integer
        // (overlong numbers never get here from a state: they read as absent).
        juce::uint32 value = 0;

        for (; isDigit (*p); ++p.i)
            value = value * 10u + (juce::uint32) (*p - '0');

        return (int) (negative ? 0u - value : value);
    }

    double readDouble (std::string_view text) noexcept
    {
        constexpr auto inf = std::numeric_limits<double>::infinity();
        constexpr int maxSignificantDigits = 18; // 17 and one more for rounding, as the framework

        Cursor p { text };
        p.skipBlanks();

        // The number is copied into a buffer with at most 18 significant digits and a three-digit
        // exponent, then converted by std::from_chars, which ignores the locale.
        char buffer[maxSignificantDigits + 8] = {};
        size_t length = 0;
        bool negative = false;

        if (*p == '-')
        {
            negative = true;
            buffer[length++] = '-';
            ++p.i;
        }
        else if (*p == '+')
        {
            ++p.i;
        }

        if (toLowerAscii (*p) == 'n')
            return toLowerAscii (p.at (1)) == 'a' && toLowerAscii (p.at (2)) == 'n' ? std::numeric_limits<double>::quiet_NaN() : 0.0;

        if (toLowerAscii (*p) == 'i')
            return toLowerAscii (p.at (1)) == 'n' && toLowerAscii (p.at (2)) == 'f' ? (negative ? -inf : inf) : 0.0;

        // Zeros before the first other digit are not significant, after the point too: they are
        // counted as a shift of the exponent, so that a small value keeps all its digits (the
        // framework writes one below 1e-3 with up to 20 digits after the point, 16 of them
        // significant). Counting them would cut the last digits, and the state would save back
        // as other text than it was read from.
        int significantDigits = 0, extraExponent = 0, fractionZeros = 0;
        bool pointFound = false, leadingZeros = false;

        for (;; ++p.i)
        {
            const auto c = *p;

            if (isDigit (c))
            {
                if (significantDigits >= maxSignificantDigits)
                {
                    if (! pointFound)
                        ++extraExponent;

                    continue;
                }

                if (significantDigits == 0 && c == '0')
                {
                    leadingZeros = true;

                    if (pointFound)
                        ++fractionZeros;

                    continue;
                }

                buffer[length++] = c;
                ++significantDigits;
            }
            else if (c == '.' && ! pointFound)
            {
                buffer[length++] = '.';
                pointFound = true;
            }
            else
            {
                break;
            }
        }

        if (! leadingZeros && significantDigits == 0)
            return 0.0;

        // Only zeros after the point: one of them stands for the number (and keeps a minus sign).
        if (significantDigits == 0 && fractionZeros > 0)
        {
            buffer[length++] = '0';
            fractionZeros = 0;
        }

        int exponent = extraExponent;

        if (*p == 'e' || *p == 'E')
        {
            ++p.i;
            const bool negativeExponent = *p == '-';

            if (*p == '-' || *p == '+')
                ++p.i;

            int written = 0;

            // Bounded: past six digits the number is out of range either way.
            for (; isDigit (*p); ++p.i)
                if (written < 1000000)
                    written = written * 10 + (*p - '0');

            exponent += negativeExponent ? -written : written;
        }

        if (exponent < std::numeric_limits<double>::min_exponent10 - 1)
            return negative ? -0.0 : 0.0;

        if (exponent > std::numeric_limits<double>::max_exponent10 + 1)
            return negative ? -inf : inf;

        // The zeros left out after the point move the exponent; past three digits the value is
        // far below the smallest double.
        exponent -= fractionZeros;

        if (exponent < -999)
            return negative ? -0.0 : 0.0;

        if (exponent != 0)
        {
            buffer[length++] = 'e';

            if (exponent < 0)
                buffer[length++] = '-';

            const auto magnitude = std::abs (exponent);
            buffer[length++] = (char) ('0' + magnitude / 100);
            buffer[length++] = (char) ('0' + magnitude / 10 % 10);
            buffer[length++] = (char) ('0' + magnitude % 10);
        }

        double value = 0.0;
        const auto [end, error] = std::from_chars (buffer, buffer + length, value);

        if (error == std::errc::result_out_of_range)
            return exponent < 0 ? (negative ? -0.0 : 0.0) : (negative ? -inf : inf);

        if (error != std::errc())
            return 0.0; // only a sign or a point: no number

        juce::ignoreUnused (end);
        return value;
    }

    bool readBool (std::string_view text) noexcept
    {
        if (readInteger (text) != 0)
            return true;

        auto trimmed = text;

        while (! trimmed.empty() && isBlank (trimmed.front()))
            trimmed.remove_prefix (1);

        while (! trimmed.empty() && isBlank (trimmed.back()))
            trimmed.remove_suffix (1);

        return equalsIgnoringAsciiCase (trimmed, "true") || equalsIgnoringAsciiCase (trimmed, "yes");
    }
} // namespace StateBlob
