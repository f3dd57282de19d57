#pragma once

#include "CSingleton.h"

#include <boost/lockfree/spsc_queue.hpp>

#include <atomic>
#include <thread>

namespace Velmora {
namespace UpdateManager {

class Installer;

// The one worker thread that runs scheduled installer records one after another and hands
// each finished record back. The UI thread is the only producer of the input queue and the
// only consumer of the output queue; the worker is the other side of both, so no lock is
// taken. Records are referred to by address and must stay alive and in place while queued
// or running.
class InstallThread : public CSingleton<InstallThread>
{
public:
    // Starts the worker (it polls for work every 500 ms while idle).
    InstallThread();
    // Requests the worker to stop and joins it: waits for the record being run and for every
    // record still queued, plus up to one idle poll.
    virtual ~InstallThread();

    InstallThread(const InstallThread&) = delete;
    InstallThread& operator=(const InstallThread&) = delete;

    // UI thread. Queues a record to be run; ignores null and drops the record silently when
    // 32 records are already waiting.
    void ScheduleInstall(Installer* installer);
    // UI thread. True when at least one finished record waits to be collected.
    bool HasOutputCommand();
    // UI thread. The oldest finished record, or null when there is none.
    Installer* PopOutputCommand();
    // Requests the worker to stop and joins it (same wait as the destructor). Not from the
    // worker itself.
    void ExitAndJoin();
    // The worker loop; runs on the thread started by the constructor.
    void Run();

private:
    static constexpr size_t kQueueCapacity = 32;
    using Queue = boost::lockfree::spsc_queue<Installer*, boost::lockfree::capacity<kQueueCapacity>>;

    std::thread mThread;
    std::atomic<bool> mExit{false};
    Queue mInputQueue;
    Queue mOutputQueue;
};

} // namespace UpdateManager
} // namespace Velmora
