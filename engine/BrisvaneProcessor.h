#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "FactoryPresets.h"
#include "MeterValues.h"
#include "ParameterIds.h"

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

    //==============================================================================
    juce::AudioProcessorValueTreeState apvts;
    MeterValues meters;

private:
    void processInternal (juce::AudioBuffer<float>& buffer, bool hostBypassed);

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

    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler, dryOversampler;
    juce::dsp::DryWetMixer<float> dryWetMixer;
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None> bypassDelay;
    juce::SmoothedValue<float> outputGainSmoothed, modeSmoothed, bypassSmoothed;
    juce::AudioBuffer<float> workBuffer, dryBuffer, bypassBuffer;

    int currentProgram = 0;
    bool prepared = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrisvaneProcessor)
};
