#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** Value-to-text functions shared by the parameter layout and anything that shows a value, and their
    inverses, which read what a user types into a host's value field. */
namespace ParameterText
{
    /** 0..1 as a whole percentage, halves to even: 0.125 -> "12 %". A value that is not finite
        shows the range start. */
    juce::String percentText (float value, int maximumLength = 0);

    /** Decibels with one decimal: -18 -> "-18.0 dB". A value that is not finite shows the range
        start, -18.0 dB. */
    juce::String decibelText (float value, int maximumLength = 0);

    /** The value a percentage text names, as 0..1: "50 %", "50%" and "50" all read as 0.5. Outside
        blanks are ignored. Empty texts, texts with anything but a number and the unit, and numbers
        that are not finite name no value. The same text reads the same in every locale. */
    std::optional<float> percentValue (const juce::String& text);

    /** The decibels a text names: "-3.0 dB", "-3dB" and "-3" all read as -3. Otherwise as
        percentValue. */
    std::optional<float> decibelValue (const juce::String& text);

    /** The state a switch's text names: its own on- or off-text (any case), on/yes/true,
        off/no/false, or a number (0 is off, any other on). Anything else names no state. */
    std::optional<bool> toggleValue (const juce::String& text, const juce::String& onText, const juce::String& offText);

    /** Lowest value of the output gain range, shown for values that are not finite. */
    inline constexpr float outputGainMinimum = -18.0f;
    inline constexpr float outputGainMaximum = 12.0f;
} // namespace ParameterText
