/*
 * Holds the scalar side of the air stage. prepare fixes the corners, smoothers and fixed filters
 * for a rate. updateFilters redesigns only the shelves and peaks whose amount changed, and
 * copyDesign clones another stage's designs. processPair copies two stages into AirLanes, a lane
 * image that runs both channels in SIMD. It redesigns through AirStage::updateFilters and picks a
 * steady or a per-sample run. At the end it stores the running state back, so the stages are the
 * only place state survives between blocks.
 */
#include "engine/dsp/AirStage.h"

#include <limits>

void AirStage::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    // These cached corners are what updateFilters designs from, so they must be set before it is
    // called below.
    presenceShelfCorner = BiquadCorner::of (sampleRate, 8500.0f);
    presencePeakCorner = BiquadCorner::of (sampleRate, 4200.0f);
    weightShelfCorner = BiquadCorner::of (sampleRate, 240.0f);
    weightDipCorner = BiquadCorner::of (sampleRate, 3200.0f);

    const float coefficient = onePoleCoefficient (sampleRate, 30.0f);
    // Both smoothers restart at 0 with the same coefficient, so the owner's first targets glide
    // in.
    brightness = { 0.0f, 0.0f, coefficient };
    warmth = { 0.0f, 0.0f, coefficient };

    exciterHighPass1.setHighPass (sampleRate, 7000.0f, 0.6f);
    exciterHighPass2.setHighPass (sampleRate, 7000.0f, 0.6f);
    warmthBandPass.setBandPass (sampleRate, 150.0f, 0.5f);
    warmthLowPass.setLowPass (sampleRate, 450.0f, 0.7071f);

    dcBlocker.prepare (sampleRate);

    // No design so far counts at the new rate.
    lastBrightness = lastWarmth = std::numeric_limits<float>::quiet_NaN();
    updateFilters (0.0f, 0.0f);

    // States are cleared after the redesign, so no history from the old rate or old coefficients
    // carries into the new one.
    for (auto* filter : { &presenceShelf, &presencePeak, &weightShelf, &weightDip,
                          &exciterHighPass1, &exciterHighPass2, &warmthBandPass, &warmthLowPass })
        filter->reset();

    activity = 0.0f;
}

void AirStage::updateFilters (float newBrightness, float newWarmth)
{
    // Filters whose amount is still the one they were designed for would come out the same, so
    // they keep their design: while one knob moves, the other's filters cost nothing.
    if (newBrightness != lastBrightness)
    {
        presenceShelf.setHighShelf (presenceShelfCorner, 15.0f * newBrightness, 0.75f);
        presencePeak.setPeak (presencePeakCorner, 3.0f * newBrightness, 0.9f);
    }

    if (newWarmth != lastWarmth)
    {
        weightShelf.setLowShelf (weightShelfCorner, 8.0f * newWarmth, 0.8f);
        weightDip.setPeak (weightDipCorner, -2.5f * newWarmth, 1.2f);
    }

    // These are the amounts that isSteady and checkRedesign measure the 0.002 threshold against.
    lastWarmth = newWarmth;
    lastBrightness = newBrightness;
}

// The amounts are copied with the coefficients, so a later updateFilters with the same amounts is
// skipped exactly as it would be on the other stage. The fixed filters, corners and all filter
// states stay this stage's own.
void AirStage::copyDesign (const AirStage& other) noexcept
{
    lastWarmth = other.lastWarmth;
    lastBrightness = other.lastBrightness;
    presenceShelf.copyCoefficients (other.presenceShelf);
    presencePeak.copyCoefficients (other.presencePeak);
    weightShelf.copyCoefficients (other.weightShelf);
    weightDip.copyCoefficients (other.weightDip);
}

namespace
{
    /** Both channels' air stages side by side, for the duration of one block. */
    struct AirLanes
    {
        LaneSmoother brightness, warmth;
        Lanes lastBrightness, lastWarmth;
        LaneBiquad presenceShelf, presencePeak, weightShelf, weightDip;
        // exciterHighPass1 beside warmthBandPass, then exciterHighPass2 beside warmthLowPass.
        LaneBiquadPair bandsFirst, bandsSecond;
        LaneDcBlocker dcBlocker;
        Lanes activity;

        // Every smoother, filter state and the activity level are copied in here. reloadDesign
        // then fills in the amount-dependent part.
        AirLanes (const AirStage& l, const AirStage& r) noexcept
            : brightness (LaneSmoother::of (l.brightness, r.brightness)),
              warmth (LaneSmoother::of (l.warmth, r.warmth)),
              presenceShelf (LaneBiquad::of (l.presenceShelf, r.presenceShelf)),
              presencePeak (LaneBiquad::of (l.presencePeak, r.presencePeak)),
              weightShelf (LaneBiquad::of (l.weightShelf, r.weightShelf)),
              weightDip (LaneBiquad::of (l.weightDip, r.weightDip)),
              bandsFirst (LaneBiquadPair::of (l.exciterHighPass1, r.exciterHighPass1, l.warmthBandPass, r.warmthBandPass)),
              bandsSecond (LaneBiquadPair::of (l.exciterHighPass2, r.exciterHighPass2, l.warmthLowPass, r.warmthLowPass)),
              dcBlocker (LaneDcBlocker::of (l.dcBlocker, r.dcBlocker)),
              activity (Lanes::of (l.activity, r.activity))
        {
            reloadDesign (l, r);
        }

        // Takes only the designed-for amounts and the four retuned filters' coefficients, leaving
        // filter states alone, so the lanes can pick up new designs mid-block.
        void reloadDesign (const AirStage& l, const AirStage& r) noexcept
        {
            lastBrightness = Lanes::of (l.lastBrightness, r.lastBrightness);
            lastWarmth = Lanes::of (l.lastWarmth, r.lastWarmth);
            presenceShelf.loadCoefficients (l.presenceShelf, r.presenceShelf);
            presencePeak.loadCoefficients (l.presencePeak, r.presencePeak);
            weightShelf.loadCoefficients (l.weightShelf, r.weightShelf);
            weightDip.loadCoefficients (l.weightDip, r.weightDip);
        }

        AirStage::Bands<Lanes> filterBands (Lanes x) noexcept
        {
            // joinTwoPairs (x, x) duplicates the stereo sample into four lanes. bandsFirst runs
            // exciterHighPass1 on one pair and warmthBandPass on the other, then bandsSecond runs
            // exciterHighPass2 and warmthLowPass. This matches the scalar filterBands chain by
            // chain.
            const Lanes both = bandsSecond.processSample (bandsFirst.processSample (joinTwoPairs (x, x)));
            return { firstPairOf (both), secondPairOf (both) };
        }

        // lastBrightness and lastWarmth are not written back here. Redesigns go through
        // AirStage::updateFilters, which sets them on the stages themselves.
        void store (AirStage& l, AirStage& r) const noexcept
        {
            brightness.store (l.brightness, r.brightness);
            warmth.store (l.warmth, r.warmth);
            presenceShelf.store (l.presenceShelf, r.presenceShelf);
            presencePeak.store (l.presencePeak, r.presencePeak);
            weightShelf.store (l.weightShelf, r.weightShelf);
            weightDip.store (l.weightDip, r.weightDip);
            bandsFirst.store (l.exciterHighPass1, r.exciterHighPass1, l.warmthBandPass, r.warmthBandPass);
            bandsSecond.store (l.exciterHighPass2, r.exciterHighPass2, l.warmthLowPass, r.warmthLowPass);
            dcBlocker.store (l.dcBlocker, r.dcBlocker);
            activity.storeTo (l.activity, r.activity);
        }
    };
}

void AirStage::processBlock (float* samples, int numSamples) noexcept
{
    // Both lanes carry this one stage and buffer, giving processSample on each sample in place.
    processPair (*this, *this, samples, samples, samples, samples, numSamples);
}

void AirStage::processPair (AirStage& left, AirStage& right, const float* leftIn, const float* rightIn,
                            float* leftOut, float* rightOut, int numSamples) noexcept
{
    AirLanes lanes (left, right);

    // The redesign callback is the scalar updateFilters, applied to the stages and then reflected
    // into the lanes.
    const auto redesign = pairRedesign (left, right, lanes, &AirStage::updateFilters);

    // The run without per-sample smoothing and redesign checks is chosen only when both channels
    // are steady. One moving channel sends both through the full path.
    if (left.isSteady() && right.isSteady())
        runOverlapped<AirStage, false> (lanes, leftIn, rightIn, leftOut, rightOut, numSamples, redesign);
    else
        runOverlapped<AirStage, true> (lanes, leftIn, rightIn, leftOut, rightOut, numSamples, redesign);

    // Without this store, the block's smoother progress, filter states and activity would be lost.
    lanes.store (left, right);
}
