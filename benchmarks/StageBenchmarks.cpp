#include <benchmark/benchmark.h>

#include "engine/dsp/AirStage.h"
#include "engine/dsp/DepthStage.h"
#include "engine/dsp/PhoneTranslateStage.h"
#include "engine/dsp/TubeStage.h"

#include <random>
#include <vector>

// Cost of each DSP stage on one channel, as time per processed sample ("per_sample", e.g. 12.3ns).
// "Steady" runs with settled parameters, as during playback; "Gliding" moves every target each
// block, so the smoothers glide and the filters are retuned continuously (automation).
// "PerSample" calls processSample in the caller's loop; "Block" calls processBlock; "Pair" runs the
// left and right stages together with processPair and reports per stereo sample (both channels).

namespace
{
    constexpr int blockSize = 512;

    std::vector<float> makeNoise (size_t n)
    {
        std::mt19937 rng (42);
        std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
        std::vector<float> v (n);
        for (auto& s : v)
            s = dist (rng);
        return v;
    }

    void reportTimePerSample (benchmark::State& state, int samplesPerIteration)
    {
        state.counters["per_sample"] = benchmark::Counter (static_cast<double> (samplesPerIteration),
                                                              benchmark::Counter::kIsIterationInvariantRate
                                                                  | benchmark::Counter::kInvert);
    }

    float alternate (int block) { return (block & 1) != 0 ? 0.8f : 0.2f; }

    void setTargets (AirStage& s, float v) { s.brightness.target = v; s.warmth.target = 1.0f - v; }
    void setTargets (TubeStage& s, float v) { s.drive.target = v; s.bias.target = 1.0f - v; s.tone.target = v; s.mix.target = 0.5f + 0.5f * v; }
    void setTargets (PhoneTranslateStage& s, float v) { s.amount.target = v; }

    template <typename Stage>
    Stage prepared (double fs)
    {
        Stage s;
        s.prepare (fs);
        setTargets (s, 0.6f);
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
                setTargets (right, alternate (block++));
            }
            Stage::processPair (left, right, inputL.data(), inputR.data(), bufferL.data(), bufferR.data(), blockSize);
            benchmark::DoNotOptimize (bufferL.data());
            benchmark::DoNotOptimize (bufferR.data());
            benchmark::ClobberMemory();
        }
        reportTimePerSample (state, blockSize);
    }

    // The depth step for one stereo sample, as its owner runs it; per sample here means per pair.
    template <bool gliding>
    void depthBenchmark (benchmark::State& state)
    {
        DepthStage stage;
        const double fs = 48000.0;
        stage.sampleRate = fs;
        stage.depth = { 0.6f, 0.6f, onePoleCoefficient (fs, 40.0f) };
        stage.lastDepth = -1.0f;
        stage.updateFilters (0.6f);
        const auto left = makeNoise (blockSize);
        auto right = makeNoise (blockSize + 1);
        right.erase (right.begin());
        std::vector<float> outL (blockSize), outR (blockSize);
        int block = 0;

        for (auto _ : state)
        {
            if (gliding)
                stage.depth.target = alternate (block++);

            for (size_t i = 0; i < blockSize; ++i)
            {
                auto& d = stage.depth;
                d.current = (d.current - d.target) * d.coefficient + d.target;
                if (std::abs (d.current - stage.lastDepth) > 0.003f)
                    stage.updateFilters (d.current);
                const float mid = stage.midShelf.processSample (0.5f * (left[i] + right[i]));
                const float side = stage.sideHighPass.processSample (stage.sideShelf.processSample (0.5f * (left[i] - right[i])))
                                   * (1.0f + 0.5f * d.current);
                outL[i] = mid + side;
                outR[i] = mid - side;
            }
            benchmark::DoNotOptimize (outL.data());
            benchmark::DoNotOptimize (outR.data());
            benchmark::ClobberMemory();
        }
        reportTimePerSample (state, blockSize);
    }
}

static void Air_PerSample_Steady (benchmark::State& state) { stageBenchmark<AirStage, false, false> (state, 48000.0); }
BENCHMARK (Air_PerSample_Steady);

static void Air_Block_Steady (benchmark::State& state) { stageBenchmark<AirStage, true, false> (state, 48000.0); }
BENCHMARK (Air_Block_Steady);

static void Air_Block_Gliding (benchmark::State& state) { stageBenchmark<AirStage, true, true> (state, 48000.0); }
BENCHMARK (Air_Block_Gliding);

static void Tube_PerSample_Steady (benchmark::State& state) { stageBenchmark<TubeStage, false, false> (state, 96000.0); }
BENCHMARK (Tube_PerSample_Steady);

static void Tube_Block_Steady (benchmark::State& state) { stageBenchmark<TubeStage, true, false> (state, 96000.0); }
BENCHMARK (Tube_Block_Steady);

static void Tube_Block_Gliding (benchmark::State& state) { stageBenchmark<TubeStage, true, true> (state, 96000.0); }
BENCHMARK (Tube_Block_Gliding);

static void PhoneTranslate_PerSample_Steady (benchmark::State& state) { stageBenchmark<PhoneTranslateStage, false, false> (state, 48000.0); }
BENCHMARK (PhoneTranslate_PerSample_Steady);

static void PhoneTranslate_Block_Steady (benchmark::State& state) { stageBenchmark<PhoneTranslateStage, true, false> (state, 48000.0); }
BENCHMARK (PhoneTranslate_Block_Steady);

static void PhoneTranslate_Block_Gliding (benchmark::State& state) { stageBenchmark<PhoneTranslateStage, true, true> (state, 48000.0); }
BENCHMARK (PhoneTranslate_Block_Gliding);

static void Air_Pair_Steady (benchmark::State& state) { pairBenchmark<AirStage, false> (state, 48000.0); }
BENCHMARK (Air_Pair_Steady);
static void Air_Pair_Gliding (benchmark::State& state) { pairBenchmark<AirStage, true> (state, 48000.0); }
BENCHMARK (Air_Pair_Gliding);
static void Tube_Pair_Steady (benchmark::State& state) { pairBenchmark<TubeStage, false> (state, 96000.0); }
BENCHMARK (Tube_Pair_Steady);
static void Tube_Pair_Gliding (benchmark::State& state) { pairBenchmark<TubeStage, true> (state, 96000.0); }
BENCHMARK (Tube_Pair_Gliding);
static void PhoneTranslate_Pair_Steady (benchmark::State& state) { pairBenchmark<PhoneTranslateStage, false> (state, 48000.0); }
BENCHMARK (PhoneTranslate_Pair_Steady);
static void PhoneTranslate_Pair_Gliding (benchmark::State& state) { pairBenchmark<PhoneTranslateStage, true> (state, 48000.0); }
BENCHMARK (PhoneTranslate_Pair_Gliding);

static void Depth_StereoStep_Steady (benchmark::State& state) { depthBenchmark<false> (state); }
BENCHMARK (Depth_StereoStep_Steady);
static void Depth_StereoStep_Gliding (benchmark::State& state) { depthBenchmark<true> (state); }
BENCHMARK (Depth_StereoStep_Gliding);
