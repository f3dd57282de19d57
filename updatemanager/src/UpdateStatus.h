#pragma once

#include <cstdint>

namespace Velmora {
namespace UpdateManager {

// A product's update status, stored in its installer record.
enum class UpdateStatus : std::int32_t
{
    Unknown = 0,
    UpToDate = 1,
    UpdateNeeded = 2,
    DownloadInProgress = 3,
    DownloadPaused = 4,
    DownloadFailed = 5,
    InstallerAvailable = 6,
    InstallerStart = 7,
    InstallInProgress = 8,
    InstallComplete = 9,
    OsNotSupported = 10,
    Error = 11,
};

// Static text of a status; "<error>" for DownloadFailed, OsNotSupported and out-of-range values.
const char* ToString(UpdateStatus status);

} // namespace UpdateManager
} // namespace Velmora
