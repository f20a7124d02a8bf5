#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "FactoryPresets.h"
#include "MeterValues.h"
#include "ParameterIds.h"
#include "engine/dsp/AirStage.h"
#include "engine/dsp/DepthStage.h"
#include "engine/dsp/PhoneTranslateStage.h"
#include "engine/dsp/StereoOversampler.h"
#include "engine/dsp/TubeStage.h"

/** The Brisvane mastering enhancer: air, valve stage, mid/side depth and phone-speaker bass
    translation, with a latency-compensated bypass. */
class BrisvaneProcessor : public juce::AudioProcessor
{
public:
    BrisvaneProcessor();
    ~BrisvaneProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    //==============================================================================
    const juce::String getName() const override { return "Brisvane"; }

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}

    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override { return 0.05; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }

    juce::AudioProcessorParameter* getBypassParameter() const override { return bypassParam; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override;
    int getCurrentProgram() override { return currentProgram.load(); }

    /** A program change the host asked for: applied at once, and the host reads the new values back
        without receiving them as the user's edits. */
    void setCurrentProgram (int index) override;

    /** A program the user chose in the editor: every value it changes reaches the host as a complete
        edit gesture, so the host records it like any other edit. */
    void selectProgramAsUserEdit (int index);
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}

    /** The factory preset's category ("INIT", "AIR", "TUBE + AIR", "PHONE"), or empty. */
    juce::String getPresetCategory (int index) const;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** The output's soft limiter: linear up to 0.794 (about -2 dBFS), then a tanh knee that
        approaches 0.966 (-0.3 dBFS) without reaching it. */
    static float softCeiling (float x) noexcept;

    //==============================================================================
    juce::AudioProcessorValueTreeState apvts;
    MeterValues meters;

private:
    friend struct BrisvaneProcessorTestAccess;

    /** Every parameter as the block routine uses it, read once per host block. */
    struct BlockSettings
    {
        bool bypassOn = false, tubeAir = false, ceiling = true, phoneCheck = false;
        float brightness = 0, warmth = 0, tubeDrive = 0, tubeBias = 0, tubeTone = 0, tubeMix = 0;
        float depth = 0, phoneTranslate = 0, mix = 0, outputGain = 1;
    };

    /** Defaults in real units, used wherever a parameter holds NaN or infinity. */
    struct ParameterDefaults
    {
        float brightness = 0, warmth = 0, tubeDrive = 0, tubeBias = 0, tubeTone = 0, tubeMix = 0;
        float depth = 0, phoneTranslate = 0, mix = 0, outputGainDb = 0;
        bool bypass = false, phoneCheck = false, ceiling = true;
        int modeIndex = 0;
    };

    enum class ProgramChange
    {
        byHost,
        byUser
    };

    void applyProgram (int index, ProgramChange origin);

    /** Every parameter's normalised value made exactly what the restored tree says (a switch the host
        left at 0.85 reads 1 again, not 0.85). */
    void settleParametersOnState();

    void processInternal (juce::AudioBuffer<float>& buffer, bool hostBypassed);
    void processSlice (float* left, float* right, int numSamples, const BlockSettings& settings);

    BlockSettings readSettings (bool hostBypassed) const noexcept;
    bool isBypassOn() const noexcept;
    bool isTubeAirMode() const noexcept;
    float linearOutputGain() const noexcept;

    juce::AudioParameterBool* bypassParam = nullptr;
    juce::AudioParameterChoice* modeParam = nullptr;
    juce::AudioParameterBool* phoneCheckParam = nullptr;
    juce::AudioParameterBool* ceilingParam = nullptr;

    // The block reads each parameter's own value, never the parameter tree's copy: a value the
    // host sends with a block is set on the audio thread, and the tree hears of it only later, on
    // the message thread.
    juce::AudioParameterFloat* brightnessValue = nullptr;
    juce::AudioParameterFloat* warmthValue = nullptr;
    juce::AudioParameterFloat* tubeDriveValue = nullptr;
    juce::AudioParameterFloat* tubeBiasValue = nullptr;
    juce::AudioParameterFloat* tubeToneValue = nullptr;
    juce::AudioParameterFloat* tubeMixValue = nullptr;
    juce::AudioParameterFloat* depthValue = nullptr;
    juce::AudioParameterFloat* phoneTranslateValue = nullptr;
    juce::AudioParameterFloat* mixValue = nullptr;
    juce::AudioParameterFloat* outputGainValue = nullptr;

    ParameterDefaults defaults;

    TubeStage tubeStages[2];
    AirStage airStages[2];
    DepthStage depthStage;
    PhoneTranslateStage phoneTranslateStages[2];
    Biquad phoneCheckFilters[4];

    juce::dsp::DryWetMixer<float> dryWetMixer;
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None> bypassDelay;
    juce::SmoothedValue<float> outputGainSmoothed, modeSmoothed, bypassSmoothed;
    juce::AudioBuffer<float> workBuffer, dryBuffer, bypassBuffer;

    StereoOversampler oversampler, dryOversampler;

    // One mode-crossfade value per oversampled sample, shared by both channels while it ramps.
    juce::HeapBlock<float> modeRamp;
    // The valve stages' output at twice the rate, before the mode crossfade.
    juce::AudioBuffer<float> tubeOutput;
    int maximumBlockSize = 0; // 0 until the first preparation

    // Written by the host's program and state calls, read by the editor's tick on the message thread.
    std::atomic<int> currentProgram { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrisvaneProcessor)
};
