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

            int i = 0;
#if BRISVANE_LANES_SSE2
            const Lanes gain = joinTwoPairs (lanes.driveGain, lanes.driveGain);
            const Lanes offset = joinTwoPairs (lanes.biasOffset, lanes.biasOffset);
            const Lanes offsetTanh = joinTwoPairs (lanes.biasTanh, lanes.biasTanh);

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
#endif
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

    /** The four smoothers one sample on. Drive and bias are returned as the caches hold them (the
        caches follow a smoothed value only where it changed, as the step's do), with a mask of the
        lanes where they changed. */
    struct Controls
    {
        Lanes drive, bias, driveChanged, biasChanged;
    };

    BRISVANE_ALWAYS_INLINE Controls advanceControls (TubeLanes& lanes) noexcept
    {
        advance (lanes.drive);
        advance (lanes.bias);
        advance (lanes.tone);
        advance (lanes.mix);

        const Lanes driveChanged = notEqual (lanes.drive.current, lanes.cachedDrive);
        const Lanes biasChanged = notEqual (lanes.bias.current, lanes.cachedBias);
        lanes.cachedDrive = select (driveChanged, lanes.drive.current, lanes.cachedDrive);
        lanes.cachedBias = select (biasChanged, lanes.bias.current, lanes.cachedBias);
        return { lanes.cachedDrive, lanes.cachedBias, driveChanged, biasChanged };
    }

    /** Gliding: the curve pass also advances the smoothers, turning drive and bias into gains and
        offsets where they changed, and keeps tone, mix and make-up per sample for the recursive
        pass, which retunes the tilt where the tone has moved far enough. With `alike`, both
        channels carry the same drive and bias throughout, so their derived terms are worked out
        once, for four samples at a time. */
    template <typename Redesign>
    void processGliding (TubeLanes& lanes, bool alike, const float* leftIn, const float* rightIn, float* leftOut,
                         float* rightOut, int numSamples, Redesign&& redesign) noexcept
    {
        Curves c;
        Lanes toneAt[stretch], mixAt[stretch], makeUpAt[stretch];
        Lanes gainOfTwo[stretch / 2], offsetOfTwo[stretch / 2], offsetTanhOfTwo[stretch / 2];

        const auto nextControls = [&] (int i)
        {
            const auto controls = advanceControls (lanes);
            toneAt[i] = lanes.tone.current;
            mixAt[i] = lanes.mix.current;
            return controls;
        };

        for (int start = 0; start < numSamples; start += stretch)
        {
            const int count = std::min (stretch, numSamples - start);

            int i = 0;
#if BRISVANE_LANES_SSE2
            for (; i + 3 < count; i += 4)
            {
                const Controls k[] = { nextControls (i), nextControls (i + 1), nextControls (i + 2), nextControls (i + 3) };

                // Samples i and i+1 in the first register of each term, i+2 and i+3 in the second.
                // The derived terms of a value that held still are the ones already at hand.
                Lanes gain[2], makeUp[2], offset[2], offsetTanh[2];

                if (laneBits (either (either (k[0].driveChanged, k[1].driveChanged), either (k[2].driveChanged, k[3].driveChanged))) != 0)
                {
                    if (alike)
                    {
                        const Lanes g = TubeStage::driveGainFor (leftsOfFour (k[0].drive, k[1].drive, k[2].drive, k[3].drive));
                        const Lanes m = TubeStage::makeUpTanhFor (g);
                        gain[0] = firstTwoPairsOfFour (g);
                        gain[1] = secondTwoPairsOfFour (g);
                        makeUp[0] = firstTwoPairsOfFour (m);
                        makeUp[1] = secondTwoPairsOfFour (m);
                    }
                    else
                    {
                        for (int h = 0; h < 2; ++h)
                        {
                            gain[h] = TubeStage::driveGainFor (joinTwoPairs (k[2 * h].drive, k[2 * h + 1].drive));
                            makeUp[h] = TubeStage::makeUpTanhFor (gain[h]);
                        }
                    }

                    lanes.driveGain = secondPairOf (gain[1]);
                    lanes.makeUpTanh = secondPairOf (makeUp[1]);
                }
                else
                {
                    gain[0] = gain[1] = joinTwoPairs (lanes.driveGain, lanes.driveGain);
                    makeUp[0] = makeUp[1] = joinTwoPairs (lanes.makeUpTanh, lanes.makeUpTanh);
                }

                if (laneBits (either (either (k[0].biasChanged, k[1].biasChanged), either (k[2].biasChanged, k[3].biasChanged))) != 0)
                {
                    if (alike)
                    {
                        const Lanes o = TubeStage::biasOffsetFor (leftsOfFour (k[0].bias, k[1].bias, k[2].bias, k[3].bias));
                        const Lanes t = fastTanh (o);
                        offset[0] = firstTwoPairsOfFour (o);
                        offset[1] = secondTwoPairsOfFour (o);
                        offsetTanh[0] = firstTwoPairsOfFour (t);
                        offsetTanh[1] = secondTwoPairsOfFour (t);
                    }
                    else
                    {
                        for (int h = 0; h < 2; ++h)
                        {
                            offset[h] = TubeStage::biasOffsetFor (joinTwoPairs (k[2 * h].bias, k[2 * h + 1].bias));
                            offsetTanh[h] = fastTanh (offset[h]);
                        }
                    }

                    lanes.biasOffset = secondPairOf (offset[1]);
                    lanes.biasTanh = secondPairOf (offsetTanh[1]);
                }
                else
                {
                    offset[0] = offset[1] = joinTwoPairs (lanes.biasOffset, lanes.biasOffset);
                    offsetTanh[0] = offsetTanh[1] = joinTwoPairs (lanes.biasTanh, lanes.biasTanh);
                }

                for (int h = 0; h < 2; ++h)
                {
                    const int j = i + 2 * h;
                    gainOfTwo[j / 2] = gain[h];
                    offsetOfTwo[j / 2] = offset[h];
                    offsetTanhOfTwo[j / 2] = offsetTanh[h];
                    makeUpAt[j] = firstPairOf (makeUp[h]);
                    makeUpAt[j + 1] = secondPairOf (makeUp[h]);
                }
            }

            for (int j = 0; j < i; j += 2)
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
#endif
            for (; i < count; ++i)
            {
                const auto controls = nextControls (i);

                if (laneBits (controls.driveChanged) != 0)
                    TubeStage::deriveDriveTerms (lanes, controls.drive);

                if (laneBits (controls.biasChanged) != 0)
                    TubeStage::deriveBiasTerms (lanes, controls.bias);

                const Lanes x = loadPair (leftIn, rightIn, start + i);
                c.input[i] = x;
                c.driven[i] = lanes.driveGain * x + lanes.biasOffset;
                c.curve[i] = TubeStage::curveOf (c.driven[i], lanes.biasTanh);
                makeUpAt[i] = lanes.makeUpTanh;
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
