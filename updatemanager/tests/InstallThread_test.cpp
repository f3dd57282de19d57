/*
 * Tests the install worker singleton. Records enter its queue through Installer::StartInstall, run
 * one at a time on the worker thread, and come back through HasOutputCommand and PopOutputCommand.
 * The fixture resets the singleton around every test. It also replaces the open tool with a script
 * that blocks until a ".go" file appears, so a test can hold the worker inside one record's Run.
 * Quick records name files that do not exist, so Run ends at once with UpdateNeeded. Gated records
 * name real .pkg files, which Run hands to the blocking open tool. Ordering is checked through the
 * captured install-channel log.
 */
#include "InstallFixture.h"
#include "resources/InstallThread.h"
#include "resources/Installer.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <thread>

namespace fs = boost::filesystem;
using namespace Velmora::UpdateManager;
using InstallTest::Quoted;
using TestSupport::WaitFor;

namespace {

// Each test starts from no instance and ends with none, so no queue, thread or log line carries
// over between tests.
class InstallThreadTest : public InstallTest::InstallFixture
{
protected:
    InstallThreadTest()
    {
        InstallThread::destroyInstance();
        // A manual install whose "installer application" stays open until the test lets it go.
        InstallTool("UPDATER_OPEN", "open",
                    "touch \"$2.started\"\nwhile [ ! -e \"$2.go\" ]; do sleep 0.01; done\n");
    }
    // Runs before mRecords is destroyed, so the worker finishes with every record while the
    // records still exist.
    ~InstallThreadTest() override { InstallThread::destroyInstance(); }

    // A record whose Run ends at once (its file does not exist).
    Installer* QuickRecord(const std::string& name)
    {
        // The "missing" folder is never created, so Run logs "does not exist" and sets
        // UpdateNeeded without calling any tool.
        return AddRecord(Root() / "missing" / name);
    }
    // A record whose Run blocks until Release(record).
    Installer* GatedRecord(const std::string& name)
    {
        // A real .pkg file is opened as it is, which reaches the blocking open script.
        const fs::path file = Root() / "Downloads" / name;
        TestSupport::WriteFile(file, "package");
        return AddRecord(file);
    }
    // True once the open script has run for this record, which means the worker is now inside its
    // Run.
    bool Started(Installer* record) const { return fs::exists(record->GetFile().string() + ".started"); }
    void Release(Installer* record) { TestSupport::WriteFile(record->GetFile().string() + ".go", ""); }

    // Pops finished records until `count` have come back (or ten seconds passed).
    std::vector<Installer*> Collect(size_t count)
    {
        // Each poll drains every finished record, so the result can hold more than `count` if more
        // were ready.
        std::vector<Installer*> done;
        WaitFor([&] {
            while (InstallThread::getInstance()->HasOutputCommand())
                done.push_back(InstallThread::getInstance()->PopOutputCommand());
            return done.size() >= count;
        });
        return done;
    }

    // Destroyed after the instance, so no record dies while the thread may still use it.
    std::deque<Installer> mRecords;

private:
    // A deque keeps the addresses of earlier elements valid on emplace_back, so pointers already
    // handed to the thread stay good.
    Installer* AddRecord(const fs::path& file)
    {
        mRecords.emplace_back("http://downloads.example/" + file.filename().string(), file,
                              UpdateStatus::InstallInProgress);
        mRecords.back().SetStatus(UpdateStatus::InstallInProgress);
        return &mRecords.back();
    }
};

} // namespace

// An empty output queue does not block: Pop returns nullptr.
TEST_F(InstallThreadTest, EmptyOutputGivesNullAndFalse)
{
    InstallThread* thread = InstallThread::getInstance();
    EXPECT_FALSE(thread->HasOutputCommand());
    EXPECT_EQ(thread->PopOutputCommand(), nullptr);
}

// Both records go in before either is collected. They must come back in queue order, each having
// run to its "does not exist" end.
TEST_F(InstallThreadTest, RecordsRunOneAfterTheOtherAndComeBackInOrder)
{
    Installer* first = QuickRecord("First.dmg");
    Installer* second = QuickRecord("Second.dmg");
    first->StartInstall();
    second->StartInstall();
    EXPECT_EQ(Collect(2), (std::vector<Installer*>{first, second}));
    EXPECT_EQ(first->GetStatus(), UpdateStatus::UpdateNeeded);
    EXPECT_EQ(second->GetStatus(), UpdateStatus::UpdateNeeded);
    EXPECT_FALSE(InstallThread::getInstance()->HasOutputCommand());

    // The first StartInstall creates the thread, which logs the request and its start. After that,
    // each record logs "run" from the worker followed by Run's own two lines, with nothing in
    // between.
    const std::vector<std::string> expected = {
        "Request for installer thread to start",
        "Start install thread",
        "run " + Quoted(first->GetFile()),
        "Install " + first->GetFile().string(),
        Quoted(first->GetFile()) + " does not exist",
        "run " + Quoted(second->GetFile()),
        "Install " + second->GetFile().string(),
        Quoted(second->GetFile()) + " does not exist",
    };
    EXPECT_EQ(mLog.Messages(), expected);
}

// The worker is held in `running`, which is no longer queued. Forty nulls are ignored, 31 quick
// records and 1 gated record fill the 32 queue places, and `Dropped` is the 33rd.
TEST_F(InstallThreadTest, NullIsIgnoredAndA33rdWaitingRecordIsDropped)
{
    Installer* running = GatedRecord("Running.pkg");
    running->StartInstall();
    ASSERT_TRUE(WaitFor([&] { return Started(running); }));

    // Nulls take no place in the queue: 32 records still fit behind them.
    InstallThread* thread = InstallThread::getInstance();
    for (int i = 0; i < 40; ++i)
        thread->ScheduleInstall(nullptr);
    std::vector<Installer*> waiting;
    for (int i = 0; i < 31; ++i)
        waiting.push_back(QuickRecord("Waiting" + std::to_string(i) + ".dmg"));
    waiting.push_back(GatedRecord("Last.pkg"));  // holds the worker until the output is collected
    for (Installer* record : waiting)
        record->StartInstall();
    Installer* dropped = QuickRecord("Dropped.dmg");
    dropped->StartInstall();

    // Freeing the worker lets it drain the queue until it blocks again in Last.pkg.
    Release(running);
    std::vector<Installer*> expected{running};
    expected.insert(expected.end(), waiting.begin(), waiting.end() - 1);
    // Exactly 32 records come out: `running` plus the 31 quick ones. The 32nd queued record is
    // still held at that point.
    EXPECT_EQ(Collect(32), expected);
    Release(waiting.back());
    EXPECT_EQ(Collect(1), std::vector<Installer*>{waiting.back()});

    // The queue is already empty here, so destroying returns without running anything more.
    InstallThread::destroyInstance();  // runs whatever is still queued
    EXPECT_EQ(dropped->GetStatus(), UpdateStatus::InstallInProgress);
    EXPECT_FALSE(InstallThread::getInstance()->HasOutputCommand());
    // IndexOf gives -1 when no record matches, which proves the dropped record never reached the
    // worker.
    EXPECT_EQ(mLog.IndexOf({"install", "info", "run " + Quoted(dropped->GetFile())}), -1);
}

// Waits for "Start install thread" so that the worker is in its idle loop. The 1500 ms bound then
// limits how long one idle poll may last.
TEST_F(InstallThreadTest, DestroyingAnIdleThreadReturnsAfterOnePollAtMost)
{
    InstallThread::getInstance();
    ASSERT_TRUE(WaitFor([&] { return mLog.Contains({"install", "info", "Start install thread"}); }));
    const auto start = std::chrono::steady_clock::now();
    InstallThread::destroyInstance();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(elapsed, std::chrono::milliseconds(1500));
    ASSERT_FALSE(mLog.Records().empty());
    EXPECT_EQ(mLog.Records().back(), (TestSupport::LogRecord{"install", "info", "Exit installer thread"}));
}

// A destroyer thread stands in for shutdown while `running` is held and `queued` still waits.
TEST_F(InstallThreadTest, DestroyingWaitsForTheRunningRecordAndTheQueue)
{
    Installer* running = GatedRecord("Running.pkg");
    Installer* queued = QuickRecord("Queued.dmg");
    running->StartInstall();
    queued->StartInstall();
    ASSERT_TRUE(WaitFor([&] { return Started(running); }));

    std::atomic<bool> destroyed{false};
    // destroyInstance runs on its own thread because it blocks until the worker has ended.
    std::thread destroyer([&] {
        InstallThread::destroyInstance();
        destroyed = true;
    });
    // Not a synchronisation: only shows that nothing returns while the install runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(destroyed);

    // Once the open script returns, Run marks the record InstallComplete, the queued record runs
    // to UpdateNeeded, and only then does the thread exit.
    Release(running);
    destroyer.join();
    EXPECT_EQ(running->GetStatus(), UpdateStatus::InstallComplete);
    EXPECT_EQ(queued->GetStatus(), UpdateStatus::UpdateNeeded);
    const int exitIndex = mLog.IndexOf({"install", "info", "Exit installer thread"});
    EXPECT_EQ(exitIndex, static_cast<int>(mLog.Records().size()) - 1);
    // The exit line comes last, after the queued record's error, so the queue was drained before
    // the thread ended.
    EXPECT_GT(exitIndex, mLog.IndexOf({"install", "error", Quoted(queued->GetFile()) + " does not exist"}));
}
