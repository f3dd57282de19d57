#include "Relaunch.h"

#include "CommandLine.h"
#include "UpdateManagerLog.h"

#include <cstdlib>
#include <iostream>
#include <unistd.h>

namespace Velmora {
namespace Updater {

void Relaunch(const std::vector<std::string>& commandLine)
{
    const std::vector<std::string> words = commandLine;
    std::vector<char*> arguments;
    arguments.reserve(words.size() + 1);
    for (const std::string& word : words)
        arguments.push_back(const_cast<char*>(word.c_str()));
    arguments.push_back(nullptr);
    const std::string path = words.empty() ? std::string() : UnquoteRelaunchPath(words.front());

    // The file sink keeps records in its stream buffer until flushed, and execv discards it.
    UpdateManager::Log::Flush();
    std::cout.flush();

    ::execv(path.c_str(), arguments.data());
    std::exit(1);
}

} // namespace Updater
} // namespace Velmora
