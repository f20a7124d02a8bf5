/*
 * Gives tests read-only access to a processor's private scratch buffers and block-rate smoothers.
 * Each accessor takes a const processor and returns pointers or references into it, so results
 * stay valid only while that processor and its buffers do.
 */
#pragma once

#include "engine/BrisvaneProcessor.h"

#include <vector>

/** Reaches the processor's private scratch buffers and block-rate smoothers,
    which have no public face. */
struct BrisvaneProcessorTestAccess
{
    static std::vector<const float*> scratchBuffers (const BrisvaneProcessor& p)
    {
        /* The order is work, dry, bypass, each with channel 0 before channel 1, so index 4 is the
           bypass buffer's channel 0. */
        return { p.workBuffer.getReadPointer (0), p.workBuffer.getReadPointer (1), p.dryBuffer.getReadPointer (0),
                 p.dryBuffer.getReadPointer (1), p.bypassBuffer.getReadPointer (0), p.bypassBuffer.getReadPointer (1) };
    }

    static const juce::SmoothedValue<float>& bypass (const BrisvaneProcessor& p) { return p.bypassSmoothed; }
    static const juce::SmoothedValue<float>& mode (const BrisvaneProcessor& p) { return p.modeSmoothed; }
    static const juce::SmoothedValue<float>& outputGain (const BrisvaneProcessor& p) { return p.outputGainSmoothed; }
};
