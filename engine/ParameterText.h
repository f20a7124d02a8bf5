#pragma once

#include <juce_core/juce_core.h>

/** Value-to-text functions shared by the parameter layout and anything that shows a value. */
namespace ParameterText
{
    /** 0..1 as a whole percentage, halves to even: 0.125 -> "12 %". A value that is not finite
        shows the range start. */
    juce::String percentText (float value, int maximumLength = 0);

    /** Decibels with one decimal: -18 -> "-18.0 dB". A value that is not finite shows the range
        start, -18.0 dB. */
    juce::String decibelText (float value, int maximumLength = 0);

    /** Lowest value of the output gain range, shown for values that are not finite. */
    inline constexpr float outputGainMinimum = -18.0f;
    inline constexpr float outputGainMaximum = 12.0f;
} // namespace ParameterText
