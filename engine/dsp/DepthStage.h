#pragma once

#include "engine/dsp/Biquad.h"

/** Mid/side depth for the stereo pair: widens and brightens the side and adds low-end to the mid,
    scaled by the smoothed `depth`, and always keeps the lowest bass mono.

    The owning processor prepares it and runs its per-sample step itself:
    - prepare at the host rate fs: `sampleRate` = fs; `depth.coefficient` =
      onePoleCoefficient (fs, 40); current and target 0; `lastDepth` = -1; updateFilters (0);
      reset the three biquads;
    - per sample, on the left and right outputs l and r of the air stages: advance `depth`; if it
      moved by more than 0.003 since `lastDepth`, updateFilters; mid = midShelf (0.5 (l + r));
      side = sideHighPass (sideShelf (0.5 (l - r))) * (1 + 0.5 d); left = mid + side,
      right = mid - side. */
struct DepthStage
{
    double sampleRate = 48000.0;
    OnePoleSmoother depth;
    float lastDepth = -1.0f;
    Biquad sideShelf;
    Biquad midShelf;
    Biquad sideHighPass;

    /** Retunes the side shelf, the mid shelf and the side high-pass for `newDepth`. */
    void updateFilters (float newDepth);
};
