#pragma once

#include <juce_core/juce_core.h>
#include <vector>

/** One setting of a preset, in the parameter's own units (choice index, decibels, or 0..1). */
struct PresetValue
{
    juce::String parameterId;
    float value = 0.0f;
};

struct FactoryPreset
{
    juce::String category;
    juce::String name;
    std::vector<PresetValue> values; // applied in this order
};

/** The 19 factory presets in program order; built once, thread-safely, on first use. */
const std::vector<FactoryPreset>& getFactoryPresets();
