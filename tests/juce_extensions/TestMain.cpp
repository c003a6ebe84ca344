// Test entry: JUCE's GUI initialiser makes this (main) thread the message thread for every test.
#include <quorvalin_juce_extensions/quorvalin_juce_extensions.h>
#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    // Tests that stop the message loop do it in a child; with threads about, the child starts
    // afresh from main rather than as a fork of this process.
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
