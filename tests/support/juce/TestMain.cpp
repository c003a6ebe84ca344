// The entry of every JUCE test program: JUCE's GUI and message loop exist for the whole run, as in
// a host, and this (main) thread is the message thread for every test. Compiled into each program
// against the JUCE build that program uses: the shared test runtime or the plug-in's own.
#include "XErrors.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    // Listing the tests (CTest's discovery) needs neither JUCE nor a display.
    if (testing::GTEST_FLAG (list_tests))
        return RUN_ALL_TESTS ();

    // Tests that stop the message loop do it in a death-test child; with threads about, the child
    // starts afresh from main rather than as a fork of this process.
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    qvtest::installTolerantXErrorHandler ();
    return RUN_ALL_TESTS ();
}
