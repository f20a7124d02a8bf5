#include "engine/dsp/PhoneTranslateStage.h"

void PhoneTranslateStage::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    amount = { 0.0f, 0.0f, onePoleCoefficient (sampleRate, 40.0f) };

    bandPass.setBandPass (sampleRate, 90.0f, 0.7f);
    highPass.setHighPass (sampleRate, 110.0f, 0.7f);
    lowPass.setLowPass (sampleRate, 600.0f, 0.7f);

    lastAmount = -1.0f;
    dcBlocker.coefficient = dcBlockerCoefficient (sampleRate);

    updateFilters (0.0f);

    for (auto* filter : { &bandPass, &highPass, &lowPass, &upperPeak, &midPeak, &subShelf })
        filter->reset();

    dcBlocker.lastInput = 0.0f;
    dcBlocker.lastOutput = 0.0f;
}

void PhoneTranslateStage::updateFilters (float newAmount)
{
    lastAmount = newAmount;
    upperPeak.setPeak (sampleRate, 2600.0f, 5.0f * newAmount, 0.9f);
    midPeak.setPeak (sampleRate, 1000.0f, 1.2f * newAmount, 1.0f);
    subShelf.setLowShelf (sampleRate, 35.0f, -6.0f * newAmount, 0.9f);
}

void PhoneTranslateStage::processBlock (float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = processSample (samples[i]);
}
