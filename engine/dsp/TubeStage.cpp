#include "engine/dsp/TubeStage.h"

#include <algorithm>

void TubeStage::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    tiltLowCorner = BiquadCorner::of (sampleRate, 500.0f);
    tiltHighCorner = BiquadCorner::of (sampleRate, 3000.0f);

    const float coefficient = onePoleCoefficient (sampleRate, 30.0f);
    drive = { 0.0f, 0.0f, coefficient };
    bias = { 0.5f, 0.5f, coefficient };
    tone = { 0.5f, 0.5f, coefficient };
    mix = { 1.0f, 1.0f, coefficient };

    dcBlocker.prepare (sampleRate);
    lowPass.setLowPass (sampleRate, 16000.0f, 0.6f);

    updateTone (0.5f);

    deriveDriveTerms (*this, drive.current);
    deriveBiasTerms (*this, bias.current);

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
    tiltLowShelf.setLowShelf (tiltLowCorner, -k, 0.7f);
    tiltHighShelf.setHighShelf (tiltHighCorner, k, 0.7f);
}

void TubeStage::copyDesign (const TubeStage& other) noexcept
{
    lastTone = other.lastTone;
    tiltLowShelf.copyCoefficients (other.tiltLowShelf);
    tiltHighShelf.copyCoefficients (other.tiltHighShelf);
}

namespace
{
    /** Both channels' tube stages side by side, for the duration of one block. */
    struct TubeLanes
    {
        LaneSmoother drive, bias, tone, mix;
        Lanes lastTone;
        LaneDcBlocker dcBlocker;
        LaneBiquad tiltLowShelf, tiltHighShelf, lowPass;
        Lanes glow, peak;
        Lanes cachedDrive, driveGain, makeUpTanh, cachedBias, biasOffset, biasTanh;

        TubeLanes (const TubeStage& l, const TubeStage& r) noexcept
            : drive (LaneSmoother::of (l.drive, r.drive)),
              bias (LaneSmoother::of (l.bias, r.bias)),
              tone (LaneSmoother::of (l.tone, r.tone)),
              mix (LaneSmoother::of (l.mix, r.mix)),
              dcBlocker (LaneDcBlocker::of (l.dcBlocker, r.dcBlocker)),
              tiltLowShelf (LaneBiquad::of (l.tiltLowShelf, r.tiltLowShelf)),
              tiltHighShelf (LaneBiquad::of (l.tiltHighShelf, r.tiltHighShelf)),
              lowPass (LaneBiquad::of (l.lowPass, r.lowPass)),
              glow (Lanes::of (l.glow, r.glow)),
              peak (Lanes::of (l.peak, r.peak))
        {
            reloadDesign (l, r);
            cachedDrive = Lanes::of (l.cachedDrive, r.cachedDrive);
            driveGain = Lanes::of (l.driveGain, r.driveGain);
            makeUpTanh = Lanes::of (l.makeUpTanh, r.makeUpTanh);
            cachedBias = Lanes::of (l.cachedBias, r.cachedBias);
            biasOffset = Lanes::of (l.biasOffset, r.biasOffset);
            biasTanh = Lanes::of (l.biasTanh, r.biasTanh);
        }

        void reloadDesign (const TubeStage& l, const TubeStage& r) noexcept
        {
            lastTone = Lanes::of (l.lastTone, r.lastTone);
            tiltLowShelf.loadCoefficients (l.tiltLowShelf, r.tiltLowShelf);
            tiltHighShelf.loadCoefficients (l.tiltHighShelf, r.tiltHighShelf);
        }

        void store (TubeStage& l, TubeStage& r) const noexcept
        {
            drive.store (l.drive, r.drive);
            bias.store (l.bias, r.bias);
            tone.store (l.tone, r.tone);
            mix.store (l.mix, r.mix);
            dcBlocker.store (l.dcBlocker, r.dcBlocker);
            tiltLowShelf.store (l.tiltLowShelf, r.tiltLowShelf);
            tiltHighShelf.store (l.tiltHighShelf, r.tiltHighShelf);
            lowPass.store (l.lowPass, r.lowPass);
            glow.storeTo (l.glow, r.glow);
            peak.storeTo (l.peak, r.peak);
            cachedDrive.storeTo (l.cachedDrive, r.cachedDrive);
            driveGain.storeTo (l.driveGain, r.driveGain);
            makeUpTanh.storeTo (l.makeUpTanh, r.makeUpTanh);
            cachedBias.storeTo (l.cachedBias, r.cachedBias);
            biasOffset.storeTo (l.biasOffset, r.biasOffset);
            biasTanh.storeTo (l.biasTanh, r.biasTanh);
        }
    };
}

void TubeStage::processBlock (float* samples, int numSamples) noexcept
{
    processPair (*this, *this, samples, samples, samples, samples, numSamples);
}

// Both block paths work in stretches of samples. The curve has no memory, so it is computed for a
// whole stretch first, two samples of both channels per register; the recursive part (DC blocker,
// filters, glow) follows in a second, shorter loop. The arithmetic per sample is exactly the
// step's; only its order across samples changes, which lets the processor overlap the tanh of one
// sample with the filters of another.
namespace
{
    constexpr int stretch = 64;

    /** What the curve pass hands to the recursive pass, per sample of a stretch. */
    struct Curves
    {
        Lanes input[stretch], driven[stretch], curve[stretch];
    };

    /** Settled: gain, offset and make-up stay as they are for the whole block. */
    void processSettled (TubeLanes& lanes, const float* leftIn, const float* rightIn, float* leftOut, float* rightOut,
                         int numSamples) noexcept
    {
        Curves c;

        for (int start = 0; start < numSamples; start += stretch)
        {
            const int count = std::min (stretch, numSamples - start);

            const Lanes gain = joinTwoPairs (lanes.driveGain, lanes.driveGain);
            const Lanes offset = joinTwoPairs (lanes.biasOffset, lanes.biasOffset);
            const Lanes offsetTanh = joinTwoPairs (lanes.biasTanh, lanes.biasTanh);
            int i = 0;

            for (; i + 1 < count; i += 2)
            {
                const Lanes x = loadTwoPairs (leftIn, rightIn, start + i);
                const Lanes r = gain * x + offset;
                const Lanes curve = TubeStage::curveOf (r, offsetTanh);
                c.input[i] = firstPairOf (x);
                c.input[i + 1] = secondPairOf (x);
                c.driven[i] = firstPairOf (r);
                c.driven[i + 1] = secondPairOf (r);
                c.curve[i] = firstPairOf (curve);
                c.curve[i + 1] = secondPairOf (curve);
            }

            for (; i < count; ++i)
            {
                const Lanes x = loadPair (leftIn, rightIn, start + i);
                c.input[i] = x;
                c.driven[i] = lanes.driveGain * x + lanes.biasOffset;
                c.curve[i] = TubeStage::curveOf (c.driven[i], lanes.biasTanh);
            }

            for (int j = 0; j < count; ++j)
                storePair (TubeStage::finishStep (lanes, c.input[j], c.driven[j], c.curve[j], lanes.makeUpTanh, lanes.mix.current),
                           leftOut, rightOut, start + j);
        }
    }

    /** Gliding: a pass in front advances the smoothers over the stretch and keeps their values,
        drive and bias as the caches hold them (the caches follow a smoothed value only where it
        changed, as the step's do). Separate short passes turn drive and bias into gains, make-up
        and offsets, where they moved within the stretch; the curve pass follows, then the recursive
        pass, which retunes the tilt where the tone has moved far enough. Each pass is a short loop
        whose samples do not wait on one another, so the processor keeps many in flight. With
        `alike`, both channels carry the same drive and bias throughout, so their derived terms are
        worked out once, for four samples of the left channel at a time. */
    template <typename Redesign>
    void processGliding (TubeLanes& lanes, bool alike, const float* leftIn, const float* rightIn, float* leftOut,
                         float* rightOut, int numSamples, Redesign&& redesign) noexcept
    {
        Curves c;
        Lanes driveAt[stretch], biasAt[stretch], toneAt[stretch], mixAt[stretch], makeUpAt[stretch];
        // Samples j and j+1 in entry j / 2.
        Lanes gainOfTwo[stretch / 2], offsetOfTwo[stretch / 2], offsetTanhOfTwo[stretch / 2];
        Lanes gainOfFour[stretch / 4]; // four samples of the left channel, where both are alike

        for (int start = 0; start < numSamples; start += stretch)
        {
            const int count = std::min (stretch, numSamples - start);
            Lanes driveChanged (0.0f), biasChanged (0.0f);

            for (int j = 0; j < count; ++j)
            {
                advance (lanes.drive);
                advance (lanes.bias);
                advance (lanes.tone);
                advance (lanes.mix);

                const Lanes newDrive = notEqual (lanes.drive.current, lanes.cachedDrive);
                const Lanes newBias = notEqual (lanes.bias.current, lanes.cachedBias);
                lanes.cachedDrive = select (newDrive, lanes.drive.current, lanes.cachedDrive);
                lanes.cachedBias = select (newBias, lanes.bias.current, lanes.cachedBias);
                driveChanged = either (driveChanged, newDrive);
                biasChanged = either (biasChanged, newBias);

                driveAt[j] = lanes.cachedDrive;
                biasAt[j] = lanes.cachedBias;
                toneAt[j] = lanes.tone.current;
                mixAt[j] = lanes.mix.current;
            }

            // Groups of four samples here, any samples after them one at a time below. The derived
            // terms of a value that held still are the ones already at hand.
            const int grouped = count & ~3;
            const bool driveMoved = laneBits (driveChanged) != 0;
            const bool biasMoved = laneBits (biasChanged) != 0;

            // Gains first, make-up second: two short loops keep many samples in flight, where one
            // loop would wait on the exponential before each tanh.
            if (! driveMoved)
            {
                for (int j = 0; j < grouped; j += 2)
                {
                    gainOfTwo[j / 2] = joinTwoPairs (lanes.driveGain, lanes.driveGain);
                    makeUpAt[j] = makeUpAt[j + 1] = lanes.makeUpTanh;
                }
            }
            else if (alike)
            {
                for (int j = 0; j < grouped; j += 4)
                    gainOfFour[j / 4] = TubeStage::driveGainFor (leftsOfFour (driveAt[j], driveAt[j + 1], driveAt[j + 2], driveAt[j + 3]));

                for (int j = 0; j < grouped; j += 4)
                {
                    const Lanes gains = gainOfFour[j / 4];
                    const Lanes makeUps = TubeStage::makeUpTanhFor (gains);
                    gainOfTwo[j / 2] = firstTwoPairsOfFour (gains);
                    gainOfTwo[j / 2 + 1] = secondTwoPairsOfFour (gains);
                    makeUpAt[j] = firstTwoPairsOfFour (makeUps);
                    makeUpAt[j + 1] = secondPairOf (makeUpAt[j]);
                    makeUpAt[j + 2] = secondTwoPairsOfFour (makeUps);
                    makeUpAt[j + 3] = secondPairOf (makeUpAt[j + 2]);
                }
            }
            else
            {
                for (int j = 0; j < grouped; j += 2)
                    gainOfTwo[j / 2] = TubeStage::driveGainFor (joinTwoPairs (driveAt[j], driveAt[j + 1]));

                for (int j = 0; j < grouped; j += 2)
                {
                    const Lanes makeUps = TubeStage::makeUpTanhFor (gainOfTwo[j / 2]);
                    makeUpAt[j] = makeUps;
                    makeUpAt[j + 1] = secondPairOf (makeUps);
                }
            }

            if (! biasMoved)
            {
                for (int j = 0; j < grouped; j += 2)
                {
                    offsetOfTwo[j / 2] = joinTwoPairs (lanes.biasOffset, lanes.biasOffset);
                    offsetTanhOfTwo[j / 2] = joinTwoPairs (lanes.biasTanh, lanes.biasTanh);
                }
            }
            else if (alike)
            {
                for (int j = 0; j < grouped; j += 4)
                {
                    const Lanes offsets = TubeStage::biasOffsetFor (leftsOfFour (biasAt[j], biasAt[j + 1], biasAt[j + 2], biasAt[j + 3]));
                    const Lanes tanhs = fastTanh (offsets);
                    offsetOfTwo[j / 2] = firstTwoPairsOfFour (offsets);
                    offsetOfTwo[j / 2 + 1] = secondTwoPairsOfFour (offsets);
                    offsetTanhOfTwo[j / 2] = firstTwoPairsOfFour (tanhs);
                    offsetTanhOfTwo[j / 2 + 1] = secondTwoPairsOfFour (tanhs);
                }
            }
            else
            {
                for (int j = 0; j < grouped; j += 2)
                {
                    offsetOfTwo[j / 2] = TubeStage::biasOffsetFor (joinTwoPairs (biasAt[j], biasAt[j + 1]));
                    offsetTanhOfTwo[j / 2] = fastTanh (offsetOfTwo[j / 2]);
                }
            }

            if (grouped > 0)
            {
                // The last group's terms are the ones that go with the caches from here on.
                const int last = grouped / 2 - 1;
                lanes.driveGain = secondPairOf (gainOfTwo[last]);
                lanes.makeUpTanh = makeUpAt[grouped - 1];
                lanes.biasOffset = secondPairOf (offsetOfTwo[last]);
                lanes.biasTanh = secondPairOf (offsetTanhOfTwo[last]);
            }

            for (int j = 0; j < grouped; j += 2)
            {
                const Lanes x = loadTwoPairs (leftIn, rightIn, start + j);
                const Lanes r = gainOfTwo[j / 2] * x + offsetOfTwo[j / 2];
                const Lanes curve = TubeStage::curveOf (r, offsetTanhOfTwo[j / 2]);
                c.input[j] = firstPairOf (x);
                c.input[j + 1] = secondPairOf (x);
                c.driven[j] = firstPairOf (r);
                c.driven[j + 1] = secondPairOf (r);
                c.curve[j] = firstPairOf (curve);
                c.curve[j + 1] = secondPairOf (curve);
            }

            for (int j = grouped; j < count; ++j)
            {
                if (driveMoved)
                    TubeStage::deriveDriveTerms (lanes, driveAt[j]);

                if (biasMoved)
                    TubeStage::deriveBiasTerms (lanes, biasAt[j]);

                const Lanes x = loadPair (leftIn, rightIn, start + j);
                c.input[j] = x;
                c.driven[j] = lanes.driveGain * x + lanes.biasOffset;
                c.curve[j] = TubeStage::curveOf (c.driven[j], lanes.biasTanh);
                makeUpAt[j] = lanes.makeUpTanh;
            }

            for (int j = 0; j < count; ++j)
            {
                const auto toneMoved = greaterThan (vabs (toneAt[j] - lanes.lastTone), Lanes (0.003f));
                if (laneBits (toneMoved) != 0)
                    redesign (toneMoved, toneAt[j]);

                storePair (TubeStage::finishStep (lanes, c.input[j], c.driven[j], c.curve[j], makeUpAt[j], mixAt[j]),
                           leftOut, rightOut, start + j);
            }
        }
    }
} // namespace

void TubeStage::processPair (TubeStage& left, TubeStage& right, const float* leftIn, const float* rightIn,
                             float* leftOut, float* rightOut, int numSamples) noexcept
{
    TubeLanes lanes (left, right);

    if (left.isSteady() && right.isSteady())
        processSettled (lanes, leftIn, rightIn, leftOut, rightOut, numSamples);
    else
    {
        // The owner gives both channels the same targets, so their drive and bias usually glide
        // alike; whether they do is seen in everything those values are made from.
        const bool alike = bothLanesAlike (lanes.drive.current) && bothLanesAlike (lanes.drive.target)
                           && bothLanesAlike (lanes.drive.coefficient) && bothLanesAlike (lanes.cachedDrive)
                           && bothLanesAlike (lanes.driveGain) && bothLanesAlike (lanes.makeUpTanh)
                           && bothLanesAlike (lanes.bias.current) && bothLanesAlike (lanes.bias.target)
                           && bothLanesAlike (lanes.bias.coefficient) && bothLanesAlike (lanes.cachedBias)
                           && bothLanesAlike (lanes.biasOffset) && bothLanesAlike (lanes.biasTanh);

        processGliding (lanes, alike, leftIn, rightIn, leftOut, rightOut, numSamples,
                        pairRedesign (left, right, lanes, &TubeStage::updateTone));
    }

    lanes.store (left, right);
}
