/*
 * Runs the bass-translation stage on one channel or on a left/right pair, sharing one lane-based
 * path. prepare sets fixed filters and corners, then the amount-dependent equaliser through
 * updateFilters, and clears every filter state. processPair loads both stages into PhoneLanes and
 * runs the block through runOverlapped, with a redesign callable built from updateFilters. It then
 * writes the lane state back.
 */
#include "engine/dsp/PhoneTranslateStage.h"

void PhoneTranslateStage::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    upperPeakCorner = BiquadCorner::of (sampleRate, 2600.0f);
    midPeakCorner = BiquadCorner::of (sampleRate, 1000.0f);
    subShelfCorner = BiquadCorner::of (sampleRate, 35.0f);
    // Current and target both start at 0, so the amount rests until the owner raises the target;
    // it then glides with a 40 ms time constant.
    amount = { 0.0f, 0.0f, onePoleCoefficient (sampleRate, 40.0f) };

    bandPass.setBandPass (sampleRate, 90.0f, 0.7f);
    highPass.setHighPass (sampleRate, 110.0f, 0.7f);
    lowPass.setLowPass (sampleRate, 600.0f, 0.7f);

    dcBlocker.prepare (sampleRate);

    // With amount 0 all three equaliser gains are 0, and lastAmount becomes 0, the value isSteady
    // compares the smoothed amount against.
    updateFilters (0.0f);

    // Resetting after the coefficients are set means the block starts from silent filter memory.
    for (auto* filter : { &bandPass, &highPass, &lowPass, &upperPeak, &midPeak, &subShelf })
        filter->reset();
}

void PhoneTranslateStage::updateFilters (float newAmount)
{
    // Redesign happens again once the smoothed amount drifts more than 0.003 from this value.
    lastAmount = newAmount;
    // At amount 1 the gains reach 5, 1.2 and -6; at 0.5 they are half that.
    upperPeak.setPeak (upperPeakCorner, 5.0f * newAmount, 0.9f);
    midPeak.setPeak (midPeakCorner, 1.2f * newAmount, 1.0f);
    subShelf.setLowShelf (subShelfCorner, -6.0f * newAmount, 0.9f);
}

void PhoneTranslateStage::copyDesign (const PhoneTranslateStage& other) noexcept
{
    lastAmount = other.lastAmount;
    upperPeak.copyCoefficients (other.upperPeak);
    midPeak.copyCoefficients (other.midPeak);
    subShelf.copyCoefficients (other.subShelf);
}

namespace
{
    /** Both channels' translate stages side by side, for the duration of one block. */
    struct PhoneLanes
    {
        LaneSmoother amount;
        Lanes lastAmount;
        LaneBiquad bandPass, highPass, lowPass, upperPeak, midPeak, subShelf;
        LaneDcBlocker dcBlocker;

        PhoneLanes (const PhoneTranslateStage& l, const PhoneTranslateStage& r) noexcept
            : amount (LaneSmoother::of (l.amount, r.amount)),
              bandPass (LaneBiquad::of (l.bandPass, r.bandPass)),
              highPass (LaneBiquad::of (l.highPass, r.highPass)),
              lowPass (LaneBiquad::of (l.lowPass, r.lowPass)),
              upperPeak (LaneBiquad::of (l.upperPeak, r.upperPeak)),
              midPeak (LaneBiquad::of (l.midPeak, r.midPeak)),
              subShelf (LaneBiquad::of (l.subShelf, r.subShelf)),
              dcBlocker (LaneDcBlocker::of (l.dcBlocker, r.dcBlocker))
        {
            // The fixed filters took their coefficients with their states above; only the three
            // amount-dependent ones and lastAmount are loaded here.
            reloadDesign (l, r);
        }

        void reloadDesign (const PhoneTranslateStage& l, const PhoneTranslateStage& r) noexcept
        {
            lastAmount = Lanes::of (l.lastAmount, r.lastAmount);
            upperPeak.loadCoefficients (l.upperPeak, r.upperPeak);
            midPeak.loadCoefficients (l.midPeak, r.midPeak);
            subShelf.loadCoefficients (l.subShelf, r.subShelf);
        }

        void store (PhoneTranslateStage& l, PhoneTranslateStage& r) const noexcept
        {
            amount.store (l.amount, r.amount);
            bandPass.store (l.bandPass, r.bandPass);
            highPass.store (l.highPass, r.highPass);
            lowPass.store (l.lowPass, r.lowPass);
            upperPeak.store (l.upperPeak, r.upperPeak);
            midPeak.store (l.midPeak, r.midPeak);
            subShelf.store (l.subShelf, r.subShelf);
            dcBlocker.store (l.dcBlocker, r.dcBlocker);
        }
    };
}

void PhoneTranslateStage::processBlock (float* samples, int numSamples) noexcept
{
    // The same stage fills both lanes, so both compute identical results and store writes the same
    // values back twice.
    processPair (*this, *this, samples, samples, samples, samples, numSamples);
}

void PhoneTranslateStage::processPair (PhoneTranslateStage& left, PhoneTranslateStage& right,
                                       const float* leftIn, const float* rightIn,
                                       float* leftOut, float* rightOut, int numSamples) noexcept
{
    PhoneLanes lanes (left, right);

    const auto redesign = pairRedesign (left, right, lanes, &PhoneTranslateStage::updateFilters);

    // The path without per-sample smoothing and redesign checks is taken only when both channels
    // are steady.
    if (left.isSteady() && right.isSteady())
        runOverlapped<PhoneTranslateStage, false> (lanes, leftIn, rightIn, leftOut, rightOut, numSamples, redesign);
    else
        runOverlapped<PhoneTranslateStage, true> (lanes, leftIn, rightIn, leftOut, rightOut, numSamples, redesign);

    lanes.store (left, right);
}
