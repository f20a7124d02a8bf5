/*
 * Processes a block of the stage with mid and side side by side in SIMD lanes. processBlock copies
 * the filters and the depth smoother into local lane images and reloads coefficients whenever a
 * redesign happens. At the end it writes the filter states and the smoother back, so the next
 * block or processSample carries on from them.
 */
#include "engine/dsp/DepthStage.h"

#include "engine/dsp/Lanes.h"

void DepthStage::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    sideShelfCorner = BiquadCorner::of (sampleRate, 6000.0f);
    midShelfCorner = BiquadCorner::of (sampleRate, 110.0f);
    depth = { 0.0f, 0.0f, onePoleCoefficient (sampleRate, 40.0f) };
    updateFilters (0.0f);
    sideShelf.reset();
    midShelf.reset();
    sideHighPass.reset();
}

void DepthStage::updateFilters (float newDepth)
{
    lastDepth = newDepth;
    // At depth 0.5 the side shelf gets +3 dB, the mid shelf +1 dB, and the side high-pass sits at
    // 90 Hz.
    sideShelf.setHighShelf (sideShelfCorner, 6.0f * newDepth, 0.8f);
    midShelf.setLowShelf (midShelfCorner, 2.0f * newDepth, 0.8f);
    sideHighPass.setHighPass (sampleRate, 60.0f + 60.0f * newDepth, 0.7071f);
}

void DepthStage::processBlock (float* left, float* right, int numSamples) noexcept
{
    // The mid path's single shelf is paired with the side path's shelf, and a pass-through filter
    // with the side high-pass.
    const Biquad passThrough;
    LaneBiquad first = LaneBiquad::of (midShelf, sideShelf);
    LaneBiquad second = LaneBiquad::of (passThrough, sideHighPass);
    OnePoleSmoother smoother = depth;

    for (int i = 0; i < numSamples; ++i)
    {
        advance (smoother);
        const float d = smoother.current;

        // Redesigns only once the glide has moved more than 0.003 from the last designed depth,
        // not on every sample.
        if (std::abs (d - lastDepth) > 0.003f)
        {
            updateFilters (d);
            first.loadCoefficients (midShelf, sideShelf);
            second.loadCoefficients (passThrough, sideHighPass);
        }

        const float l = left[i], r = right[i];
        const Lanes halves = Lanes (0.5f) * Lanes::of (l + r, l - r);
        // Mid keeps gain 1 and side is scaled by 1 + 0.5d, for example 1.5 at depth 1.
        const Lanes midSide = second.processSample (first.processSample (halves)) * Lanes::of (1.0f, 1.0f + 0.5f * d);
        const float mid = midSide.left(), side = midSide.right();
        left[i] = mid + side;
        right[i] = mid - side;
    }

    // The pass-through's state is thrown away, while sideHighPass gets its state back.
    Biquad unusedPassThrough;
    first.store (midShelf, sideShelf);
    second.store (unusedPassThrough, sideHighPass);
    depth = smoother;
}
