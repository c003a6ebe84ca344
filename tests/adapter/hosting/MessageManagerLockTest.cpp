// The message manager lock of the JUCE that the plug-in ships, taken the way hosts make the plug-in
// take it: from a host thread while the message thread runs its loop (a host releasing the
// component, setting up processing or restoring state off JUCE's message thread). The lock lives on
// the taking thread's stack and ends as soon as the work is done; the message thread must be out of
// it by then. The ThreadSanitizer run reports any access of the message thread to an ended lock.
#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace juce
{
// One pass of the Linux message loop, as JUCE's own plug-in message thread runs it (this build has
// no modal loops).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

TEST (ShippedJuce, AMessageManagerLockFromAnotherThreadCanEndAtOnce)
{
    constexpr int rounds = 2000;
    std::atomic<int> gained{0};
    std::atomic<bool> finished{false};

    std::thread host ([&] {
        for (int i = 0; i < rounds; ++i)
        {
            const juce::MessageManagerLock lock;
            if (lock.lockWasGained ())
                ++gained;
        }
        finished = true;
    });

    // The loop spins rather than sleeps between messages: the sooner a lock's message is handled,
    // the likelier its thread has not yet begun to wait for it.
    while (!finished)
        juce::dispatchNextMessageOnSystemQueue (true);
    host.join ();

    EXPECT_EQ (gained.load (), rounds);
}
