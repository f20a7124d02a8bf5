#include "BrisvaneProcessor.h"

#include "ParameterText.h"
#include "StateBlob.h"
#include "ui/BrisvaneEditor.h"

namespace
{
    using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

    void addFloatParameter (Layout& layout, const char* id, const char* name, juce::NormalisableRange<float> range,
                            float defaultValue, std::function<juce::String (float, int)> valueToText)
    {
        layout.add (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { id, 1 }, name, range, defaultValue,
            juce::AudioParameterFloatAttributes().withStringFromValueFunction (std::move (valueToText))));
    }

    void addToggleParameter (Layout& layout, const char* id, const char* name, bool defaultValue,
                             const juce::String& onText, const juce::String& offText)
    {
        auto toggleText = [onText, offText] (bool value, int) { return value ? onText : offText; };

        layout.add (std::make_unique<juce::AudioParameterBool> (
            juce::ParameterID { id, 1 }, name, defaultValue,
            juce::AudioParameterBoolAttributes().withStringFromValueFunction (std::move (toggleText))));
    }

    template <typename ParameterType>
    ParameterType* findParameter (juce::AudioProcessorValueTreeState& tree, const char* id)
    {
        return dynamic_cast<ParameterType*> (tree.getParameter (id));
    }

    /** A value the state carried that is not a finite number is dropped, so the parameter returns to
        its default instead of holding NaN or infinity. */
    void dropNonFiniteParameterValues (juce::ValueTree& tree)
    {
        for (auto child : tree)
        {
            if (! child.hasType ("PARAM") || ! child.hasProperty ("value"))
                continue;

            if (! std::isfinite ((double) child.getProperty ("value")))
                child.removeProperty ("value", nullptr);
        }
    }
} // namespace

//==============================================================================
BrisvaneProcessor::BrisvaneProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "BRISVANE", createParameterLayout())
{
    bypassParam = findParameter<juce::AudioParameterBool> (apvts, ParamIds::bypass);
    modeParam = findParameter<juce::AudioParameterChoice> (apvts, ParamIds::mode);
    phoneCheckParam = findParameter<juce::AudioParameterBool> (apvts, ParamIds::phoneCheck);
    ceilingParam = findParameter<juce::AudioParameterBool> (apvts, ParamIds::ceilingOn);

    brightnessValue = apvts.getRawParameterValue (ParamIds::brightness);
    warmthValue = apvts.getRawParameterValue (ParamIds::warmth);
    tubeDriveValue = apvts.getRawParameterValue (ParamIds::tubeDrive);
    tubeBiasValue = apvts.getRawParameterValue (ParamIds::tubeBias);
    tubeToneValue = apvts.getRawParameterValue (ParamIds::tubeTone);
    tubeMixValue = apvts.getRawParameterValue (ParamIds::tubeMix);
    depthValue = apvts.getRawParameterValue (ParamIds::depth);
    phoneTranslateValue = apvts.getRawParameterValue (ParamIds::phoneTranslate);
    mixValue = apvts.getRawParameterValue (ParamIds::mix);
    outputGainValue = apvts.getRawParameterValue (ParamIds::outputGain);
}

BrisvaneProcessor::~BrisvaneProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout BrisvaneProcessor::createParameterLayout()
{
    using namespace ParamIds;
    using ParameterText::percentText;

    Layout layout;
    const juce::NormalisableRange<float> unit { 0.0f, 1.0f, 0.0f, 1.0f };

    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { mode, 1 }, "Mode",
                                                              juce::StringArray { "Air", "Tube + Air" }, 0));
    addFloatParameter (layout, brightness, "Brightness", unit, 0.35f, percentText);
    addFloatParameter (layout, warmth, "Warmth", unit, 0.25f, percentText);
    addFloatParameter (layout, tubeDrive, "Tube Drive", unit, 0.30f, percentText);
    addFloatParameter (layout, tubeBias, "Tube Bias", unit, 0.55f, percentText);
    addFloatParameter (layout, tubeTone, "Tube Tone", unit, 0.50f, percentText);
    addFloatParameter (layout, tubeMix, "Tube Mix", unit, 1.00f, percentText);
    addFloatParameter (layout, depth, "Depth", unit, 0.35f, percentText);
    addFloatParameter (layout, phoneTranslate, "Phone Translate", unit, 0.00f, percentText);
    addToggleParameter (layout, phoneCheck, "Phone Check", false, "Listening", "Off");
    addFloatParameter (layout, mix, "Mix", unit, 1.00f, percentText);
    addFloatParameter (layout, outputGain, "Output",
                       { ParameterText::outputGainMinimum, ParameterText::outputGainMaximum, 0.1f, 1.0f }, 0.0f,
                       ParameterText::decibelText);
    addToggleParameter (layout, ceilingOn, "Ceiling", true, "-0.3 dB", "Off");
    addToggleParameter (layout, bypass, "Bypass", false, "On", "Off");

    return layout;
}

//==============================================================================
void BrisvaneProcessor::prepareToPlay (double, int) {}

void BrisvaneProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processInternal (buffer, false);
}

void BrisvaneProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processInternal (buffer, true);
}

void BrisvaneProcessor::processInternal (juce::AudioBuffer<float>&, bool)
{
    // Until the first preparation there is nothing to process with: the block passes untouched.
    if (! prepared)
        return;
}

juce::AudioProcessorEditor* BrisvaneProcessor::createEditor()
{
    return new BrisvaneEditor (*this);
}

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
    const auto& presets = getFactoryPresets();

    if (! juce::isPositiveAndBelow (index, (int) presets.size()))
        return;

    currentProgram = index;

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

        ranged->setValueNotifyingHost (ranged->getDefaultValue());
    }

    for (const auto& setting : presets[(size_t) index].values)
    {
        auto* parameter = apvts.getParameter (setting.parameterId);

        if (parameter == nullptr)
            continue;

        const auto& range = parameter->getNormalisableRange();
        parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (setting.value)));
    }
}

//==============================================================================
void BrisvaneProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();
    state.setProperty ("program", currentProgram, nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void BrisvaneProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = StateBlob::readXml (data, sizeInBytes);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (apvts.state.getType().toString()))
        return;

    const auto restored = juce::ValueTree::fromXml (*xml);

    if (! restored.isValid())
        return;

    // The root tag is matched without regard to case; the live tree keeps its own type.
    juce::ValueTree tree (apvts.state.getType());
    tree.copyPropertiesAndChildrenFrom (restored, nullptr);

    dropNonFiniteParameterValues (tree);

    currentProgram = juce::jlimit (0, getNumPrograms() - 1, (int) tree.getProperty ("program", 0));
    apvts.replaceState (tree);
}

//==============================================================================
bool BrisvaneProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new BrisvaneProcessor();
}
