/*
 * Assembles the factory presets from small helpers that build each one's parameter settings.
 * airValues sets mode 0 with brightness and warmth, tubeAirValues sets mode 1 with the seven
 * tube-and-air settings, and with appends extra settings such as phone translation or output gain.
 * getFactoryPresets builds the list on its first call, and every later call returns that same
 * list.
 */
#include "FactoryPresets.h"

#include "ParameterIds.h"

namespace
{
    struct TubeAirSettings
    {
        // Fields are in the order the presets below list their numbers, so reordering them would
        // silently change every tube preset.
        float brightness, warmth, drive, bias, tone, mix, depth;
    };

    std::vector<PresetValue> airValues (float brightness, float warmth)
    {
        return { { ParamIds::mode, 0.0f }, { ParamIds::brightness, brightness }, { ParamIds::warmth, warmth } };
    }

    std::vector<PresetValue> tubeAirValues (const TubeAirSettings& s)
    {
        // clang-format off
        return { { ParamIds::mode, 1.0f },       { ParamIds::brightness, s.brightness },
                 { ParamIds::warmth, s.warmth }, { ParamIds::tubeDrive, s.drive },
                 { ParamIds::tubeBias, s.bias }, { ParamIds::tubeTone, s.tone },
                 { ParamIds::tubeMix, s.mix },   { ParamIds::depth, s.depth } };
        // clang-format on
    }

    // The base vector is taken by value and the extras go after it, so mode still comes first. For
    // example, "Phone Speaker Master" carries eight tube-and-air settings plus phoneTranslate
    // 0.65, nine in all.
    std::vector<PresetValue> with (std::vector<PresetValue> values, std::initializer_list<PresetValue> more)
    {
        values.insert (values.end(), more.begin(), more.end());
        return values;
    }

    std::vector<FactoryPreset> buildFactoryPresets()
    {
        using namespace ParamIds;

        // The position in this list is the program order, and "Init" sets no values.
        return {
            { "INIT", "Init", {} },
            { "AIR", "Gentle Air", airValues (0.30f, 0.20f) },
            { "AIR", "Bright & Open", airValues (0.65f, 0.12f) },
            { "AIR", "Warm Silk", airValues (0.38f, 0.60f) },
            { "AIR", "Vocal Air", airValues (0.52f, 0.30f) },
            { "AIR", "Acoustic Sparkle", airValues (0.58f, 0.25f) },
            { "AIR", "Drum Top Shine", airValues (0.48f, 0.08f) },
            { "AIR", "Big & Clear", airValues (0.60f, 0.55f) },
            { "TUBE + AIR", "Tube Vocal Glow", tubeAirValues ({ 0.45f, 0.35f, 0.35f, 0.70f, 0.55f, 0.85f, 0.30f }) },
            { "TUBE + AIR", "Big Clear Master", tubeAirValues ({ 0.40f, 0.35f, 0.22f, 0.55f, 0.50f, 0.60f, 0.45f }) },
            { "TUBE + AIR", "Deep & Wide", tubeAirValues ({ 0.50f, 0.45f, 0.28f, 0.60f, 0.45f, 0.70f, 0.80f }) },
            { "TUBE + AIR", "Hip-Hop Weight", tubeAirValues ({ 0.35f, 0.70f, 0.45f, 0.80f, 0.40f, 0.75f, 0.40f }) },
            { "TUBE + AIR", "Crunchy Drums", tubeAirValues ({ 0.45f, 0.20f, 0.70f, 0.35f, 0.60f, 0.55f, 0.25f }) },
            { "PHONE", "Phone Speaker Master",
              with (tubeAirValues ({ 0.45f, 0.30f, 0.25f, 0.60f, 0.55f, 0.65f, 0.35f }), { { phoneTranslate, 0.65f } }) },
            { "PHONE", "Phone Vocal Clarity", with (airValues (0.55f, 0.20f), { { phoneTranslate, 0.55f } }) },
            { "PHONE", "TikTok / Reels Loud",
              with (tubeAirValues ({ 0.50f, 0.35f, 0.40f, 0.65f, 0.60f, 0.80f, 0.40f }),
                    { { phoneTranslate, 0.80f }, { outputGain, 2.0f } }) },
            { "PHONE", "Podcast Voice",
              with (tubeAirValues ({ 0.40f, 0.45f, 0.30f, 0.75f, 0.50f, 0.70f, 0.15f }), { { phoneTranslate, 0.60f } }) },
            { "PHONE", "Bass-Heavy Mix on Phone",
              with (tubeAirValues ({ 0.40f, 0.25f, 0.30f, 0.60f, 0.55f, 0.60f, 0.30f }), { { phoneTranslate, 1.00f } }) },
            { "PHONE", "Instagram Story Voice-over",
              with (airValues (0.60f, 0.35f), { { phoneTranslate, 0.70f }, { outputGain, 1.0f } }) },
        };
    }
} // namespace

const std::vector<FactoryPreset>& getFactoryPresets()
{
    // As a function-local static, this is initialised once, even when the first calls come from
    // several threads at once.
    static const std::vector<FactoryPreset> presets = buildFactoryPresets();
    return presets;
}
