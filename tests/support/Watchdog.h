// Ends the process when a step of a test has not come back in time, so that a deadlock or a wait
// without end fails the run instead of stopping it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace qvtest
{

// Armed on construction, disarmed by destruction; any thread.
class Watchdog
{
  public:
    Watchdog (std::chrono::seconds limit, std::string what) : task (std::move (what))
    {
        thread = std::thread (
            [this, limit]
            {
                std::unique_lock<std::mutex> guard (lock);
                if (!done.wait_for (guard, limit, [this] { return finished; }))
                {
                    std::fprintf (stderr, "watchdog: %s did not come back within %lld s: a hang\n",
                                  task.c_str (), static_cast<long long> (limit.count ()));
                    std::fflush (stderr);
                    std::_Exit (3);
                }
            });
    }
    ~Watchdog ()
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            finished = true;
        }
        done.notify_all ();
        thread.join ();
    }
    Watchdog (const Watchdog&) = delete;
    Watchdog& operator= (const Watchdog&) = delete;

  private:
    std::string task;
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    std::thread thread;
};

} // namespace qvtest
