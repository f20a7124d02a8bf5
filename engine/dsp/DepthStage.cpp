#include "engine/dsp/DepthStage.h"

void DepthStage::updateFilters (float newDepth)
{
    lastDepth = newDepth;
    sideShelf.setHighShelf (sampleRate, 6000.0f, 6.0f * newDepth, 0.8f);
    midShelf.setLowShelf (sampleRate, 110.0f, 2.0f * newDepth, 0.8f);
    sideHighPass.setHighPass (sampleRate, 60.0f + 60.0f * newDepth, 0.7071f);
}
