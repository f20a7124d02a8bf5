#include "engine/dsp/AirStage.h"

void AirStage::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;

    const float coefficient = onePoleCoefficient (sampleRate, 30.0f);
    brightness = { 0.0f, 0.0f, coefficient };
    warmth = { 0.0f, 0.0f, coefficient };

    exciterHighPass1.setHighPass (sampleRate, 7000.0f, 0.6f);
    exciterHighPass2.setHighPass (sampleRate, 7000.0f, 0.6f);
    warmthBandPass.setBandPass (sampleRate, 150.0f, 0.5f);
    warmthLowPass.setLowPass (sampleRate, 450.0f, 0.7071f);

    dcBlocker.coefficient = dcBlockerCoefficient (sampleRate);

    updateFilters (0.0f, 0.0f);

    for (auto* filter : { &presenceShelf, &presencePeak, &weightShelf, &weightDip,
                          &exciterHighPass1, &exciterHighPass2, &warmthBandPass, &warmthLowPass })
        filter->reset();

    dcBlocker.lastInput = 0.0f;
    dcBlocker.lastOutput = 0.0f;
    activity = 0.0f;
}

void AirStage::updateFilters (float newBrightness, float newWarmth)
{
    lastWarmth = newWarmth;
    lastBrightness = newBrightness;

    presenceShelf.setHighShelf (sampleRate, 8500.0f, 15.0f * newBrightness, 0.75f);
    presencePeak.setPeak (sampleRate, 4200.0f, 3.0f * newBrightness, 0.9f);
    weightShelf.setLowShelf (sampleRate, 240.0f, 8.0f * newWarmth, 0.8f);
    weightDip.setPeak (sampleRate, 3200.0f, -2.5f * newWarmth, 1.2f);
}

void AirStage::processBlock (float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = processSample (samples[i]);
}
