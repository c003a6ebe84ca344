// Test entry: JUCE's GUI initialiser makes this (main) thread the message thread for every test.
#include <quorvalin_juce_extensions/quorvalin_juce_extensions.h>
#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
