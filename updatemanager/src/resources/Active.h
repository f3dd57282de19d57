#pragma once

#include "resources/SharedQueue.h"

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace Velmora {
namespace UpdateManager {

// An active object: one worker thread that runs the jobs sent to it, one at a time, in the
// order they were sent. Destruction waits for every job already sent, the running one included.
class ActiveDownloader
{
public:
    using Job = std::function<void()>;

    // Creates the object with its thread already running. Throws std::system_error when the
    // thread cannot be started; nothing is left behind in that case.
    static std::unique_ptr<ActiveDownloader> createActive(const std::string& name);

    // Objects are made through createActive; the constructor alone starts no thread.
    explicit ActiveDownloader(const std::string& name);
    ActiveDownloader(const ActiveDownloader&) = delete;
    ActiveDownloader& operator=(const ActiveDownloader&) = delete;

    // Queues `job` (an empty one is skipped) and returns at once. Any thread.
    void Send(Job job);

    // Sends the final job and joins the thread; runs every job queued before it first.
    virtual ~ActiveDownloader();

private:
    // The worker loop; runs on mThread only.
    void Run();
    // Ends the worker loop; only ever run as a job on the worker thread.
    void DoDone();

    std::string mName;
    SharedQueue<Job> mJobs;
    std::thread mThread;
    bool mDone = false;
};

} // namespace UpdateManager
} // namespace Velmora
