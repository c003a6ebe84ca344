// A small VST3 host for the adapter tests: stages a copy of the built Quorvalin.vst3 with a chosen
// VST2 module beside it, loads it through JUCE's VST3 hosting and reads windows back from X.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace adaptertest
{
// A private folder (one per test process, so that tests may run in parallel) holding <folder>/Quorvalin.vst3
// (the adapter's binary only) and, when a module is given, <folder>/Quorvalin.so, the first place the adapter
// looks. HOME and XDG_CONFIG_HOME point into the folder, so no installed copy and no user configuration is
// found.
class StagedBundle
{
  public:
    explicit StagedBundle (const juce::File& siblingModule);
    ~StagedBundle ();

    juce::File bundle () const { return folder.getChildFile ("Quorvalin.vst3"); }
    juce::File sibling () const { return folder.getChildFile ("Quorvalin.so"); }
    bool isValid () const { return valid; }

  private:
    juce::File folder;
    bool valid = false;
};

// Loads the staged bundle as a VST3 host would; null when it does not load.
std::unique_ptr<juce::AudioPluginInstance> loadAdapter (const juce::File& bundle, double sampleRate,
                                                        int blockSize);

// Runs the message loop for the given time, so that windows map, attach and paint.
void pumpMessages (int milliseconds);

// Xlib's default error handler ends the process; a bare Xvfb without window manager answers some
// of JUCE's requests with errors, so the test host keeps going instead.
void installTolerantXErrorHandler ();

// The screen contents under a desktop component's window, read from the X server (what a user
// sees, plug-in windows inside it included). An invalid image when nothing could be read.
juce::Image grabWindow (juce::Component& topLevel);

juce::File adapterBinary ();
juce::File probeModule ();
juce::File instrumentModule (); // does not exist when the instrument is not part of the build
juce::File screenshotFolder ();
} // namespace adaptertest
