/*
 * Implements the plugin's audio processor: its parameters with their own text parsing, and the
 * stereo chain that runs on each host block. prepareToPlay sizes every buffer, stage and smoother,
 * and until it has run, blocks pass untouched. Each block is cleaned of NaN and infinity,
 * measured, and read into one BlockSettings snapshot that falls back to defaults for non-finite
 * values. It is then processed in slices no longer than the prepared size: dry copy, tube path at
 * twice the rate crossfaded by mode, air, depth, phone translate, dry/wet mix, output gain,
 * ceiling, phone check and bypass crossfade. Peaks and stage activity are stored in meters after
 * each block.
 */
#include "BrisvaneProcessor.h"

#include "ParameterText.h"
#include "ui/BrisvaneEditor.h"

#include <limits>
#include <optional>

namespace
{
    using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

    // What a user types into a host's value field is read as the parameter shows its value. A text
    // that names no value reads as NaN, which the VST3 controller refuses instead of taking an end
    // of the range.
    constexpr float noValue = std::numeric_limits<float>::quiet_NaN();

    // A float parameter whose host text is read back by the given reader in real units; text that
    // names no value becomes NaN instead of a clamped end of the range.
    class FloatParameter final : public juce::AudioParameterFloat
    {
    public:
        using TextReader = std::optional<float> (*) (const juce::String&);

        // Every parameter is created with version 1 of its ID.
        FloatParameter (const char* id, const char* name, juce::NormalisableRange<float> range, float defaultValue,
                        std::function<juce::String (float, int)> valueToText, TextReader textToValueToUse)
            : juce::AudioParameterFloat (juce::ParameterID { id, 1 }, name, range, defaultValue,
                                         juce::AudioParameterFloatAttributes().withStringFromValueFunction (std::move (valueToText))),
              textToValue (textToValueToUse)
        {
        }

        float getValueForText (const juce::String& text) const override
        {
            const auto value = textToValue (text);
            // A value read in real units is mapped into 0..1 through the parameter's own range.
            return value.has_value() ? convertTo0to1 (*value) : noValue;
        }

    private:
        TextReader textToValue;
    };

    // A switch that shows its own on and off words and also accepts them back when typed.
    class ToggleParameter final : public juce::AudioParameterBool
    {
    public:
        ToggleParameter (const char* id, const char* name, bool defaultValue, const juce::String& onTextToUse,
                         const juce::String& offTextToUse)
            : juce::AudioParameterBool (juce::ParameterID { id, 1 }, name, defaultValue,
                                        juce::AudioParameterBoolAttributes().withStringFromValueFunction (
                                            [onTextToUse, offTextToUse] (bool value, int) { return value ? onTextToUse : offTextToUse; })),
              onText (onTextToUse),
              offText (offTextToUse)
        {
        }

        float getValueForText (const juce::String& text) const override
        {
            const auto value = ParameterText::toggleValue (text, onText, offText);
            // ParameterText::toggleValue decides whether the text names on or off; on gives 1, off
            // gives 0, and anything else gives NaN.
            return value.has_value() ? (*value ? 1.0f : 0.0f) : noValue;
        }

    private:
        juce::String onText, offText;
    };

    class ChoiceParameter final : public juce::AudioParameterChoice
    {
    public:
        ChoiceParameter (const char* id, const char* name, const juce::StringArray& choicesToUse, int defaultIndex)
            : juce::AudioParameterChoice (juce::ParameterID { id, 1 }, name, choicesToUse, defaultIndex)
        {
        }

        // A choice's name, in any case and with blanks around it.
        float getValueForText (const juce::String& text) const override
        {
            // The search ignores case. For example, " tube + air " trims to "tube + air", which
            // matches index 1; with two choices, convertTo0to1 (1) gives 1.0.
            const auto index = choices.indexOf (text.trim(), true);
            return index >= 0 ? convertTo0to1 ((float) index) : noValue;
        }
    };

    void addFloatParameter (Layout& layout, const char* id, const char* name, juce::NormalisableRange<float> range,
                            float defaultValue, std::function<juce::String (float, int)> valueToText,
                            FloatParameter::TextReader textToValue)
    {
        layout.add (std::make_unique<FloatParameter> (id, name, range, defaultValue, std::move (valueToText), textToValue));
    }

    void addToggleParameter (Layout& layout, const char* id, const char* name, bool defaultValue,
                             const juce::String& onText, const juce::String& offText)
    {
        layout.add (std::make_unique<ToggleParameter> (id, name, defaultValue, onText, offText));
    }

    // Returns nullptr when the id is absent or the parameter has another type. The constructor's
    // pointers are used unchecked later, so the ids and types here must match the layout.
    template <typename ParameterType>
    ParameterType* findParameter (juce::AudioProcessorValueTreeState& tree, const char* id)
    {
        return dynamic_cast<ParameterType*> (tree.getParameter (id));
    }
} // namespace

//==============================================================================
BrisvaneProcessor::BrisvaneProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "BRISVANE", createParameterLayout())
{
    // These pointers are looked up once here, and readSettings and the switch checks read through
    // them every block.
    bypassParam = findParameter<juce::AudioParameterBool> (apvts, ParamIds::bypass);
    modeParam = findParameter<juce::AudioParameterChoice> (apvts, ParamIds::mode);
    phoneCheckParam = findParameter<juce::AudioParameterBool> (apvts, ParamIds::phoneCheck);
    ceilingParam = findParameter<juce::AudioParameterBool> (apvts, ParamIds::ceilingOn);

    brightnessValue = findParameter<juce::AudioParameterFloat> (apvts, ParamIds::brightness);
    warmthValue = findParameter<juce::AudioParameterFloat> (apvts, ParamIds::warmth);
    tubeDriveValue = findParameter<juce::AudioParameterFloat> (apvts, ParamIds::tubeDrive);
    tubeBiasValue = findParameter<juce::AudioParameterFloat> (apvts, ParamIds::tubeBias);
    tubeToneValue = findParameter<juce::AudioParameterFloat> (apvts, ParamIds::tubeTone);
    tubeMixValue = findParameter<juce::AudioParameterFloat> (apvts, ParamIds::tubeMix);
    depthValue = findParameter<juce::AudioParameterFloat> (apvts, ParamIds::depth);
    phoneTranslateValue = findParameter<juce::AudioParameterFloat> (apvts, ParamIds::phoneTranslate);
    mixValue = findParameter<juce::AudioParameterFloat> (apvts, ParamIds::mix);
    outputGainValue = findParameter<juce::AudioParameterFloat> (apvts, ParamIds::outputGain);

    // getDefaultValue is normalised, so it is converted back into real units. Output gain yields 0
    // dB and mode yields index 0.
    auto realDefault = [this] (const char* id) {
        auto* parameter = apvts.getParameter (id);
        return parameter->convertFrom0to1 (parameter->getDefaultValue());
    };

    defaults.brightness = realDefault (ParamIds::brightness);
    defaults.warmth = realDefault (ParamIds::warmth);
    defaults.tubeDrive = realDefault (ParamIds::tubeDrive);
    defaults.tubeBias = realDefault (ParamIds::tubeBias);
    defaults.tubeTone = realDefault (ParamIds::tubeTone);
    defaults.tubeMix = realDefault (ParamIds::tubeMix);
    defaults.depth = realDefault (ParamIds::depth);
    defaults.phoneTranslate = realDefault (ParamIds::phoneTranslate);
    defaults.mix = realDefault (ParamIds::mix);
    defaults.outputGainDb = realDefault (ParamIds::outputGain);
    // The same 0.5 threshold as switchValue, so a fallback matches how a stored value would read.
    auto switchDefault = [] (const juce::AudioProcessorParameter* parameter) { return parameter->getDefaultValue() >= 0.5f; };
    defaults.bypass = switchDefault (bypassParam);
    defaults.phoneCheck = switchDefault (phoneCheckParam);
    defaults.ceiling = switchDefault (ceilingParam);
    // For a choice, convertFrom0to1 gives the index as a float, which is rounded to an int.
    defaults.modeIndex = juce::roundToInt (realDefault (ParamIds::mode));
}

BrisvaneProcessor::~BrisvaneProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout BrisvaneProcessor::createParameterLayout()
{
    using namespace ParamIds;
    using ParameterText::percentText;
    using ParameterText::percentValue;

    Layout layout;
    // Continuous (interval 0) and linear (skew 1) from 0 to 1. Most float parameters share this
    // range, and their text is shown as a percentage.
    const juce::NormalisableRange<float> unit { 0.0f, 1.0f, 0.0f, 1.0f };

    layout.add (std::make_unique<ChoiceParameter> (mode, "Mode", juce::StringArray { "Air", "Tube + Air" }, 0));
    addFloatParameter (layout, brightness, "Brightness", unit, 0.35f, percentText, percentValue);
    addFloatParameter (layout, warmth, "Warmth", unit, 0.25f, percentText, percentValue);
    addFloatParameter (layout, tubeDrive, "Tube Drive", unit, 0.30f, percentText, percentValue);
    addFloatParameter (layout, tubeBias, "Tube Bias", unit, 0.55f, percentText, percentValue);
    addFloatParameter (layout, tubeTone, "Tube Tone", unit, 0.50f, percentText, percentValue);
    addFloatParameter (layout, tubeMix, "Tube Mix", unit, 1.00f, percentText, percentValue);
    addFloatParameter (layout, depth, "Depth", unit, 0.35f, percentText, percentValue);
    addFloatParameter (layout, phoneTranslate, "Phone Translate", unit, 0.00f, percentText, percentValue);
    addToggleParameter (layout, phoneCheck, "Phone Check", false, "Listening", "Off");
    addFloatParameter (layout, mix, "Mix", unit, 1.00f, percentText, percentValue);
    // The only range in decibels, stepped by 0.1 dB between the ParameterText limits.
    addFloatParameter (layout, outputGain, "Output",
                       { ParameterText::outputGainMinimum, ParameterText::outputGainMaximum, 0.1f, 1.0f }, 0.0f,
                       ParameterText::decibelText, ParameterText::decibelValue);
    // The ceiling is the only switch that defaults to on.
    addToggleParameter (layout, ceilingOn, "Ceiling", true, "-0.3 dB", "Off");
    addToggleParameter (layout, bypass, "Bypass", false, "On", "Off");

    return layout;
}

//==============================================================================
namespace
{
    // The chain always works in stereo; a mono host buffer is fed to both work channels.
    constexpr int numWorkChannels = 2;

    float finiteOr (float value, float fallback) noexcept
    {
        return std::isfinite (value) ? value : fallback;
    }

    float unitValue (const juce::AudioParameterFloat* parameter, float fallback) noexcept
    {
        // A NaN or infinity becomes the default, and anything outside 0..1 is clamped. For
        // example, 1.3 reads as 1.
        return juce::jlimit (0.0f, 1.0f, finiteOr (parameter->get(), fallback));
    }

    bool switchValue (const juce::AudioProcessorParameter* parameter, bool fallback) noexcept
    {
        // Reads the normalised stored value, so a non-finite one can be caught before it is
        // compared.
        const auto stored = parameter->getValue();
        return std::isfinite (stored) ? stored >= 0.5f : fallback;
    }

    /** The largest of the four lanes' values, none of them NaN. */
    float largestOfFour (Lanes four) noexcept
    {
        // Folds the four lanes into two and then into one, so the result is the largest of all
        // four.
        const Lanes halves = vmax (four, secondPairOf (four));
        return vmax (halves.left(), halves.right());
    }

    /** Replaces NaN and infinity by silence, in place, and returns the largest remaining magnitude.
        One bad sample would otherwise ring on in every recursive filter until the next preparation.
        Four samples at a time; the largest magnitude is the same in any order. */
    float sanitiseAndMeasure (float* samples, int numSamples) noexcept
    {
        Lanes peaks (0.0f);
        int i = 0;

        for (; i + 3 < numSamples; i += 4)
        {
            // x - x is 0 for every finite x, NaN for NaN and infinity.
            const Lanes x = loadFour (samples + i);
            // Each lane whose x - x is not 0 is set to 0, and each finite lane passes as it is.
            const Lanes clean = zeroWhere (notEqual (x - x, Lanes (0.0f)), x);
            storeFour (clean, samples + i);
            peaks = vmax (vabs (clean), peaks);
        }

        // The lanes' peak seeds the scalar tail, which handles the last zero to three samples.
        float peak = largestOfFour (peaks);

        for (; i < numSamples; ++i)
        {
            // The same test one sample at a time, for the tail that does not fill four lanes.
            const float clean = samples[i] - samples[i] != 0.0f ? 0.0f : samples[i];
            samples[i] = clean;
            peak = vmax (std::abs (clean), peak);
        }

        return peak;
    }

    /** The largest magnitude in the samples; a NaN among them is passed over. */
    float peakOf (const float* samples, int numSamples) noexcept
    {
        Lanes peaks (0.0f);
        int i = 0;

        // The same four-wide loop and scalar tail as sanitiseAndMeasure, but it only reads.
        for (; i + 3 < numSamples; i += 4)
            peaks = vmax (vabs (loadFour (samples + i)), peaks);

        float peak = largestOfFour (peaks);

        for (; i < numSamples; ++i)
            peak = vmax (std::abs (samples[i]), peak);

        return peak;
    }

    // Magnitudes up to the knee pass unchanged. Above it the curve rises toward 0.794 + 0.172 =
    // 0.966 but never exceeds it, and 0.966 is about -0.3 dB.
    constexpr float ceilingKnee = 0.794f;
    constexpr float ceilingRange = 0.172f;

    /** Soft ceiling on one channel or on a pair, with the same arithmetic on both. */
    template <typename V>
    inline V softCeilingOf (V x) noexcept
    {
        const V magnitude = vabs (x);
        // At the knee the tanh argument is 0, so the curve meets the straight line with slope 1.
        // For magnitude 1.0, the argument is (1.0 - 0.794) / 0.172 ≈ 1.2, tanh gives about 0.83,
        // and the result is about 0.937.
        const V bent = V (ceilingKnee) + V (ceilingRange) * fastTanh ((magnitude - V (ceilingKnee)) / V (ceilingRange));
        // bent is positive, so the input's sign bit is ORed back in; lanes at or below the knee
        // keep x.
        return select (greaterThan (magnitude, V (ceilingKnee)), orBits (bent, signBit (x)), x);
    }
} // namespace

float BrisvaneProcessor::softCeiling (float x) noexcept
{
    // The scalar form of the same curve that the block loop applies to lanes.
    return softCeilingOf (x);
}

//==============================================================================
bool BrisvaneProcessor::isBypassOn() const noexcept
{
    return switchValue (bypassParam, defaults.bypass);
}

bool BrisvaneProcessor::isTubeAirMode() const noexcept
{
    // The stored normalised value is checked before getIndex is trusted; a non-finite value falls
    // back to the default index.
    const auto stored = static_cast<const juce::AudioProcessorParameter*> (modeParam)->getValue();
    return (std::isfinite (stored) ? modeParam->getIndex() : defaults.modeIndex) == 1;
}

float BrisvaneProcessor::linearOutputGain() const noexcept
{
    const float decibels = finiteOr (outputGainValue->get(), defaults.outputGainDb);
    // Converts decibels to gain with 10^(dB/20). For example, -6 dB gives about 0.501 and +12 dB
    // gives about 3.98; at -100 dB or below the result is exactly 0.
    return decibels > -100.0f ? std::pow (10.0f, 0.05f * decibels) : 0.0f;
}

BrisvaneProcessor::BlockSettings BrisvaneProcessor::readSettings (bool hostBypassed) const noexcept
{
    BlockSettings s;
    // Either the host's bypass or the plugin's own bypass switch engages the bypass.
    s.bypassOn = hostBypassed || isBypassOn();
    s.tubeAir = isTubeAirMode();
    s.ceiling = switchValue (ceilingParam, defaults.ceiling);
    s.phoneCheck = switchValue (phoneCheckParam, defaults.phoneCheck);
    s.brightness = unitValue (brightnessValue, defaults.brightness);
    s.warmth = unitValue (warmthValue, defaults.warmth);
    s.tubeDrive = unitValue (tubeDriveValue, defaults.tubeDrive);
    s.tubeBias = unitValue (tubeBiasValue, defaults.tubeBias);
    s.tubeTone = unitValue (tubeToneValue, defaults.tubeTone);
    s.tubeMix = unitValue (tubeMixValue, defaults.tubeMix);
    // In Air mode the depth target is 0, whatever the depth parameter holds.
    s.depth = s.tubeAir ? unitValue (depthValue, defaults.depth) : 0.0f;
    s.phoneTranslate = unitValue (phoneTranslateValue, defaults.phoneTranslate);
    s.mix = unitValue (mixValue, defaults.mix);
    s.outputGain = linearOutputGain();
    return s;
}

//==============================================================================
void BrisvaneProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // A host that passes a nonsensical rate keeps what it had: every design below divides by it.
    if (! (std::isfinite (sampleRate) && sampleRate > 0.0))
        return;

    // A block size of 0 or less is prepared as 1, so every buffer has at least one sample.
    const int preparedSize = std::max (1, maximumExpectedSamplesPerBlock);
    const auto fs = sampleRate;

    oversampler.prepare (preparedSize);
    dryOversampler.prepare (preparedSize);

    // The reported latency comes from the wet oversampler; the dry path runs through an identical
    // one, so it matches.
    const int latency = juce::roundToInt (oversampler.getLatencyInSamples());
    setLatencySamples (latency);

    // The tube stages run on the oversampled signal, so they are designed for twice the rate.
    for (auto& stage : tubeStages)
        stage.prepare (2.0 * fs);

    for (auto& stage : airStages)
        stage.prepare (fs);

    depthStage.prepare (fs);

    for (auto& stage : phoneTranslateStages)
        stage.prepare (fs);

    // Two 380 Hz high-passes, a 7.5 kHz low-pass and a 1.5 kHz peak, applied in series to the mono
    // sum when phone check is on.
    phoneCheckFilters[0].setHighPass (fs, 380.0f, 0.8f);
    phoneCheckFilters[1].setHighPass (fs, 380.0f, 0.8f);
    phoneCheckFilters[2].setLowPass (fs, 7500.0f, 0.7f);
    phoneCheckFilters[3].setPeak (fs, 1500.0f, 3.0f, 1.2f);

    // Clears the filters' history so nothing from a previous rate rings into the new one.
    for (auto& filter : phoneCheckFilters)
        filter.reset();

    const juce::dsp::ProcessSpec spec { fs, (juce::uint32) preparedSize, (juce::uint32) numWorkChannels };

    // Setting the rule and the present mix before preparing lets the mixer start at that mix
    // instead of gliding to it over the first 50 ms.
    dryWetMixer.setMixingRule (juce::dsp::DryWetMixingRule::linear);
    dryWetMixer.setWetMixProportion (unitValue (mixValue, defaults.mix));
    dryWetMixer.prepare (spec);

    // The capacity is at least one sample even at zero latency; processSlice keeps that capacity
    // plus one sample of history.
    bypassDelay.setMaximumDelayInSamples (std::max (1, latency));
    bypassDelay.prepare (spec);
    bypassDelay.setDelay ((float) latency);

    // The bypass, gain and mode smoothers glide over 20, 30 and 50 ms. Each starts at its present
    // value, so nothing glides right after preparation.
    bypassSmoothed.reset (fs, 0.02);
    bypassSmoothed.setCurrentAndTargetValue (isBypassOn() ? 1.0f : 0.0f);
    outputGainSmoothed.reset (fs, 0.03);
    outputGainSmoothed.setCurrentAndTargetValue (linearOutputGain());
    modeSmoothed.reset (fs, 0.05);
    modeSmoothed.setCurrentAndTargetValue (isTubeAirMode() ? 1.0f : 0.0f);

    // Buffers are resized only when their shape changes, so a repeated preparation with the same
    // size keeps its memory.
    for (auto* buffer : { &workBuffer, &dryBuffer, &bypassBuffer })
        if (buffer->getNumChannels() != numWorkChannels || buffer->getNumSamples() != preparedSize)
            buffer->setSize (numWorkChannels, preparedSize);

    // Holds one mode value per oversampled sample, which is twice the prepared size.
    // maximumBlockSize still holds the previous size here, so this test must come before the
    // assignment below.
    if (preparedSize != maximumBlockSize)
        modeRamp.allocate ((size_t) (2 * preparedSize), true);

    if (tubeOutput.getNumChannels() != numWorkChannels || tubeOutput.getNumSamples() != 2 * preparedSize)
        tubeOutput.setSize (numWorkChannels, 2 * preparedSize);

    // A value above 0 also marks the processor as prepared for processInternal.
    maximumBlockSize = preparedSize;
}

void BrisvaneProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // processBlock and processBlockBypassed share one path; only the host's bypass flag differs.
    processInternal (buffer, false);
}

void BrisvaneProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processInternal (buffer, true);
}

void BrisvaneProcessor::processInternal (juce::AudioBuffer<float>& buffer, bool hostBypassed)
{
    // Denormals are flushed for the whole block, since the recursive filters would otherwise slow
    // down on decaying tails.
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    // Until the first preparation there is nothing to process with: the block passes untouched.
    if (maximumBlockSize <= 0 || numSamples <= 0 || numChannels <= 0)
        return;

    float* hostLeft = buffer.getWritePointer (0);
    // With a mono buffer there is no right pointer. The left channel feeds both work channels, and
    // only the left channel is written back.
    float* hostRight = numChannels >= 2 ? buffer.getWritePointer (1) : nullptr;

    // Sanitising comes first, so every later stage and the input meters see finite samples only.
    const float inputLeft = sanitiseAndMeasure (hostLeft, numSamples);
    // In mono, the right input meter repeats the left one.
    const float inputRight = hostRight != nullptr ? sanitiseAndMeasure (hostRight, numSamples) : inputLeft;
    meters.inputLeft.store (inputLeft);
    meters.inputRight.store (inputRight);

    // Parameters are read once per block, so every slice of the block uses the same settings.
    const auto settings = readSettings (hostBypassed);

    bypassSmoothed.setTargetValue (settings.bypassOn ? 1.0f : 0.0f);
    modeSmoothed.setTargetValue (settings.tubeAir ? 1.0f : 0.0f);

    // Both channels get the same targets; each stage's own smoothing moves it there.
    for (int ch = 0; ch < numWorkChannels; ++ch)
    {
        airStages[ch].brightness.target = settings.brightness;
        airStages[ch].warmth.target = settings.warmth;
        tubeStages[ch].drive.target = settings.tubeDrive;
        tubeStages[ch].bias.target = settings.tubeBias;
        tubeStages[ch].tone.target = settings.tubeTone;
        tubeStages[ch].mix.target = settings.tubeMix;
        phoneTranslateStages[ch].amount.target = settings.phoneTranslate;
    }

    depthStage.depth.target = settings.depth;
    dryWetMixer.setWetMixProportion (settings.mix);
    outputGainSmoothed.setTargetValue (settings.outputGain);

    // The oversamplers and the mixer hold at most the prepared block size, so a host that sends
    // more is served in slices; parameters and input peaks still belong to the whole block.
    float outputLeft = 0.0f, outputRight = 0.0f;
    float* workLeft = workBuffer.getWritePointer (0);
    float* workRight = workBuffer.getWritePointer (1);

    // The block is split into slices of the prepared size. For example, with 512 prepared and
    // 1,200 sent, the slices are 512, 512 and 176 samples.
    for (int start = 0; start < numSamples; start += maximumBlockSize)
    {
        const int length = std::min (maximumBlockSize, numSamples - start);

        juce::FloatVectorOperations::copy (workLeft, hostLeft + start, length);
        juce::FloatVectorOperations::copy (workRight, (hostRight != nullptr ? hostRight : hostLeft) + start, length);

        processSlice (workLeft, workRight, length, settings);

        // Output peaks are taken over all slices before the samples go back to the host.
        outputLeft = std::max (outputLeft, peakOf (workLeft, length));
        outputRight = std::max (outputRight, peakOf (workRight, length));

        juce::FloatVectorOperations::copy (hostLeft + start, workLeft, length);

        if (hostRight != nullptr)
            juce::FloatVectorOperations::copy (hostRight + start, workRight, length);
    }

    // The bypass amount as it stands at the end of the block scales the activity meters down
    // toward 0 while bypass is heard.
    const float bypassAmount = bypassSmoothed.getCurrentValue();
    const float audible = 1.0f - bypassAmount;

    // The left stages' activity and glow are scaled by 40 and by 4, then clamped to 0..1; the tube
    // meter shows 0 in Air mode.
    meters.airActivity.store (juce::jlimit (0.0f, 1.0f, 40.0f * airStages[0].activity) * audible);
    meters.tubeActivity.store (settings.tubeAir ? juce::jlimit (0.0f, 1.0f, 4.0f * tubeStages[0].glow) * audible
                                                : 0.0f);
    meters.outputLeft.store (outputLeft);
    meters.outputRight.store (outputRight);
}

void BrisvaneProcessor::processSlice (float* left, float* right, int numSamples, const BlockSettings& settings)
{
    // processInternal passes workBuffer's own channels as left and right, so this sub-block covers
    // the same samples the mixer later writes.
    const juce::dsp::AudioBlock<float> workBlock = juce::dsp::AudioBlock<float> (workBuffer).getSubBlock (0, (size_t) numSamples);
    float* work[] = { left, right };

    // Latency-matched copy of the input for the bypass. While the bypass is neither engaged nor
    // fading, only the delay line's history matters, and that is the last few samples alone.
    {
        // The bypassed signal is heard while the bypass fades or once it is fully on.
        const bool bypassHeard = bypassSmoothed.isSmoothing() || bypassSmoothed.getCurrentValue() >= 1.0f;
        const int history = bypassDelay.getMaximumDelayInSamples() + 1;
        // For example, with latency 3 the history is 4 samples, so a 512-sample slice pushes only
        // samples 508 to 511. The delay line is then current if a fade starts in the next block.
        const int first = bypassHeard ? 0 : std::max (0, numSamples - history);

        for (int ch = 0; ch < numWorkChannels; ++ch)
        {
            float* delayed = bypassBuffer.getWritePointer (ch);

            for (int i = first; i < numSamples; ++i)
            {
                // Pushing and then popping returns each sample as it was the set delay (the
                // latency) earlier.
                bypassDelay.pushSample (ch, work[ch][i]);
                delayed[i] = bypassDelay.popSample (ch);
            }
        }
    }

    // Dry path: through an identical oversampler with nothing in between, so dry and wet share
    // latency and the half-band filters' response.
    {
        // The dry copy goes through up- and down-sampling with nothing between, and lands in
        // dryBuffer.
        dryOversampler.processUpDown (left, right, dryBuffer.getWritePointer (0), dryBuffer.getWritePointer (1), numSamples);
        // The dry samples must be pushed before mixWetSamples in the same slice, which takes them
        // as the dry half.
        dryWetMixer.pushDrySamples (juce::dsp::AudioBlock<float> (dryBuffer).getSubBlock (0, (size_t) numSamples));
    }

    // Tube path at twice the rate, crossfaded in by mode. The stages run in both modes so that
    // their state is current when the mode changes.
    {
        // Upsampled samples stay in the oversampler's own buffers, read through upLeft and
        // upRight.
        oversampler.processUp (left, right, numSamples);
        const int upSamples = 2 * numSamples;
        const bool modeRamping = modeSmoothed.isSmoothing();

        // One ramp value is drawn per oversampled sample, and both channels share the ramp.
        if (modeRamping)
            for (int i = 0; i < upSamples; ++i)
                modeRamp[i] = modeSmoothed.getNextValue();

        float* up[] = { oversampler.upLeft(), oversampler.upRight() };
        float* tube[] = { tubeOutput.getWritePointer (0), tubeOutput.getWritePointer (1) };
        // Writing into tubeOutput leaves the upsampled input intact, so the crossfade can blend
        // the two.
        TubeStage::processPair (tubeStages[0], tubeStages[1], up[0], up[1], tube[0], tube[1], upSamples);

        // When no ramp is running, one settled amount applies to the whole slice: 0 keeps the
        // input and 1 gives the tube output.
        const float modeAmount = modeSmoothed.getCurrentValue();

        for (int ch = 0; ch < numWorkChannels; ++ch)
        {
            float* x = up[ch];
            const float* t = tube[ch];

            if (modeRamping)
                for (int i = 0; i < upSamples; ++i)
                    x[i] = x[i] + modeRamp[i] * (t[i] - x[i]);
            else
                for (int i = 0; i < upSamples; ++i)
                    x[i] = x[i] + modeAmount * (t[i] - x[i]);
        }

        // Brings the blended signal back to the base rate, in place in left and right.
        oversampler.processDown (left, right, numSamples);
    }

    // Air per channel, then the mid/side depth step across the pair, then phone translate.
    AirStage::processPair (airStages[0], airStages[1], left, right, left, right, numSamples);

    depthStage.processBlock (left, right, numSamples);

    PhoneTranslateStage::processPair (phoneTranslateStages[0], phoneTranslateStages[1], left, right, left, right, numSamples);

    // Blends the processed slice with the dry samples pushed earlier, by the wet proportion set
    // for the block.
    dryWetMixer.mixWetSamples (workBlock);

    // Output gain, ceiling and phone check act on each sample in turn; running them as separate
    // passes over the slice gives the same samples and keeps each loop simple.
    if (outputGainSmoothed.isSmoothing())
    {
        // While the gain glides, each sample takes its own gain; otherwise one multiply per
        // channel covers the slice.
        for (int i = 0; i < numSamples; ++i)
        {
            const float g = outputGainSmoothed.getNextValue();
            left[i] *= g;
            right[i] *= g;
        }
    }
    else
    {
        const float g = outputGainSmoothed.getCurrentValue();
        juce::FloatVectorOperations::multiply (left, g, numSamples);
        juce::FloatVectorOperations::multiply (right, g, numSamples);
    }

    if (settings.ceiling)
    {
        // Samples at or below the knee pass unchanged, so the curve is only evaluated where one of
        // two consecutive pairs reaches above it.
        int i = 0;

        // Each step loads samples i and i + 1 of both channels as four lanes. A group with no lane
        // above the knee is left as it is, since the curve would return it unchanged.
        for (; i + 1 < numSamples; i += 2)
        {
            const Lanes x = loadTwoPairs (left, right, i);

            if (anyLane (greaterThan (vabs (x), Lanes (ceilingKnee))))
                storeTwoPairs (softCeilingOf (x), left, right, i);
        }

        // An odd-length slice leaves one last left/right pair, which is handled on its own.
        if (i < numSamples)
            storePair (softCeilingOf (loadPair (left, right, i)), left, right, i);
    }

    if (settings.phoneCheck)
    {
        // The filters run on a local copy, and their state is copied back after the loop so it
        // carries on into the next slice and block.
        Biquad filters[4] = { phoneCheckFilters[0], phoneCheckFilters[1], phoneCheckFilters[2], phoneCheckFilters[3] };

        for (int i = 0; i < numSamples; ++i)
        {
            // Phone check listens to the mono sum; both channels receive the same filtered sample.
            float a = 0.5f * (left[i] + right[i]);
            a = filters[3].processSample (filters[2].processSample (filters[1].processSample (filters[0].processSample (a))));
            // The sample is driven into softClip by 1.3 and scaled back by the same factor.
            a = softClip (1.3f * a) / 1.3f;
            left[i] = a;
            right[i] = a;
        }

        std::copy (std::begin (filters), std::end (filters), std::begin (phoneCheckFilters));
    }

    // Bypass crossfade against the latency-matched input; a settled bypass is the input alone.
    if (! bypassSmoothed.isSmoothing())
    {
        // A settled bypass at 1 replaces the slice with the delayed input; settled at 0, the
        // processed slice stays.
        if (bypassSmoothed.getCurrentValue() >= 1.0f)
        {
            juce::FloatVectorOperations::copy (left, bypassBuffer.getReadPointer (0), numSamples);
            juce::FloatVectorOperations::copy (right, bypassBuffer.getReadPointer (1), numSamples);
        }
    }
    else
    {
        const float* bypassLeft = bypassBuffer.getReadPointer (0);
        const float* bypassRight = bypassBuffer.getReadPointer (1);

        for (int i = 0; i < numSamples; ++i)
        {
            // During the fade, each sample mixes processed and delayed input by the bypass amount
            // at that sample.
            const float b = bypassSmoothed.getNextValue();
            left[i] = (1.0f - b) * left[i] + b * bypassLeft[i];
            right[i] = (1.0f - b) * right[i] + b * bypassRight[i];
        }
    }
}

juce::AudioProcessorEditor* BrisvaneProcessor::createEditor()
{
    // The framework takes the returned editor and owns it.
    return new BrisvaneEditor (*this);
}

//==============================================================================
bool BrisvaneProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    // Only mono or stereo output is accepted, and the input must have the same layout.
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The entry point through which the framework's plugin wrappers create the processor.
    return new BrisvaneProcessor();
}
