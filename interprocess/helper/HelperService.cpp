/*
 * Decides the helper's reply to one IPC request by running checks in a fixed order: that a reply
 * is expected, that the peer's executable equals the allowed client, that the source is "updater",
 * and then the install command, which ParseInstallCommand checks. Only when all of these pass does
 * it run the configured installer through RunAndWait and turn the result into the reply text. Each
 * decision is logged with the peer's pid and uid.
 */
#include "HelperService.h"

#include "HelperLog.h"
#include "IPCCommon.h"
#include "InstallCommand.h"
#include "PeerCheck.h"
#include "RunCommand.h"

namespace Velmora {
namespace Helper {

namespace {

const std::string kClientSource = "updater";

// Every reply carries its text under the message property only.
IPC::Message Answer(const std::string& text)
{
    IPC::Message reply;
    reply.SetData(IPC::kPropertyMessage, text);
    return reply;
}

std::string Describe(const IPC::Service::Peer& peer)
{
    return "pid " + std::to_string(peer.processId) + " uid " + std::to_string(peer.userId);
}

} // namespace

std::optional<IPC::Message> HandleRequest(const IPC::Service::Request& request, const HelperConfig& config)
{
    const std::string peer = Describe(request.peer);
    // A one-way message gets no reply and nothing is run.
    if (!request.expectsReply)
    {
        Log("ignored a message without reply from " + peer);
        return std::nullopt;
    }
    // Checked on every request: the process may have replaced its program since it connected.
    const std::string executable = ExecutableOfProcess(request.peer.processId);
    // An empty executable, meaning /proc could not be read, is refused even if allowedClient were
    // empty.
    if (executable.empty() || executable != config.allowedClient)
    {
        Log("refused " + peer + " running \"" + executable + "\": not the allowed client");
        return Answer("refused: unknown client");
    }
    const std::string* source = request.message.GetString(IPC::kPropertySource);
    if (!source || *source != kClientSource)
    {
        Log("refused " + peer + ": unknown source");
        return Answer("refused: unknown source");
    }
    const std::string* text = request.message.GetData(IPC::kPropertyMessage);
    // A missing message property becomes empty text, which the parser refuses as "not a run
    // request".
    const InstallCommand command = ParseInstallCommand(text ? *text : std::string(), config.installer);
    if (!command.accepted)
    {
        Log("refused request from " + peer + ": " + command.refusal);
        return Answer("refused: " + command.refusal);
    }

    Log("running " + config.installer + " for package " + command.package + " (" + peer + ")");
    // The program run is always config.installer, whatever program word the request named. The
    // arguments go to RunAndWait one by one, so a package path with blanks stays a single
    // argument.
    const RunResult run = RunAndWait({config.installer, "-verboseR", "-target", "/", "-pkg", command.package});
    std::string outcome;
    // A start failure is checked first, then a signal, then a nonzero exit status; "ok" is given
    // only for exit status 0.
    if (!run.started)
        outcome = "failed: cannot start installer: " + run.error;
    else if (run.signal != 0)
        outcome = "failed: installer ended by signal " + std::to_string(run.signal);
    else if (run.exitStatus != 0)
        outcome = "failed: installer exited with status " + std::to_string(run.exitStatus);
    else
        outcome = "ok";
    Log("install of " + command.package + ": " + outcome);
    return Answer(outcome);
}

} // namespace Helper
} // namespace Velmora
