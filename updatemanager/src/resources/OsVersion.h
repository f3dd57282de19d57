#pragma once

#include <string>

namespace Velmora {
namespace UpdateManager {

struct OsVersion
{
    unsigned major = 0;
    unsigned minor = 0;
    unsigned bugFix = 0;
};

// The running OS's version, or the dotted version in the setting UPDATER_OS_VERSION when that
// is not empty. Numbers that cannot be learnt stay 0. Reads the environment and, without the
// setting, the system (QuerySystemOsVersion); any thread.
OsVersion GetOsVersion();

// Platform query of the running system's version; 0 for every number it cannot deliver.
// Implemented per platform (OsVersion_linux.cpp).
OsVersion QuerySystemOsVersion();

// "10.14.6" -> {10, 14, 6}: the leading decimal digits of up to three "."-separated parts;
// parsing stops at the first part without a leading digit, the rest stays 0. Pure.
OsVersion ParseOsVersion(const std::string& text);

} // namespace UpdateManager
} // namespace Velmora
