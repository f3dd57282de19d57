/*
 * Tests the client-side Connection from CreateConnection at the frame level. Most tests serve the
 * socket with a RawServer, so the test itself accepts the link, reads the frames the connection
 * wrote and writes back chosen bytes; two tests use a TestService instead. A Recorder logs the
 * connection's events and reply completions in order under a mutex, and notes whether every reply
 * ran off the test thread. Tests wait on the log size before comparing its contents.
 */
#include "IPCCommon.h"
#include "IPCConnection.h"
#include "TestService.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using namespace Velmora::IPC;
using namespace IPCTest;

namespace {

const std::string kName = "com.Velmora.TransportTest";

// Records what a connection reports, in order: events as "event:<name>", replies as
// "reply:<status>:<message text>".
class Recorder
{
public:
    Connection::EventHandler Events()
    {
        return [this](Connection&, Connection::Event event) {
            // Indexed by the event's numeric value, so this order must follow the enumerators of
            // Connection::Event; the same holds for the reply statuses below.
            static const char* const names[] = {"invalid", "interrupted", "termination"};
            Add(std::string("event:") + names[static_cast<int>(event)]);
        };
    }
    Connection::ReplyHandler Replies()
    {
        return [this](const Connection::Reply& reply) {
            static const char* const names[] = {"received", "invalid", "interrupted", "sendfailed"};
            // A completion without the message data entry logs empty text, as in "reply:invalid:".
            const std::string* text = reply.message.GetData(kPropertyMessage);
            std::lock_guard<std::mutex> lock(mMutex);
            // Sticky: a single reply on the test thread leaves the flag false for good.
            mOtherThread = mOtherThread && std::this_thread::get_id() != mTestThread;
            mLog.push_back(std::string("reply:") + names[static_cast<int>(reply.status)] + ":" + (text ? *text : ""));
        };
    }
    std::vector<std::string> Log() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mLog;
    }
    bool WaitForCount(std::size_t count) const
    {
        return TestSupport::WaitFor([&] { return Log().size() >= count; });
    }
    bool RepliesOnOtherThread() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mOtherThread;
    }

private:
    void Add(const std::string& entry)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mLog.push_back(entry);
    }

    mutable std::mutex mMutex;
    std::vector<std::string> mLog;
    // Captured at construction, which happens on the test thread both for the fixture member and
    // for the recorders local to a test.
    const std::thread::id mTestThread = std::this_thread::get_id();
    bool mOtherThread = true;
};

// The reply copies the request's id, which is how a reply names the request it answers on the
// wire.
Frame ReplyTo(const Frame& request, const std::string& text)
{
    Frame reply;
    reply.kind = FrameKind::Reply;
    reply.id = request.id;
    reply.message.SetData(kPropertyMessage, text);
    return reply;
}

class TransportTest : public ::testing::Test
{
protected:
    std::string SocketPath() const { return (mDir / kName).string(); }

    TestSupport::TempDir mDir;
    TestSupport::ScopedEnv mIpcDir{"UPDATER_IPC_DIR", mDir.path().string()};
    Recorder mRecorder;
};

} // namespace

TEST_F(TransportTest, RequestAndOneWayMessageReachTheServiceAndTheReplyComesBackOnTheWorker)
{
    RawServer server(SocketPath());
    auto connection = CreateConnection(kName, false, mRecorder.Events());
    // Both sends happen before the server accepts, yet they must still arrive on one link in send
    // order.
    connection->Resume();
    connection->Send(CreateMessage("updater", "one-way"));
    connection->SendWithReply(CreateMessage("updater", "question"), mRecorder.Replies());

    UniqueFd peer = server.Accept();
    ASSERT_TRUE(peer.valid());
    Frame first, second;
    ASSERT_TRUE(ReadFrame(peer.get(), first));
    ASSERT_TRUE(ReadFrame(peer.get(), second));
    EXPECT_EQ(first.kind, FrameKind::OneWay);
    EXPECT_EQ(first.message, CreateMessage("updater", "one-way"));
    EXPECT_EQ(second.kind, FrameKind::Request);
    EXPECT_EQ(second.message, CreateMessage("updater", "question"));

    WriteAll(peer.get(), EncodeFrame(ReplyTo(second, "answer")));
    ASSERT_TRUE(mRecorder.WaitForCount(1));
    EXPECT_EQ(mRecorder.Log(), std::vector<std::string>{"reply:received:answer"});
    // The reply handler must not run on the thread that called SendWithReply.
    EXPECT_TRUE(mRecorder.RepliesOnOtherThread());
}

TEST_F(TransportTest, DroppedLinkInterruptsTheRequestAndTheNextSendLinksAgain)
{
    RawServer server(SocketPath());
    auto connection = CreateConnection(kName, false, mRecorder.Events());
    connection->Resume();
    connection->SendWithReply(CreateMessage("updater", "first"), mRecorder.Replies());
    {
        UniqueFd peer = server.Accept();
        Frame request;
        ASSERT_TRUE(ReadFrame(peer.get(), request));
    }   // the service hangs up without answering
    ASSERT_TRUE(mRecorder.WaitForCount(2));
    // The interrupted event is logged before the pending reply completes as interrupted.
    EXPECT_EQ(mRecorder.Log(), (std::vector<std::string>{"event:interrupted", "reply:interrupted:"}));

    connection->SendWithReply(CreateMessage("updater", "second"), mRecorder.Replies());
    // A fresh accept shows that the send opened a second link.
    UniqueFd peer = server.Accept();
    ASSERT_TRUE(peer.valid());
    Frame request;
    ASSERT_TRUE(ReadFrame(peer.get(), request));
    WriteAll(peer.get(), EncodeFrame(ReplyTo(request, "ok")));
    ASSERT_TRUE(mRecorder.WaitForCount(3));
    EXPECT_EQ(mRecorder.Log().back(), "reply:received:ok");
}

TEST_F(TransportTest, BadDataFromTheServiceInvalidatesTheConnection)
{
    Frame unsolicited;
    unsolicited.kind = FrameKind::Reply;
    unsolicited.id = 999;
    Frame request;
    request.kind = FrameKind::Request;
    request.id = 1;
    const struct
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"oversized frame", std::string("\x7f\xff\xff\xff", 4)},
        {"garbage", std::string("\x00\x00\x00\x09\xee\x00\x00\x00\x00\x00\x00\x00\x00", 13)},
        {"reply to nothing", EncodeFrame(unsolicited)},
        {"request from the service", EncodeFrame(request)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ::unlink(SocketPath().c_str());
        RawServer server(SocketPath());
        // A recorder and connection for each case, so the log counts start from zero every time.
        Recorder recorder;
        auto connection = CreateConnection(kName, false, recorder.Events());
        connection->Resume();
        connection->SendWithReply(CreateMessage("updater", "x"), recorder.Replies());
        UniqueFd peer = server.Accept();
        Frame received;
        ASSERT_TRUE(ReadFrame(peer.get(), received));
        WriteAll(peer.get(), c.bytes);
        ASSERT_TRUE(recorder.WaitForCount(2));
        // Each kind of bad input from the service ends the same way: the invalid event first, then
        // the pending reply completes as invalid.
        EXPECT_EQ(recorder.Log(), (std::vector<std::string>{"event:invalid", "reply:invalid:"}));

        // Invalid is final: later requests fail at once and nothing links again.
        connection->SendWithReply(CreateMessage("updater", "y"), recorder.Replies());
        // The later request completes as invalid without a new link, which the 50 ms accept below
        // confirms.
        ASSERT_TRUE(recorder.WaitForCount(3));
        EXPECT_EQ(recorder.Log().back(), "reply:invalid:");
        EXPECT_FALSE(server.Accept(std::chrono::milliseconds(50)).valid());
    }
}

TEST_F(TransportTest, MissingServiceInvalidatesBeforeCompletingTheReply)
{
    // With the flag true and no server at all, the connection turns invalid, and the event again
    // comes before the reply.
    auto connection = CreateConnection(kName, true, mRecorder.Events());
    connection->Resume();
    connection->SendWithReply(CreateMessage("updater", "x"), mRecorder.Replies());
    ASSERT_TRUE(mRecorder.WaitForCount(2));
    EXPECT_EQ(mRecorder.Log(), (std::vector<std::string>{"event:invalid", "reply:invalid:"}));
}

TEST_F(TransportTest, CancelCompletesEveryOutstandingReplyWithInvalid)
{
    RawServer server(SocketPath());
    auto connection = CreateConnection(kName, false, mRecorder.Events());
    connection->Resume();
    connection->SendWithReply(CreateMessage("updater", "a"), mRecorder.Replies());
    connection->SendWithReply(CreateMessage("updater", "b"), mRecorder.Replies());
    UniqueFd peer = server.Accept();
    Frame a, b;
    ASSERT_TRUE(ReadFrame(peer.get(), a));
    ASSERT_TRUE(ReadFrame(peer.get(), b));

    // Cancel gives one invalid event, completes both outstanding requests as invalid, and closes
    // the link the peer holds.
    connection->Cancel();
    ASSERT_TRUE(mRecorder.WaitForCount(3));
    EXPECT_EQ(mRecorder.Log(), (std::vector<std::string>{"event:invalid", "reply:invalid:", "reply:invalid:"}));
    EXPECT_TRUE(PeerClosed(peer.get()));
}

TEST_F(TransportTest, ServiceStopAnnouncesImminentTermination)
{
    auto service = std::make_unique<TestService>(mDir.path().string(), kName,
                                                 [](const Service::Request&) { return Message(); });
    auto connection = CreateConnection(kName, false, mRecorder.Events());
    connection->Resume();
    connection->SendWithReply(CreateMessage("updater", "x"), mRecorder.Replies());
    ASSERT_TRUE(mRecorder.WaitForCount(1));
    // Destroying the service must reach the connection first as a termination notice, then as
    // interrupted when the link drops.
    service.reset();
    ASSERT_TRUE(mRecorder.WaitForCount(3));
    EXPECT_EQ(mRecorder.Log(),
              (std::vector<std::string>{"reply:received:", "event:termination", "event:interrupted"}));
}

TEST_F(TransportTest, TooLargeMessageFailsWithoutBreakingTheConnection)
{
    TestService service(mDir.path().string(), kName, [](const Service::Request&) {
        Message reply;
        reply.SetData(kPropertyMessage, "ok");
        return reply;
    });
    auto connection = CreateConnection(kName, false, mRecorder.Events());
    connection->Resume();
    // The data alone is kMaxFrameBody bytes; with the 9 header bytes and the other entries the
    // body exceeds the limit, so this request cannot be framed and completes as sendfailed.
    connection->SendWithReply(CreateMessage("updater", std::string(kMaxFrameBody, 'x')), mRecorder.Replies());
    connection->SendWithReply(CreateMessage("updater", "small"), mRecorder.Replies());
    ASSERT_TRUE(mRecorder.WaitForCount(2));
    // The second request still gets its reply over the same connection.
    EXPECT_EQ(mRecorder.Log(), (std::vector<std::string>{"reply:sendfailed:", "reply:received:ok"}));
}
