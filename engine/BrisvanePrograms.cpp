/*
 * Maps the host's program calls onto the factory preset list, whose count, names and categories
 * are read straight from it; out-of-range indices give empty strings or change nothing. Host and
 * editor selections both go through applyProgram. It resets every ranged parameter except bypass
 * and phone check to its default, then applies the preset's own values. Only a user selection
 * wraps each change in a gesture and also tells the host that the program changed.
 */
#include "BrisvaneProcessor.h"

//==============================================================================
int BrisvaneProcessor::getNumPrograms()
{
    return (int) getFactoryPresets().size();
}

const juce::String BrisvaneProcessor::getProgramName (int index)
{
    const auto& presets = getFactoryPresets();
    return juce::isPositiveAndBelow (index, (int) presets.size()) ? presets[(size_t) index].name : juce::String();
}

juce::String BrisvaneProcessor::getPresetCategory (int index) const
{
    const auto& presets = getFactoryPresets();
    return juce::isPositiveAndBelow (index, (int) presets.size()) ? presets[(size_t) index].category
                                                                  : juce::String();
}

void BrisvaneProcessor::setCurrentProgram (int index)
{
    if (juce::isPositiveAndBelow (index, getNumPrograms()))
        applyProgram (index, ProgramChange::byHost);
}

void BrisvaneProcessor::selectProgramAsUserEdit (int index)
{
    if (! juce::isPositiveAndBelow (index, getNumPrograms()))
        return;

    applyProgram (index, ProgramChange::byUser);

    // The host's program parameter follows too.
    updateHostDisplay (ChangeDetails().withProgramChanged (true));
}

// Callers check the index first; the preset list is indexed here without a bounds check.
void BrisvaneProcessor::applyProgram (int index, ProgramChange origin)
{
    const auto& preset = getFactoryPresets()[(size_t) index];
    currentProgram = index;

    // Host-driven changes carry no gesture, so the host does not record them as the user's edits.
    auto set = [origin] (juce::RangedAudioParameter& parameter, float normalised) {
        if (origin == ProgramChange::byUser)
            parameter.beginChangeGesture();

        parameter.setValueNotifyingHost (normalised);

        if (origin == ProgramChange::byUser)
            parameter.endChangeGesture();
    };

    // Everything but the two listening switches starts from its default, so a preset always sounds
    // the same whatever was dialled in before.
    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

        if (ranged == nullptr)
            continue;

        const auto id = ranged->getParameterID();

        if (id == ParamIds::bypass || id == ParamIds::phoneCheck)
            continue;

        set (*ranged, ranged->getDefaultValue());
    }

    // Ids the parameter tree does not know are skipped. Values are snapped into the legal range
    // before normalising: on a linear 0 to 10 range, a stored 12 becomes 10 and then 1.0.
    for (const auto& setting : preset.values)
    {
        auto* parameter = apvts.getParameter (setting.parameterId);

        if (parameter == nullptr)
            continue;

        const auto& range = parameter->getNormalisableRange();
        set (*parameter, range.convertTo0to1 (range.snapToLegalValue (setting.value)));
    }
}
