#include "ParameterText.h"

#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>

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
} // namespace ParameterText
