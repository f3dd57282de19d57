#pragma once

#include "IPCMessage.h"

#include <functional>
#include <memory>
#include <string>

namespace Velmora {
namespace IPC {

// Client side of the local message transport: a connection to one named service.
//
// The connection owns one worker thread (started by Resume) that connects, writes, reads
// and runs every callback: the event handler and the reply handlers. Callbacks never run on
// the caller's thread and never run concurrently with each other. Any thread may call the
// operations; they only queue work and return.
//
// The link is made lazily, at the first send after Resume or after an interruption.
// - A service that cannot be reached (no socket, refused, wrong owner) makes the
//   connection invalid: event Invalid, then every outstanding and every later reply
//   completes with ConnectionInvalid. Invalid is final; create a new connection.
// - A link that drops after it was made (peer closed or failed) is an interruption: event
//   Interrupted, then the outstanding replies complete with ConnectionInterrupted; the
//   connection stays usable and the next send links again.
// - A malformed or oversized frame from the service makes the connection invalid.
// - The service's termination notice raises event TerminationImminent.
// - Cancel makes the connection invalid in the same way (event, then replies).
// The event handler always runs before the replies it concerns are completed.
class Connection
{
public:
    enum class Event
    {
        Invalid,
        Interrupted,
        TerminationImminent,
    };
    enum class ReplyStatus
    {
        Received,               // `message` holds the reply
        ConnectionInvalid,
        ConnectionInterrupted,
        SendFailed,             // the message could not be encoded (too large)
    };
    struct Reply
    {
        ReplyStatus status;
        Message message;
    };
    // Receives the connection that raised the event, so it may cancel it.
    using EventHandler = std::function<void(Connection&, Event)>;
    using ReplyHandler = std::function<void(const Reply&)>;

    virtual ~Connection() = default;

    // Starts the worker; nothing is sent before. Call once.
    virtual void Resume() = 0;
    // Queues a one-way message. A message that cannot be delivered is dropped.
    virtual void Send(const Message& message) = 0;
    // Queues a request; `handler` runs once, on the worker, with the reply or the error.
    virtual void SendWithReply(const Message& message, ReplyHandler handler) = 0;
    // Makes the connection invalid (see above). Returns without waiting.
    virtual void Cancel() = 0;
};

// A connection to the service `fullServiceName` (e.g. "com.Velmora.UpdaterHelper"), found as
// a socket file of that name in the folder Velmora::Settings::IpcDir() (read here).
// `privileged`: the service must run with administrator rights; otherwise it may also run
// as the calling user. `events` runs on the worker thread. Does no I/O until Resume.
// The destructor cancels the connection, completes outstanding replies and joins the worker;
// never destroy a connection from one of its own callbacks.
std::unique_ptr<Connection> CreateConnection(const std::string& fullServiceName, bool privileged,
                                             Connection::EventHandler events);

} // namespace IPC
} // namespace Velmora
