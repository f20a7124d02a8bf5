#pragma once

#include <atomic>

/** Levels the block routine publishes once per block for the editor's meters. */
struct MeterValues
{
    std::atomic<float> inputLeft { 0.0f }; // input peak magnitudes
    std::atomic<float> inputRight { 0.0f };
    std::atomic<float> outputLeft { 0.0f }; // output peak magnitudes
    std::atomic<float> outputRight { 0.0f };
    std::atomic<float> airActivity { 0.0f };  // 0..1
    std::atomic<float> tubeActivity { 0.0f }; // 0..1
};
