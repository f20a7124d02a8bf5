#include "engine/dsp/TubeStage.h"

#include <algorithm>

void TubeStage::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;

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
    tiltLowShelf.setLowShelf (sampleRate, 500.0f, -k, 0.7f);
    tiltHighShelf.setHighShelf (sampleRate, 3000.0f, k, 0.7f);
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

void TubeStage::processPair (TubeStage& left, TubeStage& right, const float* leftIn, const float* rightIn,
                             float* leftOut, float* rightOut, int numSamples) noexcept
{
    TubeLanes lanes (left, right);

    if (left.isSteady() && right.isSteady())
    {
        // Settled: the curve has no memory, so it is computed for a stretch of samples first and
        // the recursive part (DC blocker, filters, glow) follows in a second, shorter loop. The
        // arithmetic per sample is exactly the step's; only its order across samples changes,
        // which lets the processor overlap the tanh of one sample with the filters of another.
        constexpr int stretch = 64;
        Lanes input[stretch], driven[stretch], curve[stretch];

        for (int start = 0; start < numSamples; start += stretch)
        {
            const int count = std::min (stretch, numSamples - start);

            int i = 0;
#if BRISVANE_LANES_SSE2
            // Two samples of both channels per register: (left i, right i, left i+1, right i+1).
            const Lanes gain = _mm_movelh_ps (lanes.driveGain.v, lanes.driveGain.v);
            const Lanes offset = _mm_movelh_ps (lanes.biasOffset.v, lanes.biasOffset.v);
            const Lanes offsetTanh = _mm_movelh_ps (lanes.biasTanh.v, lanes.biasTanh.v);
            const __m128 zero = _mm_setzero_ps();

            for (; i + 1 < count; i += 2)
            {
                const __m128 l = _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (leftIn + start + i)));
                const __m128 r2 = _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (rightIn + start + i)));
                const Lanes x = _mm_unpacklo_ps (l, r2);
                const Lanes r = gain * x + offset;
                const Lanes c = fastTanh (r) - offsetTanh - Lanes (0.02f) * vmax (r - Lanes (1.2f), Lanes (0.0f));
                input[i] = _mm_movelh_ps (x.v, zero);
                input[i + 1] = _mm_movehl_ps (zero, x.v);
                driven[i] = _mm_movelh_ps (r.v, zero);
                driven[i + 1] = _mm_movehl_ps (zero, r.v);
                curve[i] = _mm_movelh_ps (c.v, zero);
                curve[i + 1] = _mm_movehl_ps (zero, c.v);
            }
#endif
            for (; i < count; ++i)
            {
                const Lanes x = Lanes::of (leftIn[start + i], rightIn[start + i]);
                const Lanes r = lanes.driveGain * x + lanes.biasOffset;
                input[i] = x;
                driven[i] = r;
                curve[i] = fastTanh (r) - lanes.biasTanh - Lanes (0.02f) * vmax (r - Lanes (1.2f), Lanes (0.0f));
            }

            for (int j = 0; j < count; ++j)
            {
                const Lanes y = finishStep (lanes, input[j], driven[j], curve[j]);
                leftOut[start + j] = y.left();
                rightOut[start + j] = y.right();
            }
        }
    }
    else
    {
        stepEachSample<TubeStage> (lanes, leftIn, rightIn, leftOut, rightOut, numSamples,
                                   pairRedesign (left, right, lanes, &TubeStage::updateTone));
    }

    lanes.store (left, right);
}
