// A host's audio thread for one instance; see AudioPlayer.h.
#include "AudioPlayer.h"

namespace qvtest::vst3
{
using Clock = std::chrono::steady_clock;

// Each block's real-time length is derived here: 1e9 * blockFrames / sampleRate nanoseconds, cut
// to a whole count. For example, 512 frames at 48000 Hz gives 10,666,666 ns, about 10.7 ms. The
// plug-in must already be active with a maximum block of at least blockFrames.
AudioPlayer::AudioPlayer (Plugin& instance, std::int32_t blockFrames, double sampleRate, bool atCardPace,
                          Automation hostAutomation)
    : plugin (instance),
      frames (blockFrames),
      period (std::chrono::nanoseconds (static_cast<long long> (1e9 * blockFrames / sampleRate))),
      paced (atCardPace),
      automation (std::move (hostAutomation))
{
    // The thread starts only in the body, after every member that run() reads has been
    // initialised. The thread member itself is declared last.
    thread = std::thread ([this] { run (); });
}

AudioPlayer::~AudioPlayer ()
{
    stop ();
}

void AudioPlayer::stop ()
{
    // The loop checks the flag only between blocks, so join waits for the current process call to
    // end. A second call finds the thread not joinable and only sets the flag again.
    stopping = true;
    if (thread.joinable ())
        thread.join ();
}

std::vector<PlayedEdit> AudioPlayer::playedEdits () const
{
    const std::lock_guard<std::mutex> guard (editsLock);
    return edits;
}

bool AudioPlayer::waitForBlocks (long n, std::chrono::milliseconds limit) const
{
    // The target counts from the blocks done at the moment of the call. With 10 done and n = 5, it
    // waits for 15.
    const auto target = done.load () + n;
    const auto end = Clock::now () + limit;
    while (done.load () < target)
    {
        // Stopping ends the wait early; the count is checked once more so that a target reached at
        // the last moment still answers true.
        if (Clock::now () >= end || stopping.load ())
            return done.load () >= target;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

void AudioPlayer::run ()
{
    std::vector<float> left, right;
    auto next = Clock::now ();
    for (long block = 0; !stopping.load (); ++block)
    {
        std::vector<ParamPoint> changes;
        std::vector<NoteOn> notes;
        {
            // Edits are taken before the lock is held and recorded in the order the controller
            // made them. Only perform edits go to the processor, all at sample offset 0; begin and
            // end edits are only recorded.
            const auto taken = plugin.takeEdits ();
            const std::lock_guard<std::mutex> guard (editsLock);
            for (const auto& edit : taken)
            {
                edits.push_back ({edit, block});
                if (edit.kind == Edit::Kind::perform)
                    changes.push_back ({edit.id, 0, edit.value});
            }
        }
        // Automation runs after the controller's edits are in changes, so it can see them and
        // avoid adding a second point for the same parameter.
        if (automation)
            automation (block, changes, notes);

        const auto started = Clock::now ();
        if (!plugin.process (frames, notes, changes, left, right))
            ++failed;
        const auto took = std::chrono::duration_cast<std::chrono::microseconds> (Clock::now () - started).count ();
        // Only this thread writes longest, so a plain compare and store keeps it the maximum.
        if (took > longest.load ())
            longest = took;
        ++done;

        if (paced)
        {
            // Each target is one period after the previous target, not after the block ended, so
            // process time does not add drift. When already late, the target resets to now, so
            // missed blocks are not run in a burst to catch up.
            next += period;
            const auto now = Clock::now ();
            if (next > now)
                std::this_thread::sleep_until (next);
            else
                next = now;
        }
    }
}

AudioPlayer::Automation touchModeLane (Steinberg::Vst::ParamID id)
{
    return [id] (long block, std::vector<ParamPoint>& changes, std::vector<NoteOn>& notes)
    {
        if (block == 0)
            notes.push_back ({});
        // A block that already carries a controller edit for id gets no automation point, so the
        // controller's value wins in that block.
        for (const auto& change : changes)
            if (change.id == id)
                return;
        // The value sweeps over 40 blocks from 0.3 up to 0.69 and then starts again. For example,
        // block 10 gives 0.3 + 0.4 * 10 / 40 = 0.4, and block 45 gives 0.35.
        changes.push_back ({id, 0, 0.3 + 0.4 * static_cast<double> (block % 40) / 40.0});
    };
}

} // namespace qvtest::vst3
