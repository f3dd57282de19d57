/*
 * Hands StartInstall and ExitInstall to the single install thread obtained through getInstance.
 */
#include "resources/InstallThread.h"
#include "resources/Installer.h"

namespace Velmora {
namespace UpdateManager {

void Installer::StartInstall()
{
    InstallThread::getInstance()->ScheduleInstall(this);
}

void Installer::ExitInstall()
{
    InstallThread::getInstance()->ExitAndJoin();
}

} // namespace UpdateManager
} // namespace Velmora
