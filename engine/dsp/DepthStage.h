#pragma once

#include "engine/dsp/Biquad.h"

/** Mid/side depth for the stereo pair: widens and brightens the side and adds low-end to the mid,
    scaled by the smoothed `depth`, and always keeps the lowest bass mono. Runs at the host rate on
    the air stages' outputs; the owner sets `depth.target` (0 to 1) once per block. */
struct DepthStage
{
    double sampleRate = 48000.0;
    OnePoleSmoother depth;
    float lastDepth = -1.0f;
    Biquad sideShelf;
    Biquad midShelf;
    Biquad sideHighPass;

    // The shelves' corners stay put, so their trigonometry is worked out when the stage prepares
    // (until then, for the rate above); the high-pass corner moves with the depth.
    BiquadCorner sideShelfCorner = BiquadCorner::of (sampleRate, 6000.0f);
    BiquadCorner midShelfCorner = BiquadCorner::of (sampleRate, 110.0f);

    /** Restarts the stage at `newSampleRate` with the depth gliding up from 0. */
    void prepare (double newSampleRate);

    /** Retunes the side shelf, the mid shelf and the side high-pass for `newDepth`. */
    void updateFilters (float newDepth);

    /** One stereo sample, in place. */
    void processSample (float& left, float& right) noexcept
    {
        advance (depth);
        const float d = depth.current;

        if (std::abs (d - lastDepth) > 0.003f)
            updateFilters (d);

        const float mid = midShelf.processSample (0.5f * (left + right));
        const float side = sideHighPass.processSample (sideShelf.processSample (0.5f * (left - right))) * (1.0f + 0.5f * d);
        left = mid + side;
        right = mid - side;
    }

    /** processSample over a block, in place, with mid and side side by side in SIMD lanes; gives
        exactly what processSample gives. */
    void processBlock (float* left, float* right, int numSamples) noexcept;
};
