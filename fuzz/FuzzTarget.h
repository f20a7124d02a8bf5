#pragma once

#include "FuzzChecks.h"

#include <juce_events/juce_events.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// The entry points libFuzzer calls; each target defines both.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

/** The shared body of the fuzz targets: the framework set up once, and any failed check reported
    and turned into a crash so that libFuzzer keeps the input. */
namespace fuzztarget
{
    inline void initialiseFramework()
    {
        // Never shut down: the framework's own statics are destroyed at exit before it could be.
        static auto* framework = new juce::ScopedJuceInitialiser_GUI();
        juce::ignoreUnused (framework);
    }

    inline void require (const juce::String& failure)
    {
        if (failure.isEmpty())
            return;

        std::fprintf (stderr, "\nInvariant failed: %s\n", failure.toRawUTF8());
        std::abort();
    }
} // namespace fuzztarget
