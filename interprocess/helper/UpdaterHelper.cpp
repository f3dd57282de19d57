// UpdaterHelper: the privileged helper. Run without arguments, it serves the service
// "com.Velmora.UpdaterHelper" (a socket in the IPC folder) until SIGTERM or SIGINT, and runs
// the package installer for the one allowed client (see HelperService.h). Logs to stderr.
#include "HelperLog.h"
#include "HelperService.h"
#include "IPCCommon.h"
#include "IPCService.h"
#include "PeerCheck.h"
#include "settings.h"

#include <atomic>
#include <csignal>
#include <cstdio>

using namespace Velmora;

namespace {

// Read by the signal handler. It is null before the service exists and after Serve returns, so a
// signal at those times does nothing.
std::atomic<IPC::Service*> gService{nullptr};

// Only forwards the signal to Service::Stop on the published service.
void OnStopSignal(int)
{
    if (IPC::Service* service = gService.load())
        service->Stop();
}

void InstallSignalHandlers()
{
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    // Ignoring SIGPIPE stops a write to a client that already closed its end from ending the
    // helper.
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace

int main(int argc, char**)
{
    // Any argument is rejected with status 2, which keeps it apart from status 1 for setup
    // failures.
    if (argc > 1)
    {
        std::fprintf(stderr, "usage: UpdaterHelper (no arguments)\n");
        return 2;
    }
    Helper::HelperConfig config;
    const std::string client = Settings::HelperClient();
    // An empty client setting falls back to "updater" in the helper's own folder. Either path goes
    // through ResolvePath before it is stored.
    config.allowedClient = Helper::ResolvePath(client.empty() ? Helper::OwnFolder() + "/updater" : client);
    config.installer = Settings::HelperInstaller();
    // An empty or relative installer path ends with status 1 before any socket is created.
    if (config.installer.empty() || config.installer[0] != '/')
    {
        Helper::Log("the installer setting must be an absolute path: \"" + config.installer + "\"");
        return 1;
    }

    const std::string name = IPC::kMacDomainName + "UpdaterHelper";
    std::string error;
    std::unique_ptr<IPC::Service> service = IPC::CreateService(
        Settings::IpcDir(), name,
        [&config](const IPC::Service::Request& request) { return Helper::HandleRequest(request, config); }, error);
    if (!service)
    {
        Helper::Log("cannot serve " + name + ": " + error);
        return 1;
    }
    // Published before the handlers are installed, so no handler can run while this pointer is
    // unset.
    gService = service.get();
    InstallSignalHandlers();
    Helper::Log("serving " + Settings::IpcDir() + "/" + name + " for client " + config.allowedClient +
                ", installer " + config.installer);
    service->Serve();
    // Cleared before the service is destroyed at the end of main, so a late signal finds null.
    gService = nullptr;
    Helper::Log("stopped");
    return 0;
}
