#include "ParameterText.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <locale>
#include <sstream>

namespace
{
    /** The number in a text shown with the unit given: blanks around it, an optional "+", and the
        unit (any case, with or without the blank before it) may stand; nothing else may. */
    std::optional<double> numberBeforeUnit (const juce::String& text, const char* unit)
    {
        auto body = text.trim();

        if (body.endsWithIgnoreCase (unit))
            body = body.dropLastCharacters ((int) std::strlen (unit)).trimEnd();

        if (body.startsWithChar ('+') && ! body.substring (1).startsWithChar ('-'))
            body = body.substring (1);

        // from_chars reads the same bytes the same way in every locale, and reads all of them or
        // says where it stopped.
        const auto utf8 = body.toStdString();
        const auto* const first = utf8.data();
        const auto* const last = first + utf8.size();
        double number = 0.0;
        const auto [end, error] = std::from_chars (first, last, number);

        if (utf8.empty() || error != std::errc() || end != last || ! std::isfinite (number))
            return std::nullopt;

        return number;
    }
} // namespace

namespace ParameterText
{
    juce::String percentText (float value, int)
    {
        if (! std::isfinite (value))
            value = 0.0f;

        const float scaled = value * 100.0f;

        // Round half to even, independently of the caller's floating-point rounding mode.
        float rounded = std::floor (scaled);
        const float fraction = scaled - rounded;
        if (fraction > 0.5f || (fraction == 0.5f && std::fmod (rounded, 2.0f) != 0.0f))
            rounded += 1.0f;

        // Parameters stay within 0..1; anything a host could still push through is kept printable.
        rounded = juce::jlimit (-1.0e9f, 1.0e9f, rounded);
        return juce::String (static_cast<long long> (rounded)) + " %";
    }

    juce::String decibelText (float value, int)
    {
        if (! std::isfinite (value))
            value = outputGainMinimum;

        // The classic locale keeps the decimal point a point whatever locale the host runs in.
        std::ostringstream text;
        text.imbue (std::locale::classic());
        text << std::fixed << std::setprecision (1) << static_cast<double> (value);
        return juce::String (text.str()) + " dB";
    }

    std::optional<float> percentValue (const juce::String& text)
    {
        if (const auto number = numberBeforeUnit (text, "%"))
            return static_cast<float> (*number / 100.0);

        return std::nullopt;
    }

    std::optional<float> decibelValue (const juce::String& text)
    {
        if (const auto number = numberBeforeUnit (text, "dB"))
            return static_cast<float> (*number);

        return std::nullopt;
    }

    std::optional<bool> toggleValue (const juce::String& text, const juce::String& onText, const juce::String& offText)
    {
        const auto typed = text.trim();

        if (typed.isEmpty())
            return std::nullopt;

        // The switch's own texts also without their blanks ("-0.3dB").
        const auto compact = typed.removeCharacters (" ");

        if (compact.equalsIgnoreCase (onText.removeCharacters (" ")))
            return true;

        if (compact.equalsIgnoreCase (offText.removeCharacters (" ")))
            return false;

        for (const auto* word : { "on", "yes", "true" })
            if (typed.equalsIgnoreCase (word))
                return true;

        for (const auto* word : { "off", "no", "false" })
            if (typed.equalsIgnoreCase (word))
                return false;

        if (const auto number = numberBeforeUnit (typed, ""))
            return *number != 0.0;

        return std::nullopt;
    }
} // namespace ParameterText
