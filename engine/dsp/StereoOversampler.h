#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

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

    /** Delay from input to output at the host rate, a whole number once prepared; the same value
        the framework's oversampler reports. */
    float getLatencyInSamples() const noexcept { return latency; }

    static constexpr int maximumStages = 12;

    /** One half-band filter: first-order allpass sections on the direct and the delayed branch. */
    struct Chain
    {
        int direct = 0, delayed = 0;
        float coefficients[maximumStages] {};
        float state[2][maximumStages] {};
    };

    /** What the down-sampler carries between calls besides its filter states: the delayed
        branch's last output and the first-order allpass that makes the latency whole. */
    struct DownMemory
    {
        float held[2] {};
        bool fractionOn = false;
        float fractionAlpha = 0.0f;
        float fractionInput[2] {}, fractionOutput[2] {};
    };

private:
    Chain up, down;
    DownMemory downMemory;
    float latency = 0.0f;
    juce::AudioBuffer<float> upBuffer;
};
