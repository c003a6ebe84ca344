// Who the global MIDI bus calls, against a plain model: learners join and leave through the bus
// and through its juce::ChangeBroadcaster base, hear broadcasts and are destroyed, each step on
// the message thread or on one of two workers, with the message loop run between steps as a host
// runs it. Each run is a child process, so that a call into a destroyed learner fails one case.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <sstream>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
 #include <sanitizer/asan_interface.h>
#endif

using namespace juce;

namespace
{

/** Counts the bus events it applies into a counter that outlives it. */
struct CountingLearner : MidiLearner
{
    explicit CountingLearner (std::atomic<int>& count)  : calls (count)
    {
        name = "cutoff";
        addMapping (new MidiMapEntry (MidiMessage::controllerEvent (1, 7, 0)));
    }

    void handleMidiValue (float) override   { ++calls; }

    std::atomic<int>& calls;
};

/** The same, leaving the bus first in its own destructor, as a class that may be destroyed off
    the message thread while listening should. */
struct LeavingFirstLearner : CountingLearner
{
    using CountingLearner::CountingLearner;
    ~LeavingFirstLearner() override   { leaveGlobalMidi(); }
};

/** Room for one learner at a time. Once it is destroyed the room is scrambled (and poisoned for
    ASan), so that a call into it crashes rather than passing unseen. */
class Slot
{
public:
    Slot()    { scramble(); }
    ~Slot()   { unpoison(); }

    CountingLearner* create (bool leavesFirst)
    {
        unpoison();
        calls = 0;
        learner = leavesFirst ? new (room) LeavingFirstLearner (calls) : new (room) CountingLearner (calls);
        return learner;
    }

    void destroy()
    {
        learner->~CountingLearner();
        learner = nullptr;
        scramble();
    }

    CountingLearner* get() const   { return learner; }
    int callCount() const          { return calls; }

private:
    void scramble()
    {
        std::memset (room, 0xa5, sizeof (room));
       #if defined(__SANITIZE_ADDRESS__)
        ASAN_POISON_MEMORY_REGION (room, sizeof (room));
       #endif
    }

    void unpoison()
    {
       #if defined(__SANITIZE_ADDRESS__)
        ASAN_UNPOISON_MEMORY_REGION (room, sizeof (room));
       #endif
    }

    static constexpr auto roomSize = std::max (sizeof (CountingLearner), sizeof (LeavingFirstLearner));
    alignas (std::max_align_t) unsigned char room[roomSize];
    CountingLearner* learner = nullptr;
    std::atomic<int> calls { 0 };
};

/** A thread of its own that runs one step at a time, as a host's worker thread would. */
class Worker
{
public:
    Worker()  : thread ([this] { run(); }) {}

    ~Worker()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            quit = true;
        }

        wake.notify_one();
        thread.join();
    }

    void start (std::function<void()> step)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            job = std::move (step);
            finished = false;
        }

        wake.notify_one();
    }

    bool isFinished() const   { return finished; }

private:
    void run()
    {
        for (;;)
        {
            std::function<void()> step;

            {
                std::unique_lock<std::mutex> lock (mutex);
                wake.wait (lock, [this] { return quit || job != nullptr; });

                if (quit)
                    return;

                step = std::move (job);
                job = nullptr;
            }

            step();
            finished = true;
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::function<void()> job;
    bool quit = false;
    std::atomic<bool> finished { true };
    std::thread thread;
};

enum class On { messageThread, workerA, workerB };

const char* nameOf (On where)
{
    return where == On::messageThread ? "message thread" : where == On::workerA ? "worker A" : "worker B";
}

ChangeBroadcaster& busAsBase()
{
    return globalMidi;
}

/** The host's side: this (the message thread) runs steps itself or hands them to a worker and
    runs the message loop meanwhile, then runs it again until everything the step posted has been
    delivered. A step that never ends ends the child process (exit 3). */
class Host
{
public:
    /** Runs the step where told. mustNotWait: this thread dispatches nothing while the step
        runs; true unless the step could not finish without the message thread. */
    bool run (On where, std::function<void()> step, bool mustNotWait = false)
    {
        auto ranAlone = true;

        if (where == On::messageThread)
        {
            step();
        }
        else
        {
            auto& worker = where == On::workerA ? workerA : workerB;
            worker.start (std::move (step));

            if (mustNotWait)
            {
                const auto end = Time::getMillisecondCounterHiRes() + 5000;

                while (! worker.isFinished() && Time::getMillisecondCounterHiRes() < end)
                    std::this_thread::yield();

                ranAlone = worker.isFinished();
            }

            if (! qvtest::dispatchUntil ([&] { return worker.isFinished(); }, 20000, 0))
                hung ("a step on a worker");
        }

        if (! qvtest::deliverPending (20000, 0))
            hung ("delivering what a step posted");

        return ranAlone;
    }

    /** Joins on a worker hold the message manager's lock, as JUCE asks of them. */
    static std::function<void()> withMessageManagerLock (std::function<void()> step)
    {
        return [step = std::move (step)]
        {
            const MessageManagerLock lock;

            if (lock.lockWasGained())
                step();
        };
    }

    std::function<void()> onHang;

private:
    void hung (const char* what)
    {
        std::fprintf (stderr, "hung: %s\n", what);

        if (onHang)
            onHang();

        std::fflush (stderr);
        std::_Exit (3);
    }

    Worker workerA, workerB;
};

void fillBus()
{
    globalMidi.clear();
    globalMidi.addEvent (MidiMessage::controllerEvent (1, 7, 5), 0);
}

// The sequence that once called a destroyed learner: it joins, leaves on a worker, joins again
// through the base on the message thread and is destroyed on that same worker; then the bus
// broadcasts. The learner leaves the bus only in MidiLearner's own destructor.
[[noreturn]] void rejoinThroughTheBaseAndDestroyWhereItLeft (bool firstJoinThroughTheBus)
{
    qvtest::exitIfHungAfter (30000, 3);
    Host host;
    Slot slot;
    auto* learner = slot.create (false);
    fillBus();

    if (firstJoinThroughTheBus)
        globalMidi.addChangeListener (learner);
    else
        busAsBase().addChangeListener (learner);

    host.run (On::workerA, [learner] { learner->leaveGlobalMidi(); });
    host.run (On::messageThread, [learner] { busAsBase().addChangeListener (learner); });
    host.run (On::workerA, [&slot] { slot.destroy(); });

    globalMidi.sendChangeMessage();
    host.run (On::messageThread, [] { globalMidi.sendSynchronousChangeMessage(); });
    std::_Exit (0);
}

TEST (GlobalMidiBusMembership, ALearnerRejoinedThroughTheBaseAndDestroyedOnTheThreadItLeftOnIsNeverCalled)
{
    EXPECT_EXIT (rejoinThroughTheBaseAndDestroyWhereItLeft (false), testing::ExitedWithCode (0), "")
        << "first joined through the base";
    EXPECT_EXIT (rejoinThroughTheBaseAndDestroyWhereItLeft (true), testing::ExitedWithCode (0), "")
        << "first joined through the bus";
}

/** A plain model of one slot: whether a learner lives there and on which of the bus's lists a
    caller has put it. */
struct ModelLearner
{
    bool lives = false;
    bool onBus = false;    // joined through GlobalMidi
    bool onBase = false;   // joined through the base
    On leftOn = On::messageThread;
    bool rejoinedThroughTheBaseSinceLeaving = false;
};

/** Random steps against the model. Steps follow the bus's documented rules: joins and removals
    through the base hold the message manager's lock off the message thread, and a learner on the
    bus is not added again through the base. */
class ModelRun
{
public:
    explicit ModelRun (unsigned seed)  : random (seed)
    {
        host.onHang = [this] { printRecentSteps(); };
    }

    /** Exit code 0 when every broadcast called exactly whom the model says and every leave
        the waiting rules let go without the message thread did so. */
    [[noreturn]] void runAndExit (int steps)
    {
        fillBus();

        for (int i = 0; i < steps; ++i)
            takeRandomStep();

        for (size_t i = 0; i < slots.size(); ++i)
            if (model[i].lives)
                destroy (i, pickThread());

        broadcast (On::messageThread, true);

        std::fprintf (stderr, "broadcasts checked: %d\n", broadcastsChecked);
        std::fprintf (stderr, "leaves and destructions that had to go without the message thread: %d\n",
                      leavesWithoutMessageThread);
        std::fprintf (stderr, "rejoined through the base, then destroyed on the worker it left on: %d\n",
                      destroyedWhereLeftAfterRejoining);
        std::fflush (stderr);
        std::_Exit (failures == 0 ? 0 : 2);
    }

private:
    void takeRandomStep()
    {
        const auto roll = pick (100);
        const auto i = static_cast<size_t> (pick (static_cast<int> (slots.size())));
        auto& m = model[i];
        const auto where = pickThread();

        if (! m.lives)
        {
            if (roll < 60)
                create (i, where);
            else
                broadcast (where, roll < 80);

            return;
        }

        if (roll < 16)       joinThroughTheBus (i, where);
        else if (roll < 32)  { if (! m.onBus) joinThroughTheBase (i, where); }
        else if (roll < 46)  leave (i, where, true);
        else if (roll < 56)  leave (i, where, false);
        else if (roll < 64)  removeThroughTheBase (i, where);
        else if (roll < 84)  broadcast (where, roll < 74);
        else                 destroy (i, where);
    }

    void create (size_t i, On where)
    {
        const auto leavesFirst = pick (2) == 0;
        log (i, where, leavesFirst ? "create (leaves first)" : "create");
        host.run (where, [this, i, leavesFirst] { slots[i].create (leavesFirst); });
        model[i] = {};
        model[i].lives = true;
    }

    void joinThroughTheBus (size_t i, On where)
    {
        log (i, where, "join through the bus");
        auto* learner = slots[i].get();
        runLocked (where, [learner] { globalMidi.addChangeListener (learner); });
        model[i].onBus = true;
        model[i].onBase = false;
    }

    void joinThroughTheBase (size_t i, On where)
    {
        log (i, where, "join through the base");
        auto* learner = slots[i].get();
        runLocked (where, [learner] { busAsBase().addChangeListener (learner); });
        model[i].onBase = true;
        model[i].rejoinedThroughTheBaseSinceLeaving = true;
    }

    void leave (size_t i, On where, bool throughLeaveGlobalMidi)
    {
        log (i, where, throughLeaveGlobalMidi ? "leaveGlobalMidi" : "remove through the bus");
        auto* learner = slots[i].get();
        runLeaving (i, where, [learner, throughLeaveGlobalMidi]
        {
            if (throughLeaveGlobalMidi)
                learner->leaveGlobalMidi();
            else
                globalMidi.removeChangeListener (learner);
        });

        model[i].onBus = model[i].onBase = false;
        model[i].leftOn = where;
        model[i].rejoinedThroughTheBaseSinceLeaving = false;
    }

    void removeThroughTheBase (size_t i, On where)
    {
        // Past the bus: a learner on the bus's own list stays there.
        log (i, where, "remove through the base");
        auto* learner = slots[i].get();
        runLocked (where, [learner] { busAsBase().removeChangeListener (learner); });
        model[i].onBase = false;
    }

    void destroy (size_t i, On where)
    {
        log (i, where, "destroy");

        const auto& m = model[i];

        if (where != On::messageThread && where == m.leftOn && m.rejoinedThroughTheBaseSinceLeaving)
            ++destroyedWhereLeftAfterRejoining;

        runLeaving (i, where, [this, i] { slots[i].destroy(); });
        model[i] = {};
    }

    /** Runs a leave or a destruction. Off the message thread it has to go without the message
        thread when the waiting rules say so: a learner on the bus's own list never waits, nor
        does any learner while JUCE's list of the bus is empty (nobody is on either list, so the
        dispatcher has gone too). */
    void runLeaving (size_t i, On where, std::function<void()> step)
    {
        const auto nobodyListens = std::none_of (model.begin(), model.end(),
                                                 [] (const ModelLearner& m) { return m.onBus || m.onBase; });
        // After a first failure the rest of the run only checks the calls, rather than taking the
        // guard's time at every step.
        const auto mustNotWait = failures == 0 && where != On::messageThread
                              && (model[i].onBus || nobodyListens);

        if (! host.run (where, std::move (step), mustNotWait))
            fail ("waited for the message thread where the waiting rules say it must not", i);
        else if (mustNotWait)
            ++leavesWithoutMessageThread;
    }

    void broadcast (On where, bool synchronously)
    {
        // Only the message thread may broadcast synchronously.
        const auto synchronous = synchronously && where == On::messageThread;
        logText (std::string ("broadcast ") + (synchronous ? "synchronously" : "asynchronously")
                 + " on " + nameOf (where));

        std::array<int, numSlots> before {};

        for (size_t i = 0; i < slots.size(); ++i)
            before[i] = slots[i].callCount();

        host.run (where, [synchronous]
        {
            if (synchronous)
                globalMidi.sendSynchronousChangeMessage();
            else
                globalMidi.sendChangeMessage();
        });

        ++broadcastsChecked;

        for (size_t i = 0; i < slots.size(); ++i)
        {
            if (! model[i].lives)
                continue;

            const auto expected = model[i].onBus || model[i].onBase ? 1 : 0;
            const auto calls = slots[i].callCount() - before[i];

            if (calls != expected)
                fail ("called " + std::to_string (calls) + " times; the model says "
                      + std::to_string (expected), i);
        }
    }

    /** Joins and removals through JUCE's list: off the message thread, with its lock. */
    void runLocked (On where, std::function<void()> step)
    {
        host.run (where, where == On::messageThread ? std::move (step)
                                                    : Host::withMessageManagerLock (std::move (step)));
    }

    On pickThread()   { return static_cast<On> (pick (3)); }
    int pick (int n)  { return std::uniform_int_distribution<int> (0, n - 1) (random); }

    void log (size_t i, On where, const char* what)
    {
        logText ("learner " + std::to_string (i) + ": " + what + " on " + nameOf (where));
    }

    void logText (std::string line)
    {
        recent.push_back (std::to_string (stepNumber++) + " " + line);

        if (recent.size() > 40)
            recent.pop_front();
    }

    void fail (const std::string& what, size_t i)
    {
        if (failures++ < 5)
        {
            std::fprintf (stderr, "learner %d: %s\n", static_cast<int> (i), what.c_str());
            printRecentSteps();
        }
    }

    void printRecentSteps() const
    {
        for (const auto& line : recent)
            std::fprintf (stderr, "  %s\n", line.c_str());
    }

    static constexpr size_t numSlots = 4;
    std::array<Slot, numSlots> slots;
    std::array<ModelLearner, numSlots> model;
    Host host;
    std::mt19937 random;
    std::deque<std::string> recent;
    int stepNumber = 0;
    int failures = 0;
    int broadcastsChecked = 0;
    int leavesWithoutMessageThread = 0;
    int destroyedWhereLeftAfterRejoining = 0;
};

struct GlobalMidiBusModel : testing::TestWithParam<unsigned> {};

TEST_P (GlobalMidiBusModel, EveryBroadcastCallsWhomTheModelSays)
{
    // The counts printed at the end must show that the sequences that matter were taken.
    EXPECT_EXIT ({
        qvtest::exitIfHungAfter (100000, 3);
        ModelRun (GetParam()).runAndExit (3000);
    }, testing::ExitedWithCode (0), "then destroyed on the worker it left on: [1-9]");
}

INSTANTIATE_TEST_SUITE_P (Seeds, GlobalMidiBusModel, testing::Values (1u, 2u, 3u));

} // namespace
