#include "BrisvaneProcessor.h"

#include "ParameterText.h"
#include "StateBlob.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
 #include <immintrin.h>
 #define BRISVANE_SIDE_BY_SIDE 1
#else
 #define BRISVANE_SIDE_BY_SIDE 0
#endif

namespace
{
    using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

    void addFloatParameter (Layout& layout, const char* id, const char* name, juce::NormalisableRange<float> range,
                            float defaultValue, std::function<juce::String (float, int)> valueToText)
    {
        layout.add (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { id, 1 }, name, range, defaultValue,
            juce::AudioParameterFloatAttributes().withStringFromValueFunction (std::move (valueToText))));
    }

    void addToggleParameter (Layout& layout, const char* id, const char* name, bool defaultValue,
                             const juce::String& onText, const juce::String& offText)
    {
        auto toggleText = [onText, offText] (bool value, int) { return value ? onText : offText; };

        layout.add (std::make_unique<juce::AudioParameterBool> (
            juce::ParameterID { id, 1 }, name, defaultValue,
            juce::AudioParameterBoolAttributes().withStringFromValueFunction (std::move (toggleText))));
    }

    template <typename ParameterType>
    ParameterType* findParameter (juce::AudioProcessorValueTreeState& tree, const char* id)
    {
        return dynamic_cast<ParameterType*> (tree.getParameter (id));
    }

    /** A value the state carried that is not a finite number is dropped, so the parameter returns to
        its default instead of holding NaN or infinity. */
    void dropNonFiniteParameterValues (juce::ValueTree& tree)
    {
        for (auto child : tree)
        {
            if (! child.hasType ("PARAM") || ! child.hasProperty ("value"))
                continue;

            if (! std::isfinite ((double) child.getProperty ("value")))
                child.removeProperty ("value", nullptr);
        }
    }
} // namespace

//==============================================================================
BrisvaneProcessor::BrisvaneProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "BRISVANE", createParameterLayout())
{
    bypassParam = findParameter<juce::AudioParameterBool> (apvts, ParamIds::bypass);
    modeParam = findParameter<juce::AudioParameterChoice> (apvts, ParamIds::mode);
    phoneCheckParam = findParameter<juce::AudioParameterBool> (apvts, ParamIds::phoneCheck);
    ceilingParam = findParameter<juce::AudioParameterBool> (apvts, ParamIds::ceilingOn);

    brightnessValue = apvts.getRawParameterValue (ParamIds::brightness);
    warmthValue = apvts.getRawParameterValue (ParamIds::warmth);
    tubeDriveValue = apvts.getRawParameterValue (ParamIds::tubeDrive);
    tubeBiasValue = apvts.getRawParameterValue (ParamIds::tubeBias);
    tubeToneValue = apvts.getRawParameterValue (ParamIds::tubeTone);
    tubeMixValue = apvts.getRawParameterValue (ParamIds::tubeMix);
    depthValue = apvts.getRawParameterValue (ParamIds::depth);
    phoneTranslateValue = apvts.getRawParameterValue (ParamIds::phoneTranslate);
    mixValue = apvts.getRawParameterValue (ParamIds::mix);
    outputGainValue = apvts.getRawParameterValue (ParamIds::outputGain);

    auto realDefault = [this] (const char* id)
    {
        auto* parameter = apvts.getParameter (id);
        return parameter->convertFrom0to1 (parameter->getDefaultValue());
    };

    defaults.brightness = realDefault (ParamIds::brightness);
    defaults.warmth = realDefault (ParamIds::warmth);
    defaults.tubeDrive = realDefault (ParamIds::tubeDrive);
    defaults.tubeBias = realDefault (ParamIds::tubeBias);
    defaults.tubeTone = realDefault (ParamIds::tubeTone);
    defaults.tubeMix = realDefault (ParamIds::tubeMix);
    defaults.depth = realDefault (ParamIds::depth);
    defaults.phoneTranslate = realDefault (ParamIds::phoneTranslate);
    defaults.mix = realDefault (ParamIds::mix);
    defaults.outputGainDb = realDefault (ParamIds::outputGain);
    auto switchDefault = [] (const juce::AudioProcessorParameter* parameter) { return parameter->getDefaultValue() >= 0.5f; };
    defaults.bypass = switchDefault (bypassParam);
    defaults.phoneCheck = switchDefault (phoneCheckParam);
    defaults.ceiling = switchDefault (ceilingParam);
    defaults.modeIndex = juce::roundToInt (realDefault (ParamIds::mode));
}

BrisvaneProcessor::~BrisvaneProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout BrisvaneProcessor::createParameterLayout()
{
    using namespace ParamIds;
    using ParameterText::percentText;

    Layout layout;
    const juce::NormalisableRange<float> unit { 0.0f, 1.0f, 0.0f, 1.0f };

    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { mode, 1 }, "Mode",
                                                              juce::StringArray { "Air", "Tube + Air" }, 0));
    addFloatParameter (layout, brightness, "Brightness", unit, 0.35f, percentText);
    addFloatParameter (layout, warmth, "Warmth", unit, 0.25f, percentText);
    addFloatParameter (layout, tubeDrive, "Tube Drive", unit, 0.30f, percentText);
    addFloatParameter (layout, tubeBias, "Tube Bias", unit, 0.55f, percentText);
    addFloatParameter (layout, tubeTone, "Tube Tone", unit, 0.50f, percentText);
    addFloatParameter (layout, tubeMix, "Tube Mix", unit, 1.00f, percentText);
    addFloatParameter (layout, depth, "Depth", unit, 0.35f, percentText);
    addFloatParameter (layout, phoneTranslate, "Phone Translate", unit, 0.00f, percentText);
    addToggleParameter (layout, phoneCheck, "Phone Check", false, "Listening", "Off");
    addFloatParameter (layout, mix, "Mix", unit, 1.00f, percentText);
    addFloatParameter (layout, outputGain, "Output",
                       { ParameterText::outputGainMinimum, ParameterText::outputGainMaximum, 0.1f, 1.0f }, 0.0f,
                       ParameterText::decibelText);
    addToggleParameter (layout, ceilingOn, "Ceiling", true, "-0.3 dB", "Off");
    addToggleParameter (layout, bypass, "Bypass", false, "On", "Off");

    return layout;
}

//==============================================================================
namespace
{
    constexpr int numWorkChannels = 2;

    float finiteOr (float value, float fallback) noexcept
    {
        return std::isfinite (value) ? value : fallback;
    }

    float unitValue (const std::atomic<float>* value, float fallback) noexcept
    {
        return juce::jlimit (0.0f, 1.0f, finiteOr (value->load (std::memory_order_relaxed), fallback));
    }

    bool switchValue (const juce::AudioProcessorParameter* parameter, bool fallback) noexcept
    {
        const auto stored = parameter->getValue();
        return std::isfinite (stored) ? stored >= 0.5f : fallback;
    }

    /** Replaces NaN and infinity by silence, in place, and returns the largest remaining magnitude.
        One bad sample would otherwise ring on in every recursive filter until the next preparation. */
    float sanitiseAndMeasure (float* samples, int numSamples) noexcept
    {
        float peak = 0.0f;

        for (int i = 0; i < numSamples; ++i)
        {
            // Exponent all ones is NaN or infinity; tested on the bits so the loop vectorises.
            std::uint32_t bits;
            std::memcpy (&bits, samples + i, sizeof (bits));
            const float clean = (bits & 0x7f800000u) == 0x7f800000u ? 0.0f : samples[i];
            samples[i] = clean;
            peak = std::max (peak, std::abs (clean));
        }

        return peak;
    }

    float peakOf (const float* samples, int numSamples) noexcept
    {
        float peak = 0.0f;

        for (int i = 0; i < numSamples; ++i)
            peak = std::max (peak, std::abs (samples[i]));

        return peak;
    }

} // namespace

//==============================================================================
namespace
{
    /** A left/right pair of samples or filter states, processed with one instruction per operation
        where the processor has 128-bit vectors; plain floats elsewhere. Each lane does exactly the
        arithmetic a single-channel loop would, in the same order, so the results are identical. */
   #if BRISVANE_SIDE_BY_SIDE
    struct Pair
    {
        __m128 v;
    };

    inline Pair operator+ (Pair a, Pair b) noexcept { return { _mm_add_ps (a.v, b.v) }; }
    inline Pair operator- (Pair a, Pair b) noexcept { return { _mm_sub_ps (a.v, b.v) }; }
    inline Pair operator* (Pair a, Pair b) noexcept { return { _mm_mul_ps (a.v, b.v) }; }
    inline Pair splat (float x) noexcept { return { _mm_set1_ps (x) }; }
    inline Pair pairOf (float l, float r) noexcept { return { _mm_setr_ps (l, r, 0.0f, 0.0f) }; }
    inline float leftOf (Pair p) noexcept { return _mm_cvtss_f32 (p.v); }
    inline float rightOf (Pair p) noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (p.v, p.v, _MM_SHUFFLE (1, 1, 1, 1))); }

    inline Pair load (const float* l, const float* r, int i) noexcept
    {
        return { _mm_unpacklo_ps (_mm_load_ss (l + i), _mm_load_ss (r + i)) };
    }

    inline void store (Pair p, float* l, float* r, int i) noexcept
    {
        _mm_store_ss (l + i, p.v);
        _mm_store_ss (r + i, _mm_shuffle_ps (p.v, p.v, _MM_SHUFFLE (1, 1, 1, 1)));
    }

    /** Two consecutive oversampled samples of each channel: (l[i], l[i+1]) and (r[i], r[i+1]). */
    inline void storeTwo (Pair first, Pair second, float* l, float* r, int i) noexcept
    {
        const __m128 interleaved = _mm_unpacklo_ps (first.v, second.v); // l0 l1 r0 r1
        _mm_storel_pi (reinterpret_cast<__m64*> (l + i), interleaved);
        _mm_storeh_pi (reinterpret_cast<__m64*> (r + i), interleaved);
    }

    inline void loadTwo (const float* l, const float* r, int i, Pair& first, Pair& second) noexcept
    {
        const __m128 lefts = _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (l + i)));  // l0 l1
        const __m128 rights = _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (r + i))); // r0 r1
        const __m128 both = _mm_unpacklo_ps (lefts, rights);                                          // l0 r0 l1 r1
        first.v = both;
        second.v = _mm_movehl_ps (both, both);
    }
   #else
    struct Pair
    {
        float l, r;
    };

    inline Pair operator+ (Pair a, Pair b) noexcept { return { a.l + b.l, a.r + b.r }; }
    inline Pair operator- (Pair a, Pair b) noexcept { return { a.l - b.l, a.r - b.r }; }
    inline Pair operator* (Pair a, Pair b) noexcept { return { a.l * b.l, a.r * b.r }; }
    inline Pair splat (float x) noexcept { return { x, x }; }
    inline Pair pairOf (float l, float r) noexcept { return { l, r }; }
    inline float leftOf (Pair p) noexcept { return p.l; }
    inline float rightOf (Pair p) noexcept { return p.r; }
    inline Pair load (const float* l, const float* r, int i) noexcept { return { l[i], r[i] }; }
    inline void store (Pair p, float* l, float* r, int i) noexcept { l[i] = p.l; r[i] = p.r; }

    inline void storeTwo (Pair first, Pair second, float* l, float* r, int i) noexcept
    {
        l[i] = first.l;
        l[i + 1] = second.l;
        r[i] = first.r;
        r[i + 1] = second.r;
    }

    inline void loadTwo (const float* l, const float* r, int i, Pair& first, Pair& second) noexcept
    {
        first = { l[i], r[i] };
        second = { l[i + 1], r[i + 1] };
    }
   #endif

    using Chain = BrisvaneProcessor::StereoOversampler::Chain;

    /** A chain's coefficients and states as pairs. `Stages` is the chain's length when known at
        compile time, so the loops unroll and the states stay in registers; 0 means "read it". */
    template <int Direct, int Delayed>
    struct AllpassPairs
    {
        static constexpr std::size_t capacity = (std::size_t) ((Direct + Delayed) > 0 ? Direct + Delayed : BrisvaneProcessor::StereoOversampler::maximumStages);

        Pair coefficient[capacity], state[capacity];
        int direct, total;

        explicit AllpassPairs (const Chain& chain) noexcept
            : direct (Direct > 0 ? Direct : chain.direct),
              total (Direct + Delayed > 0 ? Direct + Delayed : chain.direct + chain.delayed)
        {
            for (int k = 0; k < total; ++k)
            {
                coefficient[k] = splat (chain.coefficients[k]);
                state[k] = pairOf (chain.state[0][k], chain.state[1][k]);
            }
        }

        void storeStates (Chain& chain) const noexcept
        {
            for (int k = 0; k < total; ++k)
            {
                chain.state[0][k] = leftOf (state[k]);
                chain.state[1][k] = rightOf (state[k]);
            }
        }

        // First-order allpass sections in cascade, exactly as the framework's half-band stage runs them.
        Pair runDirect (Pair x) noexcept
        {
            for (int k = 0; k < direct; ++k)
            {
                const Pair y = coefficient[k] * x + state[k];
                state[k] = x - coefficient[k] * y;
                x = y;
            }

            return x;
        }

        Pair runDelayed (Pair x) noexcept
        {
            for (int k = direct; k < total; ++k)
            {
                const Pair y = coefficient[k] * x + state[k];
                state[k] = x - coefficient[k] * y;
                x = y;
            }

            return x;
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

        jassert (all.size() <= BrisvaneProcessor::StereoOversampler::maximumStages);
        const int count = std::min (all.size(), BrisvaneProcessor::StereoOversampler::maximumStages);

        chain.delayed = count / 2;
        chain.direct = count - chain.delayed;

        for (int k = 0; k < count; ++k)
            chain.coefficients[k] = all[k];
    }

    struct FractionalDelay
    {
        bool on;
        float alpha;
        float* input;
        float* output;

        // First-order Thiran allpass with the delay line's history of one sample.
        Pair run (Pair x, Pair& previousInput, Pair& previousOutput) const noexcept
        {
            const Pair y = previousInput + splat (alpha) * (x - previousOutput);
            previousInput = x;
            previousOutput = y;
            return y;
        }
    };

    template <int UpDirect, int UpDelayed>
    void upKernel (Chain& chain, const float* inLeft, const float* inRight, float* upLeft, float* upRight, int n) noexcept
    {
        AllpassPairs<UpDirect, UpDelayed> filters (chain);

        for (int i = 0; i < n; ++i)
        {
            const Pair x = load (inLeft, inRight, i);
            const Pair even = filters.runDirect (x);
            const Pair odd = filters.runDelayed (x);
            storeTwo (even, odd, upLeft, upRight, 2 * i);
        }

        filters.storeStates (chain);
    }

    template <int DownDirect, int DownDelayed>
    void downKernel (Chain& chain, float (&delay)[2], const FractionalDelay& fraction, const float* upLeft,
                     const float* upRight, float* outLeft, float* outRight, int n) noexcept
    {
        AllpassPairs<DownDirect, DownDelayed> filters (chain);
        Pair held = pairOf (delay[0], delay[1]);
        Pair previousInput = pairOf (fraction.input[0], fraction.input[1]);
        Pair previousOutput = pairOf (fraction.output[0], fraction.output[1]);
        const Pair half = splat (0.5f);

        for (int i = 0; i < n; ++i)
        {
            Pair even, odd;
            loadTwo (upLeft, upRight, 2 * i, even, odd);
            const Pair direct = filters.runDirect (even);
            Pair y = (held + direct) * half;
            held = filters.runDelayed (odd);

            if (fraction.on)
                y = fraction.run (y, previousInput, previousOutput);

            store (y, outLeft, outRight, i);
        }

        filters.storeStates (chain);
        delay[0] = leftOf (held);
        delay[1] = rightOf (held);
        fraction.input[0] = leftOf (previousInput);
        fraction.input[1] = rightOf (previousInput);
        fraction.output[0] = leftOf (previousOutput);
        fraction.output[1] = rightOf (previousOutput);
    }

    template <int UpDirect, int UpDelayed, int DownDirect, int DownDelayed>
    void upDownKernel (Chain& upChain, Chain& downChain, float (&delay)[2], const FractionalDelay& fraction,
                       const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n) noexcept
    {
        AllpassPairs<UpDirect, UpDelayed> upFilters (upChain);
        AllpassPairs<DownDirect, DownDelayed> downFilters (downChain);
        Pair held = pairOf (delay[0], delay[1]);
        Pair previousInput = pairOf (fraction.input[0], fraction.input[1]);
        Pair previousOutput = pairOf (fraction.output[0], fraction.output[1]);
        const Pair half = splat (0.5f);

        for (int i = 0; i < n; ++i)
        {
            const Pair x = load (inLeft, inRight, i);
            const Pair even = upFilters.runDirect (x);
            const Pair odd = upFilters.runDelayed (x);
            const Pair direct = downFilters.runDirect (even);
            Pair y = (held + direct) * half;
            held = downFilters.runDelayed (odd);

            if (fraction.on)
                y = fraction.run (y, previousInput, previousOutput);

            store (y, outLeft, outRight, i);
        }

        upFilters.storeStates (upChain);
        downFilters.storeStates (downChain);
        delay[0] = leftOf (held);
        delay[1] = rightOf (held);
        fraction.input[0] = leftOf (previousInput);
        fraction.input[1] = rightOf (previousInput);
        fraction.output[0] = leftOf (previousOutput);
        fraction.output[1] = rightOf (previousOutput);
    }

    // The framework's design for this quality: 4 + 3 sections up, 3 + 3 down. Other lengths still
    // work, through the loops that read the length at run time.
    constexpr int upDirectStages = 4, upDelayedStages = 3, downDirectStages = 3, downDelayedStages = 3;

    bool isExpectedShape (const Chain& up, const Chain& down) noexcept
    {
        return up.direct == upDirectStages && up.delayed == upDelayedStages && down.direct == downDirectStages
               && down.delayed == downDelayedStages;
    }
} // namespace

//==============================================================================
// The stages for a channel pair, side by side. Each kernel runs the same per-sample steps as the
// stage's own processSample on both channels at once, with every state in a register for the whole
// slice; parameter glides and filter redesigns go through the stages' own functions. The only
// arithmetic that differs is tanh in the valve curve, evaluated to within a couple of float ulps.
#if BRISVANE_SIDE_BY_SIDE
namespace
{
    using Mask = __m128;

    inline Pair absOf (Pair p) noexcept { return { _mm_andnot_ps (_mm_set1_ps (-0.0f), p.v) }; }
    inline Pair maxOf (Pair a, Pair b) noexcept { return { _mm_max_ps (a.v, b.v) }; }
    inline Pair minOf (Pair a, Pair b) noexcept { return { _mm_min_ps (a.v, b.v) }; }
    inline Pair operator/ (Pair a, Pair b) noexcept { return { _mm_div_ps (a.v, b.v) }; }
    inline Pair select (Mask m, Pair a, Pair b) noexcept { return { _mm_or_ps (_mm_and_ps (m, a.v), _mm_andnot_ps (m, b.v)) }; }
    inline Pair clampOf (Pair x, float lo, float hi) noexcept { return minOf (maxOf (x, splat (lo)), splat (hi)); }

    /** Any of the two lanes set. */
    inline bool anyOf (Mask m) noexcept { return (_mm_movemask_ps (m) & 3) != 0; }

    inline Pair flushTiny (Pair v) noexcept
    {
        // NaN is kept, as in the scalar version: only a magnitude proven small becomes 0.
        return { _mm_and_ps (_mm_cmpnlt_ps (absOf (v).v, _mm_set1_ps (tinyStateThreshold)), v.v) };
    }

    inline Pair softClipOf (Pair x) noexcept
    {
        x = clampOf (x, -3.0f, 3.0f);
        const Pair xSquared = x * x;
        return clampOf (x * (splat (27.0f) + xSquared) / (splat (27.0f) + splat (9.0f) * xSquared), -1.0f, 1.0f);
    }

    /** e^x for x in [0, 20], to about one ulp: Cody-Waite reduction by ln 2 and a degree-7 polynomial. */
    inline Pair expOfSmallPositive (Pair x) noexcept
    {
        const __m128i n = _mm_cvttps_epi32 (_mm_add_ps (_mm_mul_ps (x.v, _mm_set1_ps (1.44269504088896341f)), _mm_set1_ps (0.5f)));
        const Pair nf { _mm_cvtepi32_ps (n) };
        const Pair g = x - nf * splat (0.693359375f) - nf * splat (-2.12194440e-4f);
        Pair y = splat (1.9875691500e-4f);
        y = y * g + splat (1.3981999507e-3f);
        y = y * g + splat (8.3334519073e-3f);
        y = y * g + splat (4.1665795894e-2f);
        y = y * g + splat (1.6666665459e-1f);
        y = y * g + splat (5.0000001201e-1f);
        y = y * (g * g) + g + splat (1.0f);
        const Pair scale { _mm_castsi128_ps (_mm_slli_epi32 (_mm_add_epi32 (n, _mm_set1_epi32 (127)), 23)) };
        return y * scale;
    }

    /** tanh to within a couple of float ulps: an odd polynomial near 0, 1 - 2 / (e^2|x| + 1) beyond. */
    inline Pair tanhOf (Pair x) noexcept
    {
        const Pair magnitude = absOf (x);
        const Pair z = x * x;
        Pair near = splat (-5.70498872745e-3f);
        near = near * z + splat (2.06390887954e-2f);
        near = near * z - splat (5.37397155531e-2f);
        near = near * z + splat (1.33314422036e-1f);
        near = near * z - splat (3.33332819422e-1f);
        near = near * z * x + x;

        // Beyond 9 the float result is 1.
        const Pair e = expOfSmallPositive (splat (2.0f) * minOf (magnitude, splat (9.0f)));
        const Pair far = splat (1.0f) - splat (2.0f) / (e + splat (1.0f));
        const Pair signedFar { _mm_or_ps (far.v, _mm_and_ps (x.v, _mm_set1_ps (-0.0f))) };

        return select (_mm_cmplt_ps (magnitude.v, _mm_set1_ps (0.625f)), near, signedFar);
    }

    struct BiquadPair
    {
        Pair b0, b1, b2, a1, a2, z1, z2;

        BiquadPair (const Biquad& l, const Biquad& r) noexcept
            : b0 (pairOf (l.b0, r.b0)), b1 (pairOf (l.b1, r.b1)), b2 (pairOf (l.b2, r.b2)), a1 (pairOf (l.a1, r.a1)),
              a2 (pairOf (l.a2, r.a2)), z1 (pairOf (l.z1, r.z1)), z2 (pairOf (l.z2, r.z2))
        {
        }

        void takeCoefficients (const Biquad& l, const Biquad& r) noexcept
        {
            b0 = pairOf (l.b0, r.b0);
            b1 = pairOf (l.b1, r.b1);
            b2 = pairOf (l.b2, r.b2);
            a1 = pairOf (l.a1, r.a1);
            a2 = pairOf (l.a2, r.a2);
        }

        void storeState (Biquad& l, Biquad& r) const noexcept
        {
            l.z1 = leftOf (z1);
            r.z1 = rightOf (z1);
            l.z2 = leftOf (z2);
            r.z2 = rightOf (z2);
        }

        Pair process (Pair x) noexcept
        {
            const Pair y = b0 * x + z1;
            const Pair nextZ1 = b1 * x - a1 * y + z2;
            const Pair nextZ2 = b2 * x - a2 * y;
            z1 = flushTiny (nextZ1);
            z2 = flushTiny (nextZ2);
            return y;
        }
    };

    struct SmootherPair
    {
        Pair current, target, coefficient;

        SmootherPair (const OnePoleSmoother& l, const OnePoleSmoother& r) noexcept
            : current (pairOf (l.current, r.current)), target (pairOf (l.target, r.target)),
              coefficient (pairOf (l.coefficient, r.coefficient))
        {
        }

        /** A steady smoother's step changes nothing (see isSteady), so it is left out. */
        template <bool Steady>
        Pair step() noexcept
        {
            if constexpr (! Steady)
                current = (current - target) * coefficient + target;

            return current;
        }

        void store (OnePoleSmoother& l, OnePoleSmoother& r) const noexcept
        {
            l.current = leftOf (current);
            r.current = rightOf (current);
        }
    };

    struct DcBlockerPair
    {
        Pair coefficient, lastInput, lastOutput;

        DcBlockerPair (const DcBlocker& l, const DcBlocker& r) noexcept
            : coefficient (pairOf (l.coefficient, r.coefficient)), lastInput (pairOf (l.lastInput, r.lastInput)),
              lastOutput (pairOf (l.lastOutput, r.lastOutput))
        {
        }

        Pair step (Pair x) noexcept
        {
            const Pair y = lastOutput * coefficient + (x - lastInput);
            lastInput = x;
            lastOutput = flushTiny (y);
            return y;
        }

        void store (DcBlocker& l, DcBlocker& r) const noexcept
        {
            l.lastInput = leftOf (lastInput);
            r.lastInput = rightOf (lastInput);
            l.lastOutput = leftOf (lastOutput);
            r.lastOutput = rightOf (lastOutput);
        }
    };

    /** True where |value - last| exceeds the threshold: the stages' redesign test. */
    inline Mask movedBeyond (Pair value, Pair last, float threshold) noexcept
    {
        return _mm_cmpgt_ps (absOf (value - last).v, _mm_set1_ps (threshold));
    }

    template <bool Steady>
    void runAirPairKernel (AirStage& l, AirStage& r, float* left, float* right, int n) noexcept
    {
        SmootherPair brightness (l.brightness, r.brightness), warmth (l.warmth, r.warmth);
        Pair lastBrightness = pairOf (l.lastBrightness, r.lastBrightness), lastWarmth = pairOf (l.lastWarmth, r.lastWarmth);
        BiquadPair presenceShelf (l.presenceShelf, r.presenceShelf), presencePeak (l.presencePeak, r.presencePeak);
        BiquadPair weightShelf (l.weightShelf, r.weightShelf), weightDip (l.weightDip, r.weightDip);
        BiquadPair highPass1 (l.exciterHighPass1, r.exciterHighPass1), highPass2 (l.exciterHighPass2, r.exciterHighPass2);
        BiquadPair bandPass (l.warmthBandPass, r.warmthBandPass), lowPass (l.warmthLowPass, r.warmthLowPass);
        DcBlockerPair dcBlocker (l.dcBlocker, r.dcBlocker);
        Pair activity = pairOf (l.activity, r.activity);

        for (int i = 0; i < n; ++i)
        {
            const Pair b = brightness.template step<Steady>();
            const Pair w = warmth.template step<Steady>();

            if (! Steady && anyOf (_mm_or_ps (movedBeyond (b, lastBrightness, 0.002f), movedBeyond (w, lastWarmth, 0.002f))))
            {
                AirStage* stages[] = { &l, &r };
                const float bs[] = { leftOf (b), rightOf (b) }, ws[] = { leftOf (w), rightOf (w) };

                for (int ch = 0; ch < 2; ++ch)
                    if (std::abs (bs[ch] - stages[ch]->lastBrightness) > 0.002f || std::abs (ws[ch] - stages[ch]->lastWarmth) > 0.002f)
                        stages[ch]->updateFilters (bs[ch], ws[ch]);

                lastBrightness = pairOf (l.lastBrightness, r.lastBrightness);
                lastWarmth = pairOf (l.lastWarmth, r.lastWarmth);
                presenceShelf.takeCoefficients (l.presenceShelf, r.presenceShelf);
                presencePeak.takeCoefficients (l.presencePeak, r.presencePeak);
                weightShelf.takeCoefficients (l.weightShelf, r.weightShelf);
                weightDip.takeCoefficients (l.weightDip, r.weightDip);
            }

            const Pair x = load (left, right, i);
            const Pair e = highPass2.process (highPass1.process (x));
            const Pair drive = splat (8.0f) * b + splat (1.5f);
            const Pair added = softClipOf (drive * e) / drive - e;
            const Pair p = presencePeak.process (presenceShelf.process (x + splat (2.2f) * b * added));

            const Pair v = lowPass.process (bandPass.process (x));
            const Pair s = splat (0.5f) * softClipOf (splat (2.0f) * v);
            const Pair h = s * s * select (_mm_cmpge_ps (s.v, _mm_setzero_ps()), splat (1.0f), splat (-0.35f));
            const Pair t = dcBlocker.step (h);

            store (weightDip.process (weightShelf.process (p + splat (1.2f) * w * t)), left, right, i);
            activity = splat (0.999f) * activity + splat (0.001f) * absOf (added) * b;
        }

        brightness.store (l.brightness, r.brightness);
        warmth.store (l.warmth, r.warmth);
        presenceShelf.storeState (l.presenceShelf, r.presenceShelf);
        presencePeak.storeState (l.presencePeak, r.presencePeak);
        weightShelf.storeState (l.weightShelf, r.weightShelf);
        weightDip.storeState (l.weightDip, r.weightDip);
        highPass1.storeState (l.exciterHighPass1, r.exciterHighPass1);
        highPass2.storeState (l.exciterHighPass2, r.exciterHighPass2);
        bandPass.storeState (l.warmthBandPass, r.warmthBandPass);
        lowPass.storeState (l.warmthLowPass, r.warmthLowPass);
        dcBlocker.store (l.dcBlocker, r.dcBlocker);
        l.activity = leftOf (activity);
        r.activity = rightOf (activity);
    }

    template <bool Steady>
    void runPhoneTranslatePairKernel (PhoneTranslateStage& l, PhoneTranslateStage& r, float* left, float* right, int n) noexcept
    {
        SmootherPair amount (l.amount, r.amount);
        Pair lastAmount = pairOf (l.lastAmount, r.lastAmount);
        BiquadPair bandPass (l.bandPass, r.bandPass), highPass (l.highPass, r.highPass), lowPass (l.lowPass, r.lowPass);
        BiquadPair upperPeak (l.upperPeak, r.upperPeak), midPeak (l.midPeak, r.midPeak), subShelf (l.subShelf, r.subShelf);
        DcBlockerPair dcBlocker (l.dcBlocker, r.dcBlocker);

        for (int i = 0; i < n; ++i)
        {
            const Pair p = amount.template step<Steady>();

            if (! Steady && anyOf (movedBeyond (p, lastAmount, 0.003f)))
            {
                PhoneTranslateStage* stages[] = { &l, &r };
                const float ps[] = { leftOf (p), rightOf (p) };

                for (int ch = 0; ch < 2; ++ch)
                    if (std::abs (ps[ch] - stages[ch]->lastAmount) > 0.003f)
                        stages[ch]->updateFilters (ps[ch]);

                lastAmount = pairOf (l.lastAmount, r.lastAmount);
                upperPeak.takeCoefficients (l.upperPeak, r.upperPeak);
                midPeak.takeCoefficients (l.midPeak, r.midPeak);
                subShelf.takeCoefficients (l.subShelf, r.subShelf);
            }

            const Pair x = load (left, right, i);
            const Pair b = bandPass.process (x);
            const Pair g = softClipOf (splat (3.0f) * b);
            const Pair h = splat (1.2f) * absOf (g) * g + splat (0.5f) * g * g * g;
            const Pair t = lowPass.process (highPass.process (dcBlocker.step (h)));
            const Pair z = x + splat (1.2f) * p * t;
            store (subShelf.process (midPeak.process (upperPeak.process (z))), left, right, i);
        }

        amount.store (l.amount, r.amount);
        bandPass.storeState (l.bandPass, r.bandPass);
        highPass.storeState (l.highPass, r.highPass);
        lowPass.storeState (l.lowPass, r.lowPass);
        upperPeak.storeState (l.upperPeak, r.upperPeak);
        midPeak.storeState (l.midPeak, r.midPeak);
        subShelf.storeState (l.subShelf, r.subShelf);
        dcBlocker.store (l.dcBlocker, r.dcBlocker);
    }

    /** The valve stages on the oversampled pair, with the mode crossfade x + m (tube (x) - x) folded
        in: `modeRamp` holds one crossfade value per sample, or is null for the constant `mode`. */
    template <bool Steady>
    void runTubePairKernel (TubeStage& l, TubeStage& r, float* left, float* right, int n, const float* modeRamp, float mode) noexcept
    {
        SmootherPair drive (l.drive, r.drive), bias (l.bias, r.bias), tone (l.tone, r.tone), mix (l.mix, r.mix);
        Pair lastTone = pairOf (l.lastTone, r.lastTone);
        Pair cachedDrive = pairOf (l.cachedDrive, r.cachedDrive), cachedBias = pairOf (l.cachedBias, r.cachedBias);
        Pair driveGain = pairOf (l.driveGain, r.driveGain), makeUpTanh = pairOf (l.makeUpTanh, r.makeUpTanh);
        Pair biasOffset = pairOf (l.biasOffset, r.biasOffset), biasTanh = pairOf (l.biasTanh, r.biasTanh);
        DcBlockerPair dcBlocker (l.dcBlocker, r.dcBlocker);
        BiquadPair lowShelf (l.tiltLowShelf, r.tiltLowShelf), highShelf (l.tiltHighShelf, r.tiltHighShelf), lowPass (l.lowPass, r.lowPass);
        Pair glow = pairOf (l.glow, r.glow), peak = pairOf (l.peak, r.peak);
        TubeStage* stages[] = { &l, &r };

        for (int i = 0; i < n; ++i)
        {
            const Pair d = drive.template step<Steady>();
            const Pair b = bias.template step<Steady>();
            const Pair t = tone.template step<Steady>();
            const Pair m = mix.template step<Steady>();

            if (! Steady && anyOf (movedBeyond (t, lastTone, 0.003f)))
            {
                const float ts[] = { leftOf (t), rightOf (t) };

                for (int ch = 0; ch < 2; ++ch)
                    if (std::abs (ts[ch] - stages[ch]->lastTone) > 0.003f)
                        stages[ch]->updateTone (ts[ch]);

                lastTone = pairOf (l.lastTone, r.lastTone);
                lowShelf.takeCoefficients (l.tiltLowShelf, r.tiltLowShelf);
                highShelf.takeCoefficients (l.tiltHighShelf, r.tiltHighShelf);
            }

            // NaN in a cache never compares equal, so a fresh stage fills it on its first sample.
            if (! Steady && anyOf (_mm_cmpneq_ps (d.v, cachedDrive.v)))
            {
                const float ds[] = { leftOf (d), rightOf (d) };

                for (int ch = 0; ch < 2; ++ch)
                    if (! (ds[ch] == stages[ch]->cachedDrive))
                        stages[ch]->refreshDrive (ds[ch]);

                cachedDrive = pairOf (l.cachedDrive, r.cachedDrive);
                driveGain = pairOf (l.driveGain, r.driveGain);
                makeUpTanh = pairOf (l.makeUpTanh, r.makeUpTanh);
            }

            if (! Steady && anyOf (_mm_cmpneq_ps (b.v, cachedBias.v)))
            {
                const float bs[] = { leftOf (b), rightOf (b) };

                for (int ch = 0; ch < 2; ++ch)
                    if (! (bs[ch] == stages[ch]->cachedBias))
                        stages[ch]->refreshBias (bs[ch]);

                cachedBias = pairOf (l.cachedBias, r.cachedBias);
                biasOffset = pairOf (l.biasOffset, r.biasOffset);
                biasTanh = pairOf (l.biasTanh, r.biasTanh);
            }

            const Pair x = load (left, right, i);
            const Pair driven = driveGain * x + biasOffset;
            const Pair curve = tanhOf (driven) - biasTanh - splat (0.02f) * maxOf (driven - splat (1.2f), splat (0.0f));
            const Pair y = dcBlocker.step (curve);
            const Pair shaped = highShelf.process (lowShelf.process (lowPass.process (y * splat (0.6f) / makeUpTanh)));

            peak = maxOf (splat (0.9995f) * peak, absOf (driven));
            glow = splat (0.9995f) * glow + splat (0.0005f) * clampOf (splat (0.8f) * (peak - splat (0.6f)), 0.0f, 1.0f);

            const Pair tube = x + m * (shaped - x);
            const Pair amount = splat (modeRamp != nullptr ? modeRamp[i] : mode);
            store (x + amount * (tube - x), left, right, i);
        }

        drive.store (l.drive, r.drive);
        bias.store (l.bias, r.bias);
        tone.store (l.tone, r.tone);
        mix.store (l.mix, r.mix);
        dcBlocker.store (l.dcBlocker, r.dcBlocker);
        lowShelf.storeState (l.tiltLowShelf, r.tiltLowShelf);
        highShelf.storeState (l.tiltHighShelf, r.tiltHighShelf);
        lowPass.storeState (l.lowPass, r.lowPass);
        l.glow = leftOf (glow);
        r.glow = rightOf (glow);
        l.peak = leftOf (peak);
        r.peak = rightOf (peak);
    }
    /** The depth step with mid in one lane and side in the other: the mid path's single shelf is
        paired with the side path's shelf, and a pass-through filter with the side high-pass. */
    void runDepthKernel (DepthStage& stage, float* left, float* right, int n) noexcept
    {
        const Biquad passThrough;
        BiquadPair first (stage.midShelf, stage.sideShelf), second (passThrough, stage.sideHighPass);
        OnePoleSmoother smoother = stage.depth;
        const __m128 lowerSign = _mm_setr_ps (0.0f, -0.0f, 0.0f, 0.0f);
        const Pair half = splat (0.5f);

        for (int i = 0; i < n; ++i)
        {
            smoother.current = (smoother.current - smoother.target) * smoother.coefficient + smoother.target;
            const float d = smoother.current;

            if (std::abs (d - stage.lastDepth) > 0.003f)
            {
                stage.updateFilters (d);
                first.takeCoefficients (stage.midShelf, stage.sideShelf);
                second.takeCoefficients (passThrough, stage.sideHighPass);
            }

            const __m128 x = load (left, right, i).v;                                                  // l, r
            const Pair sum { _mm_shuffle_ps (x, x, _MM_SHUFFLE (0, 0, 0, 0)) };                        // l, l
            const Pair other { _mm_xor_ps (_mm_shuffle_ps (x, x, _MM_SHUFFLE (1, 1, 1, 1)), lowerSign) }; // r, -r
            const Pair midSide = second.process (first.process (half * (sum + other))) * pairOf (1.0f, 1.0f + 0.5f * d);
            const Pair mid { _mm_shuffle_ps (midSide.v, midSide.v, _MM_SHUFFLE (0, 0, 0, 0)) };
            const Pair side { _mm_xor_ps (_mm_shuffle_ps (midSide.v, midSide.v, _MM_SHUFFLE (1, 1, 1, 1)), lowerSign) };
            store (mid + side, left, right, i);
        }

        Biquad unusedPassThrough;
        first.storeState (stage.midShelf, stage.sideShelf);
        second.storeState (unusedPassThrough, stage.sideHighPass);
        stage.depth = smoother;
    }
} // namespace
#endif

namespace
{
    /** A smoother that has come to rest: its next step returns its present value (which, once the
        glide has run out of float resolution, may sit a hair off the target for good). */
    bool isResting (const OnePoleSmoother& s) noexcept
    {
        return (s.current - s.target) * s.coefficient + s.target == s.current;
    }

    /** For a whole block: no smoother moves and no redesign is due, so the per-sample smoothing
        and redesign tests can be left out without changing a sample. */
    bool isSteady (const AirStage& s) noexcept
    {
        return isResting (s.brightness) && isResting (s.warmth)
               && ! (std::abs (s.brightness.current - s.lastBrightness) > 0.002f || std::abs (s.warmth.current - s.lastWarmth) > 0.002f);
    }

    bool isSteady (const PhoneTranslateStage& s) noexcept
    {
        return isResting (s.amount) && ! (std::abs (s.amount.current - s.lastAmount) > 0.003f);
    }

    bool isSteady (const TubeStage& s) noexcept
    {
        return isResting (s.drive) && isResting (s.bias) && isResting (s.tone) && isResting (s.mix)
               && ! (std::abs (s.tone.current - s.lastTone) > 0.003f) && s.drive.current == s.cachedDrive
               && s.bias.current == s.cachedBias;
    }
} // namespace

void BrisvaneProcessor::processAirPair (AirStage& l, AirStage& r, float* left, float* right, int n) noexcept
{
   #if BRISVANE_SIDE_BY_SIDE
    if (isSteady (l) && isSteady (r))
        runAirPairKernel<true> (l, r, left, right, n);
    else
        runAirPairKernel<false> (l, r, left, right, n);
   #else
    l.processBlock (left, n);
    r.processBlock (right, n);
   #endif
}

void BrisvaneProcessor::processDepth (DepthStage& stage, float* left, float* right, int n) noexcept
{
   #if BRISVANE_SIDE_BY_SIDE
    runDepthKernel (stage, left, right, n);
   #else
    for (int i = 0; i < n; ++i)
    {
        auto& smoother = stage.depth;
        smoother.current = (smoother.current - smoother.target) * smoother.coefficient + smoother.target;
        const float d = smoother.current;

        if (std::abs (d - stage.lastDepth) > 0.003f)
            stage.updateFilters (d);

        const float l = left[i], r = right[i];
        const float mid = stage.midShelf.processSample (0.5f * (l + r));
        const float side = stage.sideHighPass.processSample (stage.sideShelf.processSample (0.5f * (l - r))) * (1.0f + 0.5f * d);
        left[i] = mid + side;
        right[i] = mid - side;
    }
   #endif
}

void BrisvaneProcessor::processPhoneTranslatePair (PhoneTranslateStage& l, PhoneTranslateStage& r, float* left,
                                                   float* right, int n) noexcept
{
   #if BRISVANE_SIDE_BY_SIDE
    if (isSteady (l) && isSteady (r))
        runPhoneTranslatePairKernel<true> (l, r, left, right, n);
    else
        runPhoneTranslatePairKernel<false> (l, r, left, right, n);
   #else
    l.processBlock (left, n);
    r.processBlock (right, n);
   #endif
}

void BrisvaneProcessor::processTubePair (TubeStage& l, TubeStage& r, float* left, float* right, int n,
                                         const float* modeRamp, float mode) noexcept
{
   #if BRISVANE_SIDE_BY_SIDE
    if (isSteady (l) && isSteady (r))
        runTubePairKernel<true> (l, r, left, right, n, modeRamp, mode);
    else
        runTubePairKernel<false> (l, r, left, right, n, modeRamp, mode);
   #else
    TubeStage* stages[] = { &l, &r };
    float* channels[] = { left, right };

    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < n; ++i)
        {
            const float x = channels[ch][i];
            const float amount = modeRamp != nullptr ? modeRamp[i] : mode;
            channels[ch][i] = x + amount * (stages[ch]->processSample (x) - x);
        }
    }
   #endif
}

void BrisvaneProcessor::StereoOversampler::prepare (int maximumBlockSize)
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
    const float latency = uncompensated.getLatencyInSamples();
    float fraction = 1.0f - (latency - std::floor (latency));

    if (fraction == 1.0f)
        fraction = 0.0f;
    else if (fraction < 0.618f)
        fraction += 1.0f;

    fractionalDelayOn = fraction > 0.0f;

    float delayFraction = fraction - std::floor (fraction);
    const int delayWhole = (int) std::floor (fraction);

    if (delayFraction < 0.618f && delayWhole >= 1)
        delayFraction += 1.0f;

    fractionalAlpha = (1.0f - delayFraction) / (1.0f + delayFraction);

    if (upBuffer.getNumChannels() != 2 || upBuffer.getNumSamples() != 2 * maximumBlockSize)
        upBuffer.setSize (2, 2 * maximumBlockSize);

    reset();
}

void BrisvaneProcessor::StereoOversampler::reset() noexcept
{
    for (auto* chain : { &up, &down })
        for (auto& channel : chain->state)
            std::fill (std::begin (channel), std::end (channel), 0.0f);

    std::fill (std::begin (downDelay), std::end (downDelay), 0.0f);
    std::fill (std::begin (fractionalInput), std::end (fractionalInput), 0.0f);
    std::fill (std::begin (fractionalOutput), std::end (fractionalOutput), 0.0f);
    upBuffer.clear();
}

void BrisvaneProcessor::StereoOversampler::processUp (const float* left, const float* right, int n) noexcept
{
    if (up.direct == upDirectStages && up.delayed == upDelayedStages)
        upKernel<upDirectStages, upDelayedStages> (up, left, right, upLeft(), upRight(), n);
    else
        upKernel<0, 0> (up, left, right, upLeft(), upRight(), n);

    snapStates (up);
}

void BrisvaneProcessor::StereoOversampler::processDown (float* left, float* right, int n) noexcept
{
    const FractionalDelay fraction { fractionalDelayOn, fractionalAlpha, fractionalInput, fractionalOutput };

    if (down.direct == downDirectStages && down.delayed == downDelayedStages)
        downKernel<downDirectStages, downDelayedStages> (down, downDelay, fraction, upLeft(), upRight(), left, right, n);
    else
        downKernel<0, 0> (down, downDelay, fraction, upLeft(), upRight(), left, right, n);

    snapStates (down);
}

void BrisvaneProcessor::StereoOversampler::processUpDown (const float* inLeft, const float* inRight, float* outLeft,
                                                          float* outRight, int n) noexcept
{
    const FractionalDelay fraction { fractionalDelayOn, fractionalAlpha, fractionalInput, fractionalOutput };

    if (isExpectedShape (up, down))
        upDownKernel<upDirectStages, upDelayedStages, downDirectStages, downDelayedStages> (
            up, down, downDelay, fraction, inLeft, inRight, outLeft, outRight, n);
    else
        upDownKernel<0, 0, 0, 0> (up, down, downDelay, fraction, inLeft, inRight, outLeft, outRight, n);

    snapStates (up);
    snapStates (down);
}

namespace
{
    constexpr float ceilingKnee = 0.794f;
    constexpr float ceilingRange = 0.172f;

   #if BRISVANE_SIDE_BY_SIDE
    inline Pair softCeilingOf (Pair x) noexcept
    {
        const Pair magnitude = absOf (x);
        const Pair bent = splat (ceilingKnee) + splat (ceilingRange) * tanhOf ((magnitude - splat (ceilingKnee)) / splat (ceilingRange));
        const Pair signedBent { _mm_or_ps (bent.v, _mm_and_ps (x.v, _mm_set1_ps (-0.0f))) };
        return select (_mm_cmple_ps (magnitude.v, _mm_set1_ps (ceilingKnee)), x, signedBent);
    }
   #endif
} // namespace

float BrisvaneProcessor::softCeiling (float x) noexcept
{
   #if BRISVANE_SIDE_BY_SIDE
    // The same evaluation the output loop uses for the channel pair.
    return leftOf (softCeilingOf (splat (x)));
   #else
    const float magnitude = std::abs (x);

    if (magnitude <= ceilingKnee)
        return x;

    return std::copysign (ceilingKnee + ceilingRange * std::tanh ((magnitude - ceilingKnee) / ceilingRange), x);
   #endif
}

//==============================================================================
bool BrisvaneProcessor::isBypassOn() const noexcept
{
    return switchValue (bypassParam, defaults.bypass);
}

bool BrisvaneProcessor::isTubeAirMode() const noexcept
{
    const auto stored = static_cast<const juce::AudioProcessorParameter*> (modeParam)->getValue();
    return (std::isfinite (stored) ? modeParam->getIndex() : defaults.modeIndex) == 1;
}

float BrisvaneProcessor::linearOutputGain() const noexcept
{
    const float decibels = finiteOr (outputGainValue->load (std::memory_order_relaxed), defaults.outputGainDb);
    return decibels > -100.0f ? std::pow (10.0f, 0.05f * decibels) : 0.0f;
}

BrisvaneProcessor::BlockSettings BrisvaneProcessor::readSettings (bool hostBypassed) const noexcept
{
    BlockSettings s;
    s.bypassOn = hostBypassed || isBypassOn();
    s.tubeAir = isTubeAirMode();
    s.ceiling = switchValue (ceilingParam, defaults.ceiling);
    s.phoneCheck = switchValue (phoneCheckParam, defaults.phoneCheck);
    s.brightness = unitValue (brightnessValue, defaults.brightness);
    s.warmth = unitValue (warmthValue, defaults.warmth);
    s.tubeDrive = unitValue (tubeDriveValue, defaults.tubeDrive);
    s.tubeBias = unitValue (tubeBiasValue, defaults.tubeBias);
    s.tubeTone = unitValue (tubeToneValue, defaults.tubeTone);
    s.tubeMix = unitValue (tubeMixValue, defaults.tubeMix);
    s.depth = s.tubeAir ? unitValue (depthValue, defaults.depth) : 0.0f;
    s.phoneTranslate = unitValue (phoneTranslateValue, defaults.phoneTranslate);
    s.mix = unitValue (mixValue, defaults.mix);
    s.outputGain = linearOutputGain();
    return s;
}

//==============================================================================
void BrisvaneProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // A host that passes a nonsensical rate keeps what it had: every design below divides by it.
    if (! (std::isfinite (sampleRate) && sampleRate > 0.0))
        return;

    const int preparedSize = std::max (1, maximumExpectedSamplesPerBlock);
    const auto fs = sampleRate;

    for (auto* member : { &oversampler, &dryOversampler })
    {
        *member = std::make_unique<juce::dsp::Oversampling<float>> (
            (size_t) numWorkChannels, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, true);
        (*member)->initProcessing ((size_t) preparedSize);
        (*member)->reset();
    }

    wetPath.prepare (preparedSize);
    dryPath.prepare (preparedSize);

    const int latency = juce::roundToInt (oversampler->getLatencyInSamples());
    setLatencySamples (latency);

    for (auto& stage : tubeStages)
        stage.prepare (2.0 * fs);

    for (auto& stage : airStages)
        stage.prepare (fs);

    depthStage.sampleRate = fs;
    depthStage.depth = { 0.0f, 0.0f, onePoleCoefficient (fs, 40.0f) };
    depthStage.lastDepth = -1.0f;
    depthStage.updateFilters (0.0f);
    depthStage.sideShelf.reset();
    depthStage.midShelf.reset();
    depthStage.sideHighPass.reset();

    for (auto& stage : phoneTranslateStages)
        stage.prepare (fs);

    phoneCheckFilters[0].setHighPass (fs, 380.0f, 0.8f);
    phoneCheckFilters[1].setHighPass (fs, 380.0f, 0.8f);
    phoneCheckFilters[2].setLowPass (fs, 7500.0f, 0.7f);
    phoneCheckFilters[3].setPeak (fs, 1500.0f, 3.0f, 1.2f);

    for (auto& filter : phoneCheckFilters)
        filter.reset();

    const juce::dsp::ProcessSpec spec { fs, (juce::uint32) preparedSize, (juce::uint32) numWorkChannels };

    // Setting the rule and the present mix before preparing lets the mixer start at that mix
    // instead of gliding to it over the first 50 ms.
    dryWetMixer.setMixingRule (juce::dsp::DryWetMixingRule::linear);
    dryWetMixer.setWetMixProportion (unitValue (mixValue, defaults.mix));
    dryWetMixer.prepare (spec);

    bypassDelay.setMaximumDelayInSamples (std::max (1, latency));
    bypassDelay.prepare (spec);
    bypassDelay.setDelay ((float) latency);

    bypassSmoothed.reset (fs, 0.02);
    bypassSmoothed.setCurrentAndTargetValue (isBypassOn() ? 1.0f : 0.0f);
    outputGainSmoothed.reset (fs, 0.03);
    outputGainSmoothed.setCurrentAndTargetValue (linearOutputGain());
    modeSmoothed.reset (fs, 0.05);
    modeSmoothed.setCurrentAndTargetValue (isTubeAirMode() ? 1.0f : 0.0f);

    for (auto* buffer : { &workBuffer, &dryBuffer, &bypassBuffer })
        if (buffer->getNumChannels() != numWorkChannels || buffer->getNumSamples() != preparedSize)
            buffer->setSize (numWorkChannels, preparedSize);

    if (preparedSize != maximumBlockSize)
        modeRamp.allocate ((size_t) (2 * preparedSize), true);

    maximumBlockSize = preparedSize;
    prepared = true;
}

void BrisvaneProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processInternal (buffer, false);
}

void BrisvaneProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processInternal (buffer, true);
}

void BrisvaneProcessor::processInternal (juce::AudioBuffer<float>& buffer, bool hostBypassed)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    // Until the first preparation there is nothing to process with: the block passes untouched.
    if (! prepared || numSamples <= 0 || numChannels <= 0)
        return;

    float* hostLeft = buffer.getWritePointer (0);
    float* hostRight = numChannels >= 2 ? buffer.getWritePointer (1) : nullptr;

    const float inputLeft = sanitiseAndMeasure (hostLeft, numSamples);
    const float inputRight = hostRight != nullptr ? sanitiseAndMeasure (hostRight, numSamples) : inputLeft;
    meters.inputLeft.store (inputLeft);
    meters.inputRight.store (inputRight);

    const auto settings = readSettings (hostBypassed);

    bypassSmoothed.setTargetValue (settings.bypassOn ? 1.0f : 0.0f);
    modeSmoothed.setTargetValue (settings.tubeAir ? 1.0f : 0.0f);

    for (int ch = 0; ch < numWorkChannels; ++ch)
    {
        airStages[ch].brightness.target = settings.brightness;
        airStages[ch].warmth.target = settings.warmth;
        tubeStages[ch].drive.target = settings.tubeDrive;
        tubeStages[ch].bias.target = settings.tubeBias;
        tubeStages[ch].tone.target = settings.tubeTone;
        tubeStages[ch].mix.target = settings.tubeMix;
        phoneTranslateStages[ch].amount.target = settings.phoneTranslate;
    }

    depthStage.depth.target = settings.depth;
    dryWetMixer.setWetMixProportion (settings.mix);
    outputGainSmoothed.setTargetValue (settings.outputGain);

    // The oversamplers and the mixer hold at most the prepared block size, so a host that sends
    // more is served in slices; parameters and input peaks still belong to the whole block.
    float outputLeft = 0.0f, outputRight = 0.0f;
    float* workLeft = workBuffer.getWritePointer (0);
    float* workRight = workBuffer.getWritePointer (1);

    for (int start = 0; start < numSamples; start += maximumBlockSize)
    {
        const int length = std::min (maximumBlockSize, numSamples - start);

        juce::FloatVectorOperations::copy (workLeft, hostLeft + start, length);
        juce::FloatVectorOperations::copy (workRight, (hostRight != nullptr ? hostRight : hostLeft) + start, length);

        processSlice (workLeft, workRight, length, settings);

        outputLeft = std::max (outputLeft, peakOf (workLeft, length));
        outputRight = std::max (outputRight, peakOf (workRight, length));

        juce::FloatVectorOperations::copy (hostLeft + start, workLeft, length);

        if (hostRight != nullptr)
            juce::FloatVectorOperations::copy (hostRight + start, workRight, length);
    }

    const float bypassAmount = bypassSmoothed.getCurrentValue();
    const float audible = 1.0f - bypassAmount;

    meters.airActivity.store (juce::jlimit (0.0f, 1.0f, 40.0f * airStages[0].activity) * audible);
    meters.tubeActivity.store (settings.tubeAir ? juce::jlimit (0.0f, 1.0f, 4.0f * tubeStages[0].glow) * audible
                                                : 0.0f);
    meters.outputLeft.store (outputLeft);
    meters.outputRight.store (outputRight);
}

void BrisvaneProcessor::processSlice (float* left, float* right, int numSamples, const BlockSettings& settings)
{
    const juce::dsp::AudioBlock<float> workBlock = juce::dsp::AudioBlock<float> (workBuffer).getSubBlock (0, (size_t) numSamples);
    float* work[] = { left, right };

    // Latency-matched copy of the input for the bypass. While the bypass is neither engaged nor
    // fading, only the delay line's history matters, and that is the last few samples alone.
    {
        const bool bypassHeard = bypassSmoothed.isSmoothing() || bypassSmoothed.getCurrentValue() >= 1.0f;
        const int history = bypassDelay.getMaximumDelayInSamples() + 1;
        const int first = bypassHeard ? 0 : std::max (0, numSamples - history);

        for (int ch = 0; ch < numWorkChannels; ++ch)
        {
            float* delayed = bypassBuffer.getWritePointer (ch);

            for (int i = first; i < numSamples; ++i)
            {
                bypassDelay.pushSample (ch, work[ch][i]);
                delayed[i] = bypassDelay.popSample (ch);
            }
        }
    }

    // Dry path: through an identical oversampler with nothing in between, so dry and wet share
    // latency and the half-band filters' response.
    {
        dryPath.processUpDown (left, right, dryBuffer.getWritePointer (0), dryBuffer.getWritePointer (1), numSamples);
        dryWetMixer.pushDrySamples (juce::dsp::AudioBlock<float> (dryBuffer).getSubBlock (0, (size_t) numSamples));
    }

    // Tube path at twice the rate, crossfaded in by mode. The stages run in both modes so that
    // their state is current when the mode changes.
    {
        wetPath.processUp (left, right, numSamples);
        const int upSamples = 2 * numSamples;
        const bool modeRamping = modeSmoothed.isSmoothing();

        if (modeRamping)
            for (int i = 0; i < upSamples; ++i)
                modeRamp[i] = modeSmoothed.getNextValue();

        processTubePair (tubeStages[0], tubeStages[1], wetPath.upLeft(), wetPath.upRight(), upSamples,
                         modeRamping ? modeRamp.get() : nullptr, modeSmoothed.getCurrentValue());

        wetPath.processDown (left, right, numSamples);
    }

    // Air per channel, then the mid/side depth step across the pair, then phone translate.
    processAirPair (airStages[0], airStages[1], left, right, numSamples);

    processDepth (depthStage, left, right, numSamples);

    processPhoneTranslatePair (phoneTranslateStages[0], phoneTranslateStages[1], left, right, numSamples);

    dryWetMixer.mixWetSamples (workBlock);

    // Output gain, ceiling and phone check act on each sample in turn; running them as separate
    // passes over the slice gives the same samples and keeps each loop simple.
    if (outputGainSmoothed.isSmoothing())
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const float g = outputGainSmoothed.getNextValue();
            left[i] *= g;
            right[i] *= g;
        }
    }
    else
    {
        const float g = outputGainSmoothed.getCurrentValue();
        juce::FloatVectorOperations::multiply (left, g, numSamples);
        juce::FloatVectorOperations::multiply (right, g, numSamples);
    }

    if (settings.ceiling)
    {
        for (int i = 0; i < numSamples; ++i)
        {
           #if BRISVANE_SIDE_BY_SIDE
            store (softCeilingOf (load (left, right, i)), left, right, i);
           #else
            left[i] = softCeiling (left[i]);
            right[i] = softCeiling (right[i]);
           #endif
        }
    }

    if (settings.phoneCheck)
    {
        Biquad filters[4] = { phoneCheckFilters[0], phoneCheckFilters[1], phoneCheckFilters[2], phoneCheckFilters[3] };

        for (int i = 0; i < numSamples; ++i)
        {
            float a = 0.5f * (left[i] + right[i]);
            a = filters[3].processSample (filters[2].processSample (filters[1].processSample (filters[0].processSample (a))));
            a = softClip (1.3f * a) / 1.3f;
            left[i] = a;
            right[i] = a;
        }

        std::copy (std::begin (filters), std::end (filters), std::begin (phoneCheckFilters));
    }

    // Bypass crossfade against the latency-matched input; a settled bypass is the input alone.
    if (! bypassSmoothed.isSmoothing())
    {
        if (bypassSmoothed.getCurrentValue() >= 1.0f)
        {
            juce::FloatVectorOperations::copy (left, bypassBuffer.getReadPointer (0), numSamples);
            juce::FloatVectorOperations::copy (right, bypassBuffer.getReadPointer (1), numSamples);
        }
    }
    else
    {
        const float* bypassLeft = bypassBuffer.getReadPointer (0);
        const float* bypassRight = bypassBuffer.getReadPointer (1);

        for (int i = 0; i < numSamples; ++i)
        {
            const float b = bypassSmoothed.getNextValue();
            left[i] = (1.0f - b) * left[i] + b * bypassLeft[i];
            right[i] = (1.0f - b) * right[i] + b * bypassRight[i];
        }
    }
}

juce::AudioProcessorEditor* BrisvaneProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

//==============================================================================
int BrisvaneProcessor::getNumPrograms()
{
    return (int) getFactoryPresets().size();
}

const juce::String BrisvaneProcessor::getProgramName (int index)
{
    const auto& presets = getFactoryPresets();
    return juce::isPositiveAndBelow (index, (int) presets.size()) ? presets[(size_t) index].name : juce::String();
}

juce::String BrisvaneProcessor::getPresetCategory (int index) const
{
    const auto& presets = getFactoryPresets();
    return juce::isPositiveAndBelow (index, (int) presets.size()) ? presets[(size_t) index].category
                                                                   : juce::String();
}

void BrisvaneProcessor::setCurrentProgram (int index)
{
    const auto& presets = getFactoryPresets();

    if (! juce::isPositiveAndBelow (index, (int) presets.size()))
        return;

    currentProgram = index;

    // Everything but the two listening switches starts from its default, so a preset always sounds
    // the same whatever was dialled in before.
    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

        if (ranged == nullptr)
            continue;

        const auto id = ranged->getParameterID();

        if (id == ParamIds::bypass || id == ParamIds::phoneCheck)
            continue;

        ranged->setValueNotifyingHost (ranged->getDefaultValue());
    }

    for (const auto& setting : presets[(size_t) index].values)
    {
        auto* parameter = apvts.getParameter (setting.parameterId);

        if (parameter == nullptr)
            continue;

        const auto& range = parameter->getNormalisableRange();
        parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (setting.value)));
    }
}

//==============================================================================
void BrisvaneProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();
    state.setProperty ("program", currentProgram, nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void BrisvaneProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = StateBlob::readXml (data, sizeInBytes);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (apvts.state.getType().toString()))
        return;

    const auto restored = juce::ValueTree::fromXml (*xml);

    if (! restored.isValid())
        return;

    // The root tag is matched without regard to case; the live tree keeps its own type.
    juce::ValueTree tree (apvts.state.getType());
    tree.copyPropertiesAndChildrenFrom (restored, nullptr);

    dropNonFiniteParameterValues (tree);

    currentProgram = juce::jlimit (0, getNumPrograms() - 1, (int) tree.getProperty ("program", 0));
    apvts.replaceState (tree);
}

//==============================================================================
bool BrisvaneProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new BrisvaneProcessor();
}
