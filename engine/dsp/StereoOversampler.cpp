#include "engine/dsp/StereoOversampler.h"

#include "engine/dsp/Lanes.h"

#include <juce_dsp/juce_dsp.h>

namespace
{
    using Chain = StereoOversampler::Chain;
    using DownMemory = StereoOversampler::DownMemory;

    /** A chain's two branches for both channels in one register each: section k of the direct
        branch in lanes 0 and 1 (left, right) beside section k of the delayed branch in lanes 2 and
        3. The direct branch has as many sections as the delayed one or one more; that last one runs
        on its own. `Direct` and `Delayed` are the section counts when known at compile time, so the
        loops unroll and the states stay in registers; 0 means "read them from the chain". */
    template <int Direct, int Delayed>
    struct AllpassBranches
    {
        static constexpr std::size_t capacity = (std::size_t) (Direct > 0 ? Direct : StereoOversampler::maximumStages);

        Lanes coefficient[capacity], state[capacity];
        int direct, delayed;

        explicit AllpassBranches (const Chain& chain) noexcept
            : direct (Direct > 0 ? Direct : chain.direct),
              delayed (Direct > 0 ? Delayed : chain.delayed)
        {
            jassert (direct == delayed || direct == delayed + 1);

            for (int k = 0; k < direct; ++k)
            {
                const int d = direct + k; // the delayed branch's section beside it, if any
                const bool paired = k < delayed;
                coefficient[k] = joinTwoPairs (Lanes (chain.coefficients[k]), Lanes (paired ? chain.coefficients[d] : 0.0f));
                state[k] = joinTwoPairs (Lanes::of (chain.state[0][k], chain.state[1][k]),
                                         paired ? Lanes::of (chain.state[0][d], chain.state[1][d]) : Lanes (0.0f));
            }
        }

        void storeStates (Chain& chain) const noexcept
        {
            for (int k = 0; k < direct; ++k)
            {
                state[k].storeTo (chain.state[0][k], chain.state[1][k]);

                if (k < delayed)
                    secondPairOf (state[k]).storeTo (chain.state[0][direct + k], chain.state[1][direct + k]);
            }
        }

        /** The direct branch on lanes 0 and 1 of `x` and the delayed branch on lanes 2 and 3, through
            first-order allpass sections in cascade, exactly as the framework's half-band stage runs
            them; the results in the same lanes. */
        Lanes run (Lanes x) noexcept
        {
            for (int k = 0; k < delayed; ++k)
                x = runSection (k, x);

            if (direct == delayed)
                return x;

            return firstPairWithSecondPair (runSection (delayed, x), x);
        }

        BRISVANE_ALWAYS_INLINE Lanes runSection (int k, Lanes x) noexcept
        {
            const Lanes y = coefficient[k] * x + state[k];
            state[k] = x - coefficient[k] * y;
            return y;
        }
    };

    /** The down-sampling filter and its memory in lanes, for the duration of one call. */
    template <int Direct, int Delayed>
    struct DownLanes
    {
        AllpassBranches<Direct, Delayed> filters;
        const bool fractionOn;
        const Lanes alpha;
        Lanes held, previousInput, previousOutput;

        DownLanes (const Chain& chain, const DownMemory& memory) noexcept
            : filters (chain),
              fractionOn (memory.fractionOn),
              alpha (memory.fractionAlpha),
              held (Lanes::of (memory.held[0], memory.held[1])),
              previousInput (Lanes::of (memory.fractionInput[0], memory.fractionInput[1])),
              previousOutput (Lanes::of (memory.fractionOutput[0], memory.fractionOutput[1]))
        {
        }

        /** One output sample from two oversampled samples, the even one in lanes 0 and 1 and the odd
            one in lanes 2 and 3. */
        Lanes run (Lanes evenAndOdd) noexcept
        {
            const Lanes branches = filters.run (evenAndOdd);
            Lanes y = firstPairOf ((held + branches) * Lanes (0.5f));
            held = secondPairOf (branches);

            if (fractionOn)
            {
                // First-order Thiran allpass with the delay line's history of one sample.
                const Lanes delayed = previousInput + alpha * (y - previousOutput);
                previousInput = y;
                previousOutput = delayed;
                y = delayed;
            }

            return y;
        }

        void store (Chain& chain, DownMemory& memory) const noexcept
        {
            filters.storeStates (chain);
            held.storeTo (memory.held[0], memory.held[1]);
            previousInput.storeTo (memory.fractionInput[0], memory.fractionInput[1]);
            previousOutput.storeTo (memory.fractionOutput[0], memory.fractionOutput[1]);
        }
    };

    /** Up-sampling: both branches take the input sample; the direct one gives the even oversampled
        sample and the delayed one the odd, in the lanes where AllpassBranches leaves them. */
    template <int Direct, int Delayed>
    BRISVANE_ALWAYS_INLINE Lanes upSample (AllpassBranches<Direct, Delayed>& filters, Lanes x) noexcept
    {
        return filters.run (joinTwoPairs (x, x));
    }

    /** The framework snaps the half-band states to zero after every call, below 1e-8 in magnitude. */
    void snapStates (Chain& chain) noexcept
    {
        for (auto& channel : chain.state)
            for (int k = 0; k < chain.direct + chain.delayed; ++k)
                if (! (channel[k] < -1.0e-8f || channel[k] > 1.0e-8f))
                    channel[k] = 0.0f;
    }

    void copyDesign (Chain& chain, const juce::dsp::FilterDesign<float>::IIRPolyphaseAllpassStructure& structure)
    {
        juce::Array<float> all;

        for (int i = 0; i < structure.directPath.size(); ++i)
            all.add (structure.directPath.getObjectPointer (i)->coefficients[0]);

        // The delayed path's first section is the pure delay, realised by the polyphase split itself.
        for (int i = 1; i < structure.delayedPath.size(); ++i)
            all.add (structure.delayedPath.getObjectPointer (i)->coefficients[0]);

        jassert (all.size() <= StereoOversampler::maximumStages);
        const int count = std::min (all.size(), StereoOversampler::maximumStages);

        chain.delayed = count / 2;
        chain.direct = count - chain.delayed;

        for (int k = 0; k < count; ++k)
            chain.coefficients[k] = all[k];
    }

    template <int UpDirect, int UpDelayed>
    void upKernel (Chain& chain, const float* inLeft, const float* inRight, float* upLeft, float* upRight, int n) noexcept
    {
        AllpassBranches<UpDirect, UpDelayed> filters (chain);

        for (int i = 0; i < n; ++i)
            storeTwoPairs (upSample (filters, loadPair (inLeft, inRight, i)), upLeft, upRight, 2 * i);

        filters.storeStates (chain);
    }

    template <int DownDirect, int DownDelayed>
    void downKernel (Chain& chain, DownMemory& memory, const float* upLeft, const float* upRight, float* outLeft,
                     float* outRight, int n) noexcept
    {
        DownLanes<DownDirect, DownDelayed> down (chain, memory);

        for (int i = 0; i < n; ++i)
            storePair (down.run (loadTwoPairs (upLeft, upRight, 2 * i)), outLeft, outRight, i);

        down.store (chain, memory);
    }

    template <int UpDirect, int UpDelayed, int DownDirect, int DownDelayed>
    void upDownKernel (Chain& upChain, Chain& downChain, DownMemory& memory, const float* inLeft, const float* inRight,
                       float* outLeft, float* outRight, int n) noexcept
    {
        AllpassBranches<UpDirect, UpDelayed> upFilters (upChain);
        DownLanes<DownDirect, DownDelayed> down (downChain, memory);

        for (int i = 0; i < n; ++i)
            storePair (down.run (upSample (upFilters, loadPair (inLeft, inRight, i))), outLeft, outRight, i);

        upFilters.storeStates (upChain);
        down.store (downChain, memory);
    }

    // The framework's design for this quality: 4 + 3 sections up, 3 + 3 down. Other lengths still
    // work, through the loops that read the length at run time.
    constexpr int upDirectStages = 4, upDelayedStages = 3, downDirectStages = 3, downDelayedStages = 3;

    bool isExpectedUp (const Chain& up) noexcept
    {
        return up.direct == upDirectStages && up.delayed == upDelayedStages;
    }

    bool isExpectedDown (const Chain& down) noexcept
    {
        return down.direct == downDirectStages && down.delayed == downDelayedStages;
    }
} // namespace

void StereoOversampler::prepare (int maximumBlockSize)
{
    using Design = juce::dsp::FilterDesign<float>;
    using Oversampling = juce::dsp::Oversampling<float>;

    // The same transition widths and stop-band levels the framework picks for one 2x stage at
    // maximum quality.
    copyDesign (up, Design::designIIRLowpassHalfBandPolyphaseAllpassMethod (0.10f * 0.5f, -90.0f));
    copyDesign (down, Design::designIIRLowpassHalfBandPolyphaseAllpassMethod (0.12f * 0.5f, -75.0f));

    // Integer latency: the framework tops the filters' delay up to a whole number of samples with
    // a Thiran allpass, choosing the fraction as below.
    const Oversampling uncompensated (2, 1, Oversampling::filterHalfBandPolyphaseIIR, true, false);
    const float filterLatency = uncompensated.getLatencyInSamples();
    float fraction = 1.0f - (filterLatency - std::floor (filterLatency));

    if (fraction == 1.0f)
        fraction = 0.0f;
    else if (fraction < 0.618f)
        fraction += 1.0f;

    latency = filterLatency + fraction;
    downMemory.fractionOn = fraction > 0.0f;

    float delayFraction = fraction - std::floor (fraction);
    const int delayWhole = (int) std::floor (fraction);

    if (delayFraction < 0.618f && delayWhole >= 1)
        delayFraction += 1.0f;

    downMemory.fractionAlpha = (1.0f - delayFraction) / (1.0f + delayFraction);

    if (upBuffer.getNumChannels() != 2 || upBuffer.getNumSamples() != 2 * maximumBlockSize)
        upBuffer.setSize (2, 2 * maximumBlockSize);

    reset();
}

void StereoOversampler::reset() noexcept
{
    for (auto* chain : { &up, &down })
        for (auto& channel : chain->state)
            std::fill (std::begin (channel), std::end (channel), 0.0f);

    for (auto* memory : { downMemory.held, downMemory.fractionInput, downMemory.fractionOutput })
        std::fill (memory, memory + 2, 0.0f);

    upBuffer.clear();
}

void StereoOversampler::processUp (const float* left, const float* right, int n) noexcept
{
    if (isExpectedUp (up))
        upKernel<upDirectStages, upDelayedStages> (up, left, right, upLeft(), upRight(), n);
    else
        upKernel<0, 0> (up, left, right, upLeft(), upRight(), n);

    snapStates (up);
}

void StereoOversampler::processDown (float* left, float* right, int n) noexcept
{
    if (isExpectedDown (down))
        downKernel<downDirectStages, downDelayedStages> (down, downMemory, upLeft(), upRight(), left, right, n);
    else
        downKernel<0, 0> (down, downMemory, upLeft(), upRight(), left, right, n);

    snapStates (down);
}

void StereoOversampler::processUpDown (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                                       int n) noexcept
{
    if (isExpectedUp (up) && isExpectedDown (down))
        upDownKernel<upDirectStages, upDelayedStages, downDirectStages, downDelayedStages> (
            up, down, downMemory, inLeft, inRight, outLeft, outRight, n);
    else
        upDownKernel<0, 0, 0, 0> (up, down, downMemory, inLeft, inRight, outLeft, outRight, n);

    snapStates (up);
    snapStates (down);
}
