/*
 * Registers timed loops for each DSP stage, run on 512-sample blocks of fixed noise, during static
 * initialisation. Each stage is built by prepared, which settles it on one second of silence, and
 * is then timed per sample, per block or as a left/right pair. Its targets are either held or
 * flipped between 0.2 and 0.8 at every block. The depth stage is set up by hand and has its own
 * loop over stereo samples. Every figure goes through reportTimePerSample as time per sample of
 * the block.
 */
#include <benchmark/benchmark.h>

#include "engine/dsp/AirStage.h"
#include "engine/dsp/DepthStage.h"
#include "engine/dsp/PhoneTranslateStage.h"
#include "engine/dsp/TubeStage.h"

#include <random>
#include <string>
#include <vector>

// Cost of each DSP stage on one channel, as time per processed sample ("per_sample", e.g. 12.3ns).
// "Steady" runs with settled parameters, as during playback; "Gliding" moves every target each
// block, so the smoothers glide and the filters are retuned continuously (automation).
// "PerSample" calls processSample in the caller's loop; "Block" calls processBlock; "Pair" runs the
// left and right stages together with processPair and reports per stereo sample (both channels).
// The depth stage works on the pair only, so all its figures are per stereo sample.

namespace
{
    constexpr int blockSize = 512;

    std::vector<float> makeNoise (size_t n)
    {
        // The fixed seed gives every call the same samples, so runs can be compared; a longer call
        // starts with the same values as a shorter one.
        std::mt19937 rng (42);
        std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
        std::vector<float> v (n);
        for (auto& s : v)
            s = dist (rng);
        return v;
    }

    void reportTimePerSample (benchmark::State& state, int samplesPerIteration)
    {
        // The block's samples count once per iteration. As an inverted rate, the counter becomes
        // elapsed time divided by iterations times samples, which is time per sample.
        state.counters["per_sample"] = benchmark::Counter (static_cast<double> (samplesPerIteration),
                                                           benchmark::Counter::kIsIterationInvariantRate
                                                               | benchmark::Counter::kInvert);
    }

    // Returns 0.2 on even blocks and 0.8 on odd ones, so a gliding target jumps by 0.6 at every
    // block.
    float alternate (int block) { return (block & 1) != 0 ? 0.8f : 0.2f; }

    // clang-format off
    void setTargets (AirStage& s, float v) { s.brightness.target = v; s.warmth.target = 1.0f - v; }
    // Drive and tone follow v, bias moves opposite, and mix stays between 0.5 and 1. For example,
    // v = 0.2 gives drive 0.2, bias 0.8, tone 0.2 and mix 0.6.
    void setTargets (TubeStage& s, float v) { s.drive.target = v; s.bias.target = 1.0f - v; s.tone.target = v; s.mix.target = 0.5f + 0.5f * v; }
    void setTargets (PhoneTranslateStage& s, float v) { s.amount.target = v; }
    // clang-format on

    template <typename Stage>
    Stage prepared (double fs)
    {
        Stage s;
        s.prepare (fs);
        setTargets (s, 0.6f);
        // One second of silence (48,000 samples at 48 kHz) lets the smoothers reach the 0.6
        // targets, so a steady run starts already settled.
        std::vector<float> silence (static_cast<size_t> (fs));
        s.processBlock (silence.data(), static_cast<int> (silence.size()));
        return s;
    }

    template <typename Stage, bool useBlock, bool gliding>
    void stageBenchmark (benchmark::State& state, double fs)
    {
        auto stage = prepared<Stage> (fs);
        const auto input = makeNoise (blockSize);
        std::vector<float> buffer (blockSize);
        int block = 0;

        for (auto _ : state)
        {
            if (gliding)
                setTargets (stage, alternate (block++));

            // The buffer is refilled from the same noise in every iteration, because processing
            // works in place and would otherwise feed its own output back in.
            std::copy (input.begin(), input.end(), buffer.begin());
            if constexpr (useBlock)
            {
                stage.processBlock (buffer.data(), blockSize);
            }
            else
            {
                for (auto& s : buffer)
                    s = stage.processSample (s);
            }
            // Keeps the processed samples observable so the loop body is not removed.
            benchmark::DoNotOptimize (buffer.data());
            benchmark::ClobberMemory();
        }
        reportTimePerSample (state, blockSize);
    }

    template <typename Stage, bool gliding>
    void pairBenchmark (benchmark::State& state, double fs)
    {
        auto left = prepared<Stage> (fs);
        auto right = prepared<Stage> (fs);
        const auto inputL = makeNoise (blockSize);
        const auto inputR = makeNoise (blockSize + 3);
        std::vector<float> bufferL (blockSize), bufferR (blockSize);
        int block = 0;

        for (auto _ : state)
        {
            if (gliding)
            {
                setTargets (left, alternate (block));
                // Both channels get the same target, and block advances once per iteration.
                setTargets (right, alternate (block++));
            }
            // processPair reads the input vectors and writes separate buffers, so the inputs stay
            // intact and need no refill.
            Stage::processPair (left, right, inputL.data(), inputR.data(), bufferL.data(), bufferR.data(), blockSize);
            benchmark::DoNotOptimize (bufferL.data());
            benchmark::DoNotOptimize (bufferR.data());
            benchmark::ClobberMemory();
        }
        // A left and right sample pair counts once, so the figure is per stereo sample.
        reportTimePerSample (state, blockSize);
    }

    // The depth stage for one stereo sample; per sample here means per pair. "StereoStep" calls
    // processSample in the caller's loop, "Block" calls processBlock (mid and side in lanes).
    template <bool useBlock, bool gliding>
    void depthBenchmark (benchmark::State& state)
    {
        DepthStage stage;
        stage.prepare (48000.0);
        // Setting current and target together and tuning the filters directly starts the stage
        // settled without a warm-up pass.
        stage.depth.current = stage.depth.target = 0.6f;
        stage.updateFilters (0.6f);
        const auto inputL = makeNoise (blockSize);
        auto inputR = makeNoise (blockSize + 1);
        // With the same seed as the left input, dropping the first value makes the right channel
        // the left one advanced by one sample. The channels therefore differ while carrying the
        // same noise.
        inputR.erase (inputR.begin());
        std::vector<float> bufferL (blockSize), bufferR (blockSize);
        int block = 0;

        for (auto _ : state)
        {
            if (gliding)
                stage.depth.target = alternate (block++);

            if constexpr (useBlock)
            {
                std::copy (inputL.begin(), inputL.end(), bufferL.begin());
                std::copy (inputR.begin(), inputR.end(), bufferR.begin());
                stage.processBlock (bufferL.data(), bufferR.data(), blockSize);
            }
            else
            {
                // The stereo step reads the fixed inputs and writes into the buffers, so this path
                // needs no copy.
                for (size_t i = 0; i < blockSize; ++i)
                {
                    float l = inputL[i], r = inputR[i];
                    stage.processSample (l, r);
                    bufferL[i] = l;
                    bufferR[i] = r;
                }
            }

            benchmark::DoNotOptimize (bufferL.data());
            benchmark::DoNotOptimize (bufferR.data());
            benchmark::ClobberMemory();
        }
        reportTimePerSample (state, blockSize);
    }

    template <typename Stage>
    void registerStage (const std::string& name, double fs)
    {
        // Each stage gets five variants; per-sample processing is registered only with steady
        // targets.
        benchmark::RegisterBenchmark ((name + "_PerSample_Steady").c_str(), stageBenchmark<Stage, false, false>, fs);
        benchmark::RegisterBenchmark ((name + "_Block_Steady").c_str(), stageBenchmark<Stage, true, false>, fs);
        benchmark::RegisterBenchmark ((name + "_Block_Gliding").c_str(), stageBenchmark<Stage, true, true>, fs);
        benchmark::RegisterBenchmark ((name + "_Pair_Steady").c_str(), pairBenchmark<Stage, false>, fs);
        benchmark::RegisterBenchmark ((name + "_Pair_Gliding").c_str(), pairBenchmark<Stage, true>, fs);
    }

    // The lambda runs during static initialisation, so the benchmarks exist before the runner
    // lists them; the flag itself is never read.
    const bool registered = [] {
        registerStage<AirStage> ("Air", 48000.0);
        // The processor prepares its tube stages at twice the session rate, so 96 kHz here is the
        // rate they see in a 48 kHz session.
        registerStage<TubeStage> ("Tube", 96000.0);
        registerStage<PhoneTranslateStage> ("PhoneTranslate", 48000.0);
        benchmark::RegisterBenchmark ("Depth_StereoStep_Steady", depthBenchmark<false, false>);
        benchmark::RegisterBenchmark ("Depth_StereoStep_Gliding", depthBenchmark<false, true>);
        benchmark::RegisterBenchmark ("Depth_Block_Steady", depthBenchmark<true, false>);
        benchmark::RegisterBenchmark ("Depth_Block_Gliding", depthBenchmark<true, true>);
        return true;
    }();
} // namespace
