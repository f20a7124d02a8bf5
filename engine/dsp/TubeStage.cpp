#include "engine/dsp/TubeStage.h"

#include <type_traits>

void TubeStage::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;

    const float coefficient = onePoleCoefficient (sampleRate, 30.0f);
    drive = { 0.0f, 0.0f, coefficient };
    bias = { 0.5f, 0.5f, coefficient };
    tone = { 0.5f, 0.5f, coefficient };
    mix = { 1.0f, 1.0f, coefficient };

    dcBlocker.coefficient = dcBlockerCoefficient (sampleRate);
    lowPass.setLowPass (sampleRate, 16000.0f, 0.6f);

    lastTone = -1.0f;
    updateTone (0.5f);

    refreshDrive (drive.current);
    refreshBias (bias.current);

    dcBlocker.lastInput = 0.0f;
    dcBlocker.lastOutput = 0.0f;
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
            reloadTone (l, r);
            cachedDrive = Lanes::of (l.cachedDrive, r.cachedDrive);
            driveGain = Lanes::of (l.driveGain, r.driveGain);
            makeUpTanh = Lanes::of (l.makeUpTanh, r.makeUpTanh);
            cachedBias = Lanes::of (l.cachedBias, r.cachedBias);
            biasOffset = Lanes::of (l.biasOffset, r.biasOffset);
            biasTanh = Lanes::of (l.biasTanh, r.biasTanh);
        }

        void reloadTone (const TubeStage& l, const TubeStage& r) noexcept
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
            l.glow = glow.left();
            r.glow = glow.right();
            l.peak = peak.left();
            r.peak = peak.right();
            l.cachedDrive = cachedDrive.left();
            r.cachedDrive = cachedDrive.right();
            l.driveGain = driveGain.left();
            r.driveGain = driveGain.right();
            l.makeUpTanh = makeUpTanh.left();
            r.makeUpTanh = makeUpTanh.right();
            l.cachedBias = cachedBias.left();
            r.cachedBias = cachedBias.right();
            l.biasOffset = biasOffset.left();
            r.biasOffset = biasOffset.right();
            l.biasTanh = biasTanh.left();
            r.biasTanh = biasTanh.right();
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
    const auto redesign = [&] (Lanes moved, Lanes t) {
        const int which = laneBits (moved);
        if ((which & 1) != 0)
            left.updateTone (t.left());
        if ((which & 2) != 0)
            right.updateTone (t.right());
        lanes.reloadTone (left, right);
    };

    const auto run = [&] (auto steady) {
        for (int i = 0; i < numSamples; ++i)
        {
            const Lanes y = step<decltype (steady)::value> (lanes, Lanes::of (leftIn[i], rightIn[i]), redesign);
            leftOut[i] = y.left();
            rightOut[i] = y.right();
        }
    };

    if (left.isSteady() && right.isSteady())
        run (std::true_type {});
    else
        run (std::false_type {});

    lanes.store (left, right);
}
