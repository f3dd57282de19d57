// Test tool: sends one request to the service "com.Velmora.UpdaterHelper" and prints
// "<code> <reply>". Usage: ipc_send CLIENT_NAME TEXT. A second client program for the
// helper's peer check.
#include "IPCClient.h"

#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: ipc_send CLIENT_NAME TEXT\n";
        return 2;
    }
    Velmora::IPC::IPCClient client(argv[1], "UpdaterHelper", 10000, true);
    std::string reply;
    const Velmora::IPC::IPCErrorCode code = client.SyncSendWithReply(argv[2], reply);
    std::cout << code.GetValue() << " " << reply << std::endl;
    return 0;
}
