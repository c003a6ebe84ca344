// Quorvalin.so as the host tests meet it: the built module, loaded once, an instance with a host
// of its own per use, and renders checked to carry the same signal on both outputs.
#pragma once

#include <Vst2Host.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace qvtest
{
using vst2::EventList;
using vst2::firstNonZero;
using vst2::firstZero;
using vst2::HostAnswers;
using vst2::midiEvent;
using vst2::noteOn;

inline const vst2::Module& instrumentModule ()
{
    static const vst2::Module module (QV_INSTRUMENT_SO);
    return module;
}

class Instance : public vst2::Instance
{
  public:
    explicit Instance (HostAnswers answers = {}) : vst2::Instance (instrumentModule (), std::move (answers))
    {
    }

    // One output of a render in blocks, after checking that the other one is the same.
    std::vector<float> render (int frames, int block = 512)
    {
        vst2::Stereo out = vst2::Instance::render (frames, block);
        EXPECT_TRUE (out.left == out.right) << "the two outputs differ";
        return std::move (out.left);
    }
};

// The recording's samples as built into the module.
inline const std::vector<std::int16_t>& recordingSamples ()
{
    static const std::vector<std::int16_t> samples = vst2::readPcm16 (QV_RECORDING_PCM);
    return samples;
}
} // namespace qvtest
