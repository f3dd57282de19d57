/*
 * Tests SharedQueue and ActiveDownloader. The queue keeps pushes in order, keeps duplicates, and
 * blocks WaitAndPop until a push arrives. The downloader runs jobs one after another on one thread
 * that is not the caller's. Its destruction waits for the running job and the queued jobs, and it
 * logs a start line and an exit line. A separate child process checks that a worker thread which
 * cannot start makes createActive throw std::system_error carrying EAGAIN.
 */
#include "resources/Active.h"
#include "resources/SharedQueue.h"

#include "LogCapture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <fstream>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

using namespace Velmora::UpdateManager;
using namespace std::chrono_literals;
using TestSupport::LogCapture;

TEST(SharedQueue, KeepsOrderAndCountsEveryPush)
{
    SharedQueue<int> queue;
    EXPECT_TRUE(queue.Empty());
    queue.PopFront(); // nothing to drop: no effect
    EXPECT_TRUE(queue.Empty());

    // Two equal values are pushed, so one PopFront must leave one behind; the queue does not merge
    // duplicates.
    queue.Push(1);
    queue.Push(1);
    queue.PopFront();
    EXPECT_FALSE(queue.Empty());
    queue.PopFront();
    EXPECT_TRUE(queue.Empty());

    queue.Push(7);
    queue.Push(8);
    int value = 0;
    queue.WaitAndPop(value);
    EXPECT_EQ(value, 7);
    queue.WaitAndPop(value);
    EXPECT_EQ(value, 8);
}

TEST(SharedQueue, WaitAndPopBlocksUntilAPushFromAnotherThread)
{
    SharedQueue<int> queue;
    auto popped = std::async(std::launch::async, [&] {
        int value = 0;
        queue.WaitAndPop(value);
        return value;
    });
    // The 50 ms timeout shows that the popping thread is still blocked on the empty queue before
    // anything is pushed.
    EXPECT_EQ(popped.wait_for(50ms), std::future_status::timeout);
    queue.Push(42);
    ASSERT_EQ(popped.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(popped.get(), 42);
}

TEST(ActiveDownloader, RunsJobsInOrderOnOneWorkerThread)
{
    std::mutex mutex;
    std::vector<std::pair<char, std::thread::id>> ran;
    {
        // The object lives only in this block. Leaving the block destroys it, and the checks below
        // rely on destruction having run every queued job.
        auto active = ActiveDownloader::createActive("product");
        for (char name : {'A', 'B', 'C'})
            active->Send([&, name] {
                std::lock_guard<std::mutex> lock(mutex);
                ran.emplace_back(name, std::this_thread::get_id());
            });
        active->Send(nullptr); // an empty job is skipped
    }
    ASSERT_EQ(ran.size(), 3u);
    EXPECT_EQ(ran[0].first, 'A');
    EXPECT_EQ(ran[1].first, 'B');
    EXPECT_EQ(ran[2].first, 'C');
    // The jobs run on a thread other than the test's, and all three run on the same thread.
    EXPECT_NE(ran[0].second, std::this_thread::get_id());
    EXPECT_EQ(ran[1].second, ran[0].second);
    EXPECT_EQ(ran[2].second, ran[0].second);
}

TEST(ActiveDownloader, DestructionWaitsForTheRunningAndTheQueuedJobs)
{
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::atomic<bool> longJobStarted{false};
    std::atomic<int> finished{0};

    auto active = ActiveDownloader::createActive("product");
    // The first job waits on the gate, which keeps the other two jobs queued behind it.
    active->Send([&] {
        longJobStarted = true;
        opened.wait();
        ++finished;
    });
    active->Send([&] { ++finished; });
    active->Send([&] { ++finished; });
    // The test waits until the long job is really running, so the reset below happens in the
    // middle of a job.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return longJobStarted.load(); }));

    // The reset runs on another thread because destruction is expected to block until the gate
    // opens. Calling it here would block this thread before set_value.
    auto destroyed = std::async(std::launch::async, [&] { active.reset(); });
    EXPECT_EQ(destroyed.wait_for(100ms), std::future_status::timeout);
    EXPECT_EQ(finished.load(), 0);
    gate.set_value();
    ASSERT_EQ(destroyed.wait_for(5s), std::future_status::ready);
    // All three jobs count, so destruction runs the queued jobs instead of dropping them.
    EXPECT_EQ(finished.load(), 3);
}

TEST(ActiveDownloader, IdleObjectLogsStartAndExit)
{
    LogCapture log;
    auto active = ActiveDownloader::createActive("Editor");
    active.reset();
    EXPECT_TRUE(log.Has("download info ActiveDownloader Start Thread Editor"));
    // The exit line has no space between "Thread" and the name, and the check matches it exactly.
    EXPECT_TRUE(log.Has("download info ActiveDownloader Exit ThreadEditor"));
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Runs in a fresh process started by the test below (a forked child would reuse thread stacks
// cached by earlier tests). The address space is limited to about what the process already
// uses, so no thread stack can be mapped.
TEST(ActiveDownloader, ThreadStartProbe)
{
    if (!std::getenv("UPDATER_TEST_THREAD_START_PROBE"))
        GTEST_SKIP() << "only run by ThreadThatCannotStartFailsToTheCaller";
    unsigned long pages = 0;
    // The first field of /proc/self/statm is the process's total size in pages.
    std::ifstream("/proc/self/statm") >> pages;
    // The limit is the current size plus 1 MiB of headroom. For example, 50000 pages of 4096 bytes
    // give 204800000 + 1048576 bytes.
    const rlim_t limit = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (1u << 20);
    const rlimit bound{limit, limit};
    // The soft and hard limits are both lowered. This is acceptable only because the probe runs in
    // a process of its own.
    ASSERT_EQ(setrlimit(RLIMIT_AS, &bound), 0);
    try
    {
        auto active = ActiveDownloader::createActive("product");
        std::puts("probe: thread started");
    }
    catch (const std::system_error& error)
    {
        // The parent searches this output for the EAGAIN value.
        std::printf("probe: system_error %d\n", error.code().value());
    }
    // The output is flushed so that the parent's captured output holds the probe line before the
    // child exits.
    std::fflush(stdout);
}

TEST(ActiveDownloader, ThreadThatCannotStartFailsToTheCaller)
{
    if (kSanitized)
        GTEST_SKIP() << "sanitizers reserve address space on their own";
    // The child inherits this variable, so the probe runs there instead of skipping.
    TestSupport::ScopedEnv probe("UPDATER_TEST_THREAD_START_PROBE", std::string("1"));
    // /proc/self/exe starts this same test binary again, filtered down to the probe.
    const TestSupport::ChildResult result = TestSupport::RunProgram(
        {"/proc/self/exe", "--gtest_filter=ActiveDownloader.ThreadStartProbe"});
    // Exit status 0 means the probe test passed in the child, that is, setrlimit succeeded and
    // nothing escaped the try block.
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_NE(result.output.find("probe: system_error " + std::to_string(EAGAIN)), std::string::npos)
        << result.output;
}
