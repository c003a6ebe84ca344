// A module whose recording resource is shorter than the 578,700 frames the voice plays: the copy
// takes only the whole frames that exist, the rest plays as silence, the length is unchanged.
#include "APlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
VstIntPtr quietHost (AEffect*, int, int, VstIntPtr, void*, float)
{
    return 0;
}
} // namespace

TEST (ShortRecording, PlaysWhatExistsThenSilenceForTheUsualLength)
{
    APlugin plug (quietHost);
    ASSERT_TRUE (plug.constructedFully ());
    plug.setParameter (1, 1.0f);
    plug.requestTrigger ();
    std::vector<float> left (580000), right (left.size ());
    float* outputs[2] = {left.data (), right.data ()};
    plug.processReplacing (nullptr, outputs, static_cast<VstInt32> (left.size ()));

    // Fixture: 100 frames of (i * 300 - 15000), then one odd byte that is no frame.
    auto sample = [] (int i)
    { return static_cast<double> (static_cast<float> (i * 300 - 15000) / 32768.0f); };
    const double eps = static_cast<double> (1.0e-15f);
    const double first = ((sample (1) - sample (0)) * 0.5 + sample (0) + eps) + (sample (1) + eps);
    EXPECT_EQ (left[0], static_cast<float> (first) * 0.5f);
    EXPECT_GT (std::fabs (left[10]), 0.1f);
    // Frame 99 is the last real sample; from frame 100 on only zeros are interpolated.
    for (std::size_t i = 101; i < 578689; ++i)
        ASSERT_LT (std::fabs (left[i]), 1e-14f) << i;
    EXPECT_EQ (left[578689], 0.0f);
}
