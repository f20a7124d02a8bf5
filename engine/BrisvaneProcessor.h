#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "FactoryPresets.h"
#include "MeterValues.h"
#include "ParameterIds.h"
#include "engine/dsp/AirStage.h"
#include "engine/dsp/DepthStage.h"
#include "engine/dsp/PhoneTranslateStage.h"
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
    int getCurrentProgram() override { return currentProgram; }
    void setCurrentProgram (int index) override;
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

    //==============================================================================
    /** The framework's 2x oversampler as this plug-in builds it (half-band polyphase IIR, maximum
        quality, integer latency), computed for a channel pair side by side with the filter states
        held in registers. Every sample equals what juce::dsp::Oversampling<float> gives for the same
        calls; only the speed differs. */
    class StereoOversampler
    {
    public:
        /** Designs the filters and sizes the oversampled buffer for blocks of up to `maximumBlockSize`;
            clears all state. Allocates, so never on the audio thread. */
        void prepare (int maximumBlockSize);

        void reset() noexcept;

        /** Up-samples n samples of each channel into upLeft() and upRight() (2n samples each). */
        void processUp (const float* left, const float* right, int n) noexcept;

        /** Down-samples the 2n samples of upLeft() and upRight() into n samples per channel. */
        void processDown (float* left, float* right, int n) noexcept;

        /** processUp followed by processDown, without keeping the oversampled signal. */
        void processUpDown (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n) noexcept;

        float* upLeft() noexcept { return upBuffer.getWritePointer (0); }
        float* upRight() noexcept { return upBuffer.getWritePointer (1); }

        static constexpr int maximumStages = 12;

        struct Chain
        {
            int direct = 0, delayed = 0;
            float coefficients[maximumStages] {};
            float state[2][maximumStages] {};
        };

    private:
        Chain up, down;
        float downDelay[2] {};
        bool fractionalDelayOn = false;
        float fractionalAlpha = 0.0f;
        float fractionalInput[2] {}, fractionalOutput[2] {};
        juce::AudioBuffer<float> upBuffer;
    };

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

    void processInternal (juce::AudioBuffer<float>& buffer, bool hostBypassed);
    void processSlice (float* left, float* right, int numSamples, const BlockSettings& settings);

    /** The mid/side depth step for the channel pair, mid and side side by side. */
    static void processDepth (DepthStage& stage, float* left, float* right, int n) noexcept;

    BlockSettings readSettings (bool hostBypassed) const noexcept;
    bool isBypassOn() const noexcept;
    bool isTubeAirMode() const noexcept;
    float linearOutputGain() const noexcept;

    juce::AudioParameterBool* bypassParam = nullptr;
    juce::AudioParameterChoice* modeParam = nullptr;
    juce::AudioParameterBool* phoneCheckParam = nullptr;
    juce::AudioParameterBool* ceilingParam = nullptr;

    std::atomic<float>* brightnessValue = nullptr;
    std::atomic<float>* warmthValue = nullptr;
    std::atomic<float>* tubeDriveValue = nullptr;
    std::atomic<float>* tubeBiasValue = nullptr;
    std::atomic<float>* tubeToneValue = nullptr;
    std::atomic<float>* tubeMixValue = nullptr;
    std::atomic<float>* depthValue = nullptr;
    std::atomic<float>* phoneTranslateValue = nullptr;
    std::atomic<float>* mixValue = nullptr;
    std::atomic<float>* outputGainValue = nullptr;

    ParameterDefaults defaults;

    TubeStage tubeStages[2];
    AirStage airStages[2];
    DepthStage depthStage;
    PhoneTranslateStage phoneTranslateStages[2];
    Biquad phoneCheckFilters[4];

    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler, dryOversampler;
    juce::dsp::DryWetMixer<float> dryWetMixer;
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None> bypassDelay;
    juce::SmoothedValue<float> outputGainSmoothed, modeSmoothed, bypassSmoothed;
    juce::AudioBuffer<float> workBuffer, dryBuffer, bypassBuffer;

    // The wet and dry paths run through these, which reproduce `oversampler` and `dryOversampler`
    // sample for sample; the framework's pair is still built, and gives the reported latency.
    StereoOversampler wetPath, dryPath;

    // One mode-crossfade value per oversampled sample, shared by both channels while it ramps.
    juce::HeapBlock<float> modeRamp;
    // The valve stages' output at twice the rate, before the mode crossfade.
    juce::AudioBuffer<float> tubeOutput;
    int maximumBlockSize = 0;

    int currentProgram = 0;
    bool prepared = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrisvaneProcessor)
};
