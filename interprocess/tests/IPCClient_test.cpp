/*
 * Tests IPCClient end to end against a TestService bound in a temporary folder that
 * UPDATER_IPC_DIR points at. Each test starts the service with its own handler, talks to it
 * through a client for the service name UpdaterHelper, and checks the returned error code, the
 * reply text and the requests the service recorded. The Gate helper holds chosen requests inside
 * the handler, so a reply stays pending while the test probes the client.
 */
#include "IPCClient.h"
#include "IPCCommon.h"
#include "TestService.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <optional>

using namespace Velmora::IPC;
using namespace IPCTest;
using Clock = std::chrono::steady_clock;

namespace {

// The client of service "UpdaterHelper" talks to this socket name.
const std::string kFullName = "com.Velmora.UpdaterHelper";

// The client takes its reply text from this data entry, as the first test asserts.
Message Reply(const std::string& text)
{
    Message reply;
    reply.SetData(kPropertyMessage, text);
    return reply;
}

class IPCClientTest : public ::testing::Test
{
protected:
    std::unique_ptr<TestService> Serve(Service::Handler handler)
    {
        return std::make_unique<TestService>(mDir.path().string(), kFullName, std::move(handler));
    }

    TestSupport::TempDir mDir;
    // Declared after mDir because its initializer reads mDir's path, and members are initialized
    // in declaration order.
    TestSupport::ScopedEnv mIpcDir{"UPDATER_IPC_DIR", mDir.path().string()};
};

// Holds requests whose text is "wait" until Open; answers everything with "re:" + text.
class Gate
{
public:
    // Runs on the service's serving thread; because the service handles one request at a time, a
    // held "wait" also holds back every later request.
    std::optional<Message> Handle(const Service::Request& request)
    {
        // Dereferenced without a check: every request in these tests carries the message data
        // entry.
        const std::string text = *request.message.GetData(kPropertyMessage);
        std::unique_lock<std::mutex> lock(mMutex);
        if (text == "wait")
            mChanged.wait(lock, [this] { return mOpen; });
        return Reply("re:" + text);
    }
    void Open()
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mOpen = true;
        }
        mChanged.notify_all();
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mOpen = false;
};

} // namespace

TEST_F(IPCClientTest, ReplyTextComesFromTheMessageDataEntry)
{
    const struct
    {
        const char* what;
        std::optional<std::string> replyData;   // nullopt: reply without "message"
        std::string expected;
    } cases[] = {
        {"bytes o and k", std::string("ok"), "ok"},
        {"no message entry", std::nullopt, ""},
        {"data with a zero byte", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A fresh service for each case; it is destroyed at the end of the iteration, before the
        // next case binds.
        auto service = Serve([&c](const Service::Request&) {
            Message reply;
            if (c.replyData)
                reply.SetData(kPropertyMessage, *c.replyData);
            // The extra string entry shows that only the message data entry becomes reply text.
            reply.SetString("other", "ignored");
            return reply;
        });
        IPCClient client("updater", "UpdaterHelper", 0, true);
        // Seeded with "stale", so each case proves the reply is overwritten, and becomes an empty
        // string when the entry is missing.
        std::string reply = "stale";
        const IPCErrorCode code = client.SyncSendWithReply("run something", reply);
        EXPECT_EQ(code.GetValue(), NoError);
        EXPECT_EQ(reply, c.expected);

        // What went over the wire: exactly the two-entry dictionary.
        ASSERT_EQ(service->Requests().size(), 1u);
        EXPECT_EQ(service->Requests()[0].message, CreateMessage("updater", "run something"));
        EXPECT_TRUE(service->Requests()[0].expectsReply);
    }
}

TEST_F(IPCClientTest, ReceiveReplyWithoutSendLeavesTheReplyUntouched)
{
    auto service = Serve([](const Service::Request&) { return Reply("ok"); });
    IPCClient client("updater", "UpdaterHelper", 0, true);
    std::string reply = "untouched";
    EXPECT_EQ(client.ReceiveReply(reply).GetValue(), NoMessageSent);
    EXPECT_EQ(reply, "untouched");

    // Also after a completed exchange: the pending slot is empty again.
    ASSERT_FALSE(client.SyncSendWithReply("x", reply));
    reply = "untouched";
    EXPECT_EQ(client.ReceiveReply(reply).GetValue(), NoMessageSent);
    EXPECT_EQ(reply, "untouched");
}

TEST_F(IPCClientTest, SendsWhileAReplyIsPendingAreRefusedAndSendNothing)
{
    Gate gate;
    auto service = Serve([&gate](const Service::Request& request) { return gate.Handle(request); });
    IPCClient client("updater", "UpdaterHelper", 0, true);
    ASSERT_FALSE(client.AsyncSendWithReply("wait"));
    // Waits until the service holds the request, so the sends below meet a reply that is truly
    // pending.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return service->Requests().size() == 1; }));

    EXPECT_EQ(client.AsyncSendWithReply("second").GetValue(), OperationInProgress);
    EXPECT_EQ(client.Send("third").GetValue(), OperationInProgress);
    std::string dummy;
    EXPECT_EQ(client.SyncSendWithReply("fourth", dummy).GetValue(), OperationInProgress);

    gate.Open();
    std::string reply;
    EXPECT_FALSE(client.ReceiveReply(reply));
    EXPECT_EQ(reply, "re:wait");
    // The same connection delivers in order, so once "last" is answered anything sent
    // before it would have been seen.
    EXPECT_FALSE(client.Send("one-way"));
    EXPECT_FALSE(client.SyncSendWithReply("last", reply));
    EXPECT_EQ(reply, "re:last");
    // The three refused sends never reached the service: it saw only the held request and the two
    // sent afterwards.
    EXPECT_EQ(service->Texts(), (std::vector<std::string>{"wait", "one-way", "last"}));
    EXPECT_FALSE(service->Requests()[1].expectsReply);
}

TEST_F(IPCClientTest, MissingServiceGivesConnectionFailedAndTheNextSendConnectsAnew)
{
    IPCClient client("updater", "UpdaterHelper", 0, true);
    std::string reply = "before";
    EXPECT_EQ(client.SyncSendWithReply("run x", reply).GetValue(), ConnectionFailed);
    EXPECT_EQ(reply, "");   // cleared by the send, no reply came

    // The same client object; this send connects anew to the service started only now.
    auto service = Serve([](const Service::Request&) { return Reply("ok"); });
    EXPECT_EQ(client.SyncSendWithReply("run x", reply).GetValue(), NoError);
    EXPECT_EQ(reply, "ok");
}

TEST_F(IPCClientTest, TimeoutCancelsTheConnectionAndReturnsItsError)
{
    std::atomic<bool> answered{false};
    auto service = Serve([&answered](const Service::Request& request) -> std::optional<Message> {
        if (*request.message.GetData(kPropertyMessage) == "silent")
            return std::nullopt;
        answered = true;
        return Reply("ok");
    });
    // The third argument sets the 250 ms wait that the timing checks below bound.
    IPCClient client("updater", "UpdaterHelper", 250, true);
    std::string reply = "untouched";
    ASSERT_FALSE(client.AsyncSendWithReply("silent"));
    reply = "untouched";
    const auto start = Clock::now();
    const IPCErrorCode code = client.ReceiveReply(reply);
    const auto waited = Clock::now() - start;
    EXPECT_EQ(code.GetValue(), ConnectionFailed);   // the cancelled connection's error, not ReplyTimeout
    EXPECT_EQ(reply, "untouched");
    EXPECT_GE(waited, std::chrono::milliseconds(250));
    EXPECT_LT(waited, std::chrono::seconds(2));

    // The cancelled connection is replaced by the next send.
    EXPECT_FALSE(client.SyncSendWithReply("again", reply));
    EXPECT_EQ(reply, "ok");
    EXPECT_TRUE(answered);
}

TEST_F(IPCClientTest, DestructorReturnsPromptlyWithAReplyPending)
{
    // The handler never replies, so the request stays pending until the client is destroyed.
    auto service = Serve([](const Service::Request&) { return std::nullopt; });
    auto client = std::make_unique<IPCClient>("updater", "UpdaterHelper", 0, true);
    ASSERT_FALSE(client->AsyncSendWithReply("silent"));
    ASSERT_TRUE(TestSupport::WaitFor([&] { return service->Requests().size() == 1; }));
    const auto start = Clock::now();
    client.reset();
    // The destructor must not wait for the reply that never comes.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
}

TEST_F(IPCClientTest, ClientNameTravelsAsSource)
{
    auto service = Serve([](const Service::Request&) { return Reply("ok"); });
    IPCClient client("first", "UpdaterHelper", 0, true);
    std::string reply;
    ASSERT_FALSE(client.SyncSendWithReply("a", reply));
    // The rename takes effect from the next message, which carries the new name under
    // kPropertySource.
    client.SetClientName("second");
    ASSERT_FALSE(client.SyncSendWithReply("b", reply));
    const auto requests = service->Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(*requests[0].message.GetString(kPropertySource), "first");
    EXPECT_EQ(*requests[1].message.GetString(kPropertySource), "second");
}
