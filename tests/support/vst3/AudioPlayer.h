// A host's audio thread for one plug-in instance: it processes blocks one after another, at a sound
// card's pace or as fast as it can, and sends every edit the controller made (performEdit) to the
// processor in the next block's parameter changes, as VST3 hosts do. Host automation can be added
// per block.
#pragma once

#include "RawVst3Host.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qvtest::vst3
{

// An edit as the audio thread took it: the block that carried it to the processor.
struct PlayedEdit
{
    Edit edit;
    long block = 0;
};

class AudioPlayer
{
  public:
    // Changes (and note-ons) of the host's own for block n, added after the controller's edits.
    using Automation = std::function<void (long block, std::vector<ParamPoint>& changes, std::vector<NoteOn>& notes)>;

    // The plug-in must be active (Plugin::activate) with at least blockFrames as its maximum, and
    // outlive the player. paced: each block starts one block's duration after the previous one
    // started (or at once when late), as a sound card asks for them; otherwise back to back.
    AudioPlayer (Plugin& plugin, std::int32_t blockFrames, double sampleRate, bool paced,
                 Automation automation = {});
    // Stops (joins) the thread.
    ~AudioPlayer ();
    AudioPlayer (const AudioPlayer&) = delete;
    AudioPlayer& operator= (const AudioPlayer&) = delete;

    // Any thread.
    long blocksDone () const { return done.load (); }
    long failedBlocks () const { return failed.load (); }
    // Longest single process call so far.
    std::chrono::microseconds longestBlock () const { return std::chrono::microseconds (longest.load ()); }
    // Every edit taken so far, in order, and the block that carried it.
    std::vector<PlayedEdit> playedEdits () const;
    // Waits (on the calling thread) until n more blocks than now are done or the limit passes;
    // true when they are.
    bool waitForBlocks (long n, std::chrono::milliseconds limit) const;

    void stop ();

  private:
    void run ();

    Plugin& plugin;
    std::int32_t frames;
    std::chrono::nanoseconds period;
    bool paced;
    Automation automation;

    std::atomic<bool> stopping{false};
    std::atomic<long> done{0}, failed{0};
    std::atomic<long long> longest{0};
    mutable std::mutex editsLock;
    std::vector<PlayedEdit> edits;
    std::thread thread;
};

// A host's automation lane on one parameter as a DAW in touch mode plays it: a new point (values
// sweeping from 0.3 to 0.7) in every block that carries no edit of the controller's for that
// parameter, so that every block writes the value; and a note-on in the first block.
AudioPlayer::Automation touchModeLane (Steinberg::Vst::ParamID id);

} // namespace qvtest::vst3
