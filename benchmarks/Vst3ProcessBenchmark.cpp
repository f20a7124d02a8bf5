#include <benchmark/benchmark.h>

#include "support/UpdateSandbox.h"

#include <algorithm>
#include <chrono>
#include <pthread.h>
#include <sched.h>
#include <cstdio>
#include <thread>
#include <vector>

// Last: it brings the X headers.
#include "realtime/RealtimeHost.h"

// The built bundle's `process`, called through the raw VST3 interfaces as a host's audio thread
// calls it: 64-sample blocks at 48 kHz, paced in real time, every parameter automated in every
// block, with the editor open on the host's UI thread (editor:1) and without it (editor:0). Each
// iteration is one block; only the `process` call is timed. Counters, in seconds of audio per
// second of `process`:
//   realtime        over all blocks;
//   realtime_p999   for the block at the 99.9th percentile of `process` time;
//   realtime_worst  for the slowest block.
// The editor variant needs an X display (run under xvfb-run); without one it reports an error.

using namespace RealtimeHost;

namespace
{
    /*  X errors are reported and passed over, as a host's toolkit does (the test program's main
        does the same): the framework's window code meets some on a virtual display, and Xlib's own
        handler would end the program at the first. */
    int reportXError (Display*, XErrorEvent* event)
    {
        std::fprintf (stderr, "X error %d (request %d.%d): reported and passed over, as a host does\n",
                      (int) event->error_code, (int) event->request_code, (int) event->minor_code);
        return 0;
    }

    bool reportXErrorsAsAHostDoes()
    {
        using SetHandler = XErrorHandler (*) (XErrorHandler);

        if (auto* x11 = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_GLOBAL))
            if (auto setHandler = reinterpret_cast<SetHandler> (::dlsym (x11, "XSetErrorHandler")))
                return (setHandler (reportXError), true);

        return false;
    }

    void vst3ProcessAutomated (benchmark::State& state)
    {
        // The editor's update notice stays on this machine, as in the tests.
        static const auto sandbox = UpdateSandbox::forThisProcess();
        static const bool xErrorsReported = reportXErrorsAsAHostDoes();
        benchmark::DoNotOptimize (xErrorsReported);

        const bool withEditor = state.range (0) != 0;
        constexpr double sampleRate = 48000.0;
        constexpr int blockSize = 64;
        const double blockSeconds = blockSize / sampleRate;

        Module module;

        if (module.getFactory() == nullptr)
        {
            state.SkipWithError ("the bundle could not be loaded");
            return;
        }

        Instance instance (*module.getFactory(), blockSize);

        if (! instance.ready)
        {
            state.SkipWithError ("the instance could not be set up as a host does");
            return;
        }

        const auto parameters = parametersOf (instance);
        HostUiThread ui (*instance.controller, withEditor);

        if (withEditor && ! ui.waitUntilShown (30000))
        {
            state.SkipWithError (ui.problem().c_str());
            return;
        }

        // The audio thread at real-time priority, as hosts run it, where the system allows it
        // (counter fifo: 1); otherwise at normal priority (fifo: 0).
        sched_param normal {}, realtime {};
        int normalPolicy = SCHED_OTHER;
        pthread_getschedparam (pthread_self(), &normalPolicy, &normal);
        realtime.sched_priority = 70;
        const bool fifo = pthread_setschedparam (pthread_self(), SCHED_FIFO, &realtime) == 0;

        HostBlock block (sampleRate, blockSize);
        std::vector<double> seconds;
        seconds.reserve ((size_t) state.max_iterations);
        std::int64_t count = 0;
        auto due = std::chrono::steady_clock::now();
        const auto blockDuration = std::chrono::duration_cast<std::chrono::steady_clock::duration> (
            std::chrono::duration<double> (blockSeconds));

        for (auto _ : state)
        {
            block.next();
            fillAutomation (block.inputChanges, parameters, Automation::everything, count++, blockSeconds);

            const auto start = std::chrono::steady_clock::now();
            instance.processor->process (block.data);
            const auto end = std::chrono::steady_clock::now();

            const auto taken = std::chrono::duration<double> (end - start).count();
            state.SetIterationTime (taken);
            seconds.push_back (taken);

            due += blockDuration;
            std::this_thread::sleep_until (due);
        }

        if (fifo)
            pthread_setschedparam (pthread_self(), normalPolicy, &normal);

        state.counters["fifo"] = fifo ? 1.0 : 0.0;

        if (seconds.empty())
            return;

        std::sort (seconds.begin(), seconds.end());
        const auto atFraction = [&seconds] (double fraction) {
            const auto index = std::min (seconds.size() - 1, (size_t) std::ceil (fraction * (double) seconds.size()) - 1);
            return seconds[index];
        };

        double total = 0.0;
        for (const auto s : seconds)
            total += s;

        state.counters["realtime"] = blockSeconds * (double) seconds.size() / total;
        state.counters["realtime_p999"] = blockSeconds / atFraction (0.999);
        state.counters["realtime_worst"] = blockSeconds / seconds.back();
    }
} // namespace

// 15,000 blocks (20 seconds of audio) each: the 99.9th percentile is then the 15th slowest block.
BENCHMARK (vst3ProcessAutomated)
    ->ArgName ("editor")
    ->Arg (0)
    ->Arg (1)
    ->Iterations (15000)
    ->UseManualTime()
    ->Unit (benchmark::kMicrosecond);
