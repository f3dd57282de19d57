/*
 * Implements the finders. The file finder resolves a leading location token once, then on each Get
 * checks that the path exists before reading the bundle version. The registry finder never finds
 * anything. The set asks its finders in order, stops at the first that reads a version, and
 * remembers whether any of them found its item.
 */
#include "scanner/VersionFinder.h"

#include "UpdateManagerLog.h"

#include "bundleversion.h"
#include "location.h"

#include <boost/filesystem/operations.hpp>

namespace Velmora {
namespace UpdateManager {

FileVersionFinder::FileVersionFinder(const std::string& path) : mPath(ReplaceKnownLocation(path))
{
}

bool FileVersionFinder::Get(std::string& version, bool& found) const
{
    const boost::filesystem::file_status status = boost::filesystem::status(mPath);
    // Any status other than file_not_found counts as found, so an existing path whose version
    // cannot be read gives false with found true.
    found = status.type() != boost::filesystem::file_not_found;
    if (!found)
        return false;
    if (!SharedObject::GetBundleVersionMac(mPath, version))
        return false;
    UPDATER_LOG(local, info) << "FileVersion: Found version " << version << " for item " << mPath;
    return true;
}

std::string FileVersionFinder::ReplaceKnownLocation(std::string path)
{
    if (path.empty() || path[0] != '<')
        return path;
    // The first '>' closes the token; e.g. "<data>/x.app" gives end 5 and token "<data>".
    const std::string::size_type end = path.find('>');
    if (end == std::string::npos)
        return path;

    const std::string token = path.substr(0, end + 1);
    Location location;
    if (token == "<pf86>")
        location = Location::ProgramFiles86;
    else if (token == "<pf64>")
        location = Location::ProgramFiles64;
    else if (token == "<data>")
        location = Location::Data;
    else if (token == "<user>")
        location = Location::User;
    else
        return path;

    std::string folder;
    // When the folder cannot be got, the token stays in the path, and the later status check looks
    // for a path that starts with it.
    if (GetLocation(location, folder))
        path.replace(0, token.size(), folder);
    return path;
}

RegKeyVersionFinder::RegKeyVersionFinder(const std::wstring& key, const std::wstring& second,
                                         const std::wstring& third)
    : mKeyPath(key), mKeyName(key), mSecond(second), mThird(third)
{
    const std::wstring::size_type split = key.find_last_of(L"/\\");
    if (split != std::wstring::npos)
    {
        mKeyPath = key.substr(0, split);
        mKeyName = key.substr(split + 1);
    }
}

bool RegKeyVersionFinder::Get(std::string& /*version*/, bool& found) const
{
    found = false;
    return false;
}

bool VersionFinderSet::Get(std::string& version, bool& found) const
{
    found = false;
    version = "unknown";
    for (const std::unique_ptr<VersionFinder>& finder : mFinders)
    {
        bool finderFound = false;
        const bool read = finder->Get(version, finderFound);
        // Found builds up over the finders asked, so a later finder that misses does not clear an
        // earlier hit.
        found = found || finderFound;
        if (read)
            return true;
    }
    UPDATER_LOG(local, info) << "VersionFinderSet: Didn't find any version number.";
    return false;
}

} // namespace UpdateManager
} // namespace Velmora
