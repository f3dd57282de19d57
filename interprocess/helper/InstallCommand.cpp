/*
 * Checks a request text against the single accepted install command line and extracts its package
 * path. The checks run in order: the "run " prefix, a known installer followed by the fixed
 * options, an absolute path, no forbidden character, the ".pkg" suffix and finally a stat of the
 * file. The first check that fails sets the refusal text.
 */
#include "InstallCommand.h"

#include <sys/stat.h>

namespace Velmora {
namespace Helper {

namespace {

const std::string kRunPrefix = "run ";
const std::string kDefaultInstaller = "/usr/sbin/installer";
const std::string kInstallerOptions = " -verboseR -target / -pkg ";
// HasForbiddenCharacter also rejects control bytes below 0x20 and 0x7f.
const std::string kForbiddenCharacters = "\"'\\`$;&|<>()*?";

bool EndsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool HasForbiddenCharacter(const std::string& path)
{
    for (const char c : path)
    {
        const auto byte = static_cast<unsigned char>(c);
        // The cast keeps bytes of 0x80 and above from being read as negative and taken for control
        // characters, so non-ASCII path bytes pass.
        if (byte < 0x20 || byte == 0x7f || kForbiddenCharacters.find(c) != std::string::npos)
            return true;
    }
    return false;
}

InstallCommand Refuse(const std::string& reason)
{
    InstallCommand command;
    command.refusal = reason;
    return command;
}

} // namespace

InstallCommand ParseInstallCommand(const std::string& request, const std::string& configuredInstaller)
{
    // A request shorter than "run ", such as "ru", fails this comparison as well.
    if (request.compare(0, kRunPrefix.size(), kRunPrefix) != 0)
        return Refuse("not a run request");
    const std::string commandLine = request.substr(kRunPrefix.size());

    std::string package;
    bool known = false;
    // The default installer is tried first. An empty configured installer is skipped by the empty
    // check, so the options alone cannot match.
    for (const std::string& program : {kDefaultInstaller, configuredInstaller})
    {
        const std::string prefix = program + kInstallerOptions;
        if (!program.empty() && commandLine.compare(0, prefix.size(), prefix) == 0)
        {
            package = commandLine.substr(prefix.size());
            known = true;
            break;
        }
    }
    if (!known)
        return Refuse("command not allowed");
    if (package.empty() || package[0] != '/')
        return Refuse("package path is not absolute");
    if (HasForbiddenCharacter(package))
        return Refuse("package path holds a forbidden character");
    if (!EndsWith(package, ".pkg"))
        return Refuse("not a .pkg file");
    struct stat status;
    // stat follows symbolic links, so a link to a regular file passes; S_ISREG refuses directories
    // and device files.
    if (::stat(package.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return Refuse("package does not exist or is not a regular file");

    InstallCommand command;
    command.accepted = true;
    command.package = package;
    return command;
}

} // namespace Helper
} // namespace Velmora
