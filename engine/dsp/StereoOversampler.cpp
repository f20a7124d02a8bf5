#include "engine/dsp/StereoOversampler.h"

#include "engine/dsp/Lanes.h"

#include <juce_dsp/juce_dsp.h>

namespace
{
    using Chain = StereoOversampler::Chain;
    using DownMemory = StereoOversampler::DownMemory;

    /** Two consecutive oversampled samples of each channel: (l[i], l[i+1]) and (r[i], r[i+1]). */
    inline void storeTwo (Lanes first, Lanes second, float* l, float* r, int i) noexcept
    {
       #if BRISVANE_LANES_SSE2
        const __m128 interleaved = _mm_unpacklo_ps (first.v, second.v); // l0 l1 r0 r1
        _mm_storel_pi (reinterpret_cast<__m64*> (l + i), interleaved);
        _mm_storeh_pi (reinterpret_cast<__m64*> (r + i), interleaved);
       #else
        l[i] = first.left();
        l[i + 1] = second.left();
        r[i] = first.right();
        r[i + 1] = second.right();
       #endif
    }

    inline void loadTwo (const float* l, const float* r, int i, Lanes& first, Lanes& second) noexcept
    {
       #if BRISVANE_LANES_SSE2
        const Lanes both = loadTwoPairs (l, r, i); // l0 r0 l1 r1
        first = both;
        second = _mm_movehl_ps (both.v, both.v);
       #else
        first = Lanes::of (l[i], r[i]);
        second = Lanes::of (l[i + 1], r[i + 1]);
       #endif
    }

    /** A chain's coefficients and states for both channels. `Direct` and `Delayed` are its section
        counts when known at compile time, so the loops unroll and the states stay in registers;
        0 means "read them from the chain". */
    template <int Direct, int Delayed>
    struct AllpassPairs
    {
        static constexpr std::size_t capacity = (std::size_t) ((Direct + Delayed) > 0 ? Direct + Delayed : StereoOversampler::maximumStages);

        Lanes coefficient[capacity], state[capacity];
        int direct, total;

        explicit AllpassPairs (const Chain& chain) noexcept
            : direct (Direct > 0 ? Direct : chain.direct),
              total (Direct + Delayed > 0 ? Direct + Delayed : chain.direct + chain.delayed)
        {
            for (int k = 0; k < total; ++k)
            {
                coefficient[k] = Lanes (chain.coefficients[k]);
                state[k] = Lanes::of (chain.state[0][k], chain.state[1][k]);
            }
        }

        void storeStates (Chain& chain) const noexcept
        {
            for (int k = 0; k < total; ++k)
                state[k].storeTo (chain.state[0][k], chain.state[1][k]);
        }

        // First-order allpass sections in cascade, exactly as the framework's half-band stage runs them.
        Lanes runSections (Lanes x, int first, int end) noexcept
        {
            for (int k = first; k < end; ++k)
            {
                const Lanes y = coefficient[k] * x + state[k];
                state[k] = x - coefficient[k] * y;
                x = y;
            }

            return x;
        }

        Lanes runDirect (Lanes x) noexcept { return runSections (x, 0, direct); }
        Lanes runDelayed (Lanes x) noexcept { return runSections (x, direct, total); }
    };

    /** The down-sampling filter and its memory in lanes, for the duration of one call. */
    template <int Direct, int Delayed>
    struct DownLanes
    {
        AllpassPairs<Direct, Delayed> filters;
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

        /** One output sample from an even and an odd oversampled sample. */
        Lanes run (Lanes even, Lanes odd) noexcept
        {
            const Lanes direct = filters.runDirect (even);
            Lanes y = (held + direct) * Lanes (0.5f);
            held = filters.runDelayed (odd);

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
        AllpassPairs<UpDirect, UpDelayed> filters (chain);

        for (int i = 0; i < n; ++i)
        {
            const Lanes x = loadPair (inLeft, inRight, i);
            const Lanes even = filters.runDirect (x);
            const Lanes odd = filters.runDelayed (x);
            storeTwo (even, odd, upLeft, upRight, 2 * i);
        }

        filters.storeStates (chain);
    }

    template <int DownDirect, int DownDelayed>
    void downKernel (Chain& chain, DownMemory& memory, const float* upLeft, const float* upRight, float* outLeft,
                     float* outRight, int n) noexcept
    {
        DownLanes<DownDirect, DownDelayed> down (chain, memory);

        for (int i = 0; i < n; ++i)
        {
            Lanes even, odd;
            loadTwo (upLeft, upRight, 2 * i, even, odd);
            storePair (down.run (even, odd), outLeft, outRight, i);
        }

        down.store (chain, memory);
    }

    template <int UpDirect, int UpDelayed, int DownDirect, int DownDelayed>
    void upDownKernel (Chain& upChain, Chain& downChain, DownMemory& memory, const float* inLeft, const float* inRight,
                       float* outLeft, float* outRight, int n) noexcept
    {
        AllpassPairs<UpDirect, UpDelayed> upFilters (upChain);
        DownLanes<DownDirect, DownDelayed> down (downChain, memory);

        for (int i = 0; i < n; ++i)
        {
            const Lanes x = loadPair (inLeft, inRight, i);
            const Lanes even = upFilters.runDirect (x);
            const Lanes odd = upFilters.runDelayed (x);
            storePair (down.run (even, odd), outLeft, outRight, i);
        }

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
