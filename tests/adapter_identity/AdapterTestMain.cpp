// Test program entry for the adapter host tests: JUCE's GUI and message loop exist for the whole
// run, as they do in a host.
#include "AdapterTestHost.h"

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    // Listing the tests (CTest's discovery) needs no display.
    if (testing::GTEST_FLAG (list_tests))
        return RUN_ALL_TESTS ();

    juce::ScopedJuceInitialiser_GUI gui;
    adaptertest::installTolerantXErrorHandler ();
    return RUN_ALL_TESTS ();
}
