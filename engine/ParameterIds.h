/*
 * Gives each parameter id one spelling, which presets, the state reader and the editor all share.
 * Saved states name parameters by these strings, so changing one would stop older states from
 * finding that parameter.
 */
#pragma once

/** Parameter ids as the host, the state blob and the editor know them. */
namespace ParamIds
{
    // The air presets set this to 0 and the tube presets set it to 1.
    inline constexpr const char* mode = "mode";
    inline constexpr const char* brightness = "brightness";
    inline constexpr const char* warmth = "warmth";
    inline constexpr const char* tubeDrive = "tubeDrive";
    inline constexpr const char* tubeBias = "tubeBias";
    inline constexpr const char* tubeTone = "tubeTone";
    inline constexpr const char* tubeMix = "tubeMix";
    inline constexpr const char* depth = "depth";
    inline constexpr const char* phoneTranslate = "phoneTranslate";
    inline constexpr const char* phoneCheck = "phoneCheck";
    inline constexpr const char* mix = "mix";
    inline constexpr const char* outputGain = "outputGain";
    inline constexpr const char* ceilingOn = "ceilingOn";
    inline constexpr const char* bypass = "bypass";
} // namespace ParamIds
