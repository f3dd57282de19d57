/*
 * Maps a status to static text by using the enum value as an index into a twelve-entry table.
 */
#include "UpdateStatus.h"

namespace Velmora {
namespace UpdateManager {

const char* ToString(UpdateStatus status)
{
    static const char* const kTexts[] = {
        "unknown",           "up-to-date",         "update needed",    "download in progress",
        "download paused",   "<error>",            "installer available", "installer start",
        "install in progress", "install complete", "<error>",          "error",
    };
    const auto index = static_cast<std::uint32_t>(status);
    // The unsigned index makes negative values fall outside the table too.
    return index < sizeof(kTexts) / sizeof(kTexts[0]) ? kTexts[index] : "<error>";
}

} // namespace UpdateManager
} // namespace Velmora
