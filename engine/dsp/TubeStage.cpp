#include "engine/dsp/TubeStage.h"

void TubeStage::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;

    const float coefficient = onePoleCoefficient (sampleRate, 30.0f);
    drive = { 0.0f, 0.0f, coefficient };
    bias = { 0.5f, 0.5f, coefficient };
    tone = { 0.5f, 0.5f, coefficient };
    mix = { 1.0f, 1.0f, coefficient };

    dcBlocker.coefficient = dcBlockerCoefficient (sampleRate);
    lowPass.setLowPass (sampleRate, 16000.0f, 0.6f);

    lastTone = -1.0f;
    updateTone (0.5f);

    refreshDrive (drive.current);
    refreshBias (bias.current);

    dcBlocker.lastInput = 0.0f;
    dcBlocker.lastOutput = 0.0f;
    tiltLowShelf.reset();
    tiltHighShelf.reset();
    lowPass.reset();
    glow = 0.0f;
    peak = 0.0f;
}

void TubeStage::updateTone (float newTone)
{
    lastTone = newTone;
    const float k = (newTone - 0.5f) * 8.0f;
    tiltLowShelf.setLowShelf (sampleRate, 500.0f, -k, 0.7f);
    tiltHighShelf.setHighShelf (sampleRate, 3000.0f, k, 0.7f);
}

void TubeStage::processBlock (float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = processSample (samples[i]);
}
