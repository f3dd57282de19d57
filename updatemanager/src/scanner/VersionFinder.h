#pragma once

#include <memory>
#include <string>
#include <vector>

namespace Velmora {
namespace UpdateManager {

// One place where a product's installed version may be found.
class VersionFinder
{
public:
    virtual ~VersionFinder() = default;

    // True when a version was read into `version`. `found` tells whether the looked-for item
    // exists at all, so an existing product whose version cannot be read gives false with
    // `found` true. May change `version` even when it returns false.
    virtual bool Get(std::string& version, bool& found) const = 0;
};

// Reads the bundle version of the application bundle at a path. The path may begin with a
// known-location token ("<data>", "<user>", "<pf64>", "<pf86>"), resolved once, on construction.
class FileVersionFinder : public VersionFinder
{
public:
    explicit FileVersionFinder(const std::string& path);

    // Queries the file system. Throws boost::filesystem::filesystem_error when the status of the
    // path cannot be read for another reason than a missing file (a permission error, say).
    bool Get(std::string& version, bool& found) const override;

    // `path` with a leading known-location token replaced by the folder of that location;
    // unchanged when it starts with no token or an unknown one. Reads HOME; no file I/O.
    static std::string ReplaceKnownLocation(std::string path);

    const std::string& GetPath() const { return mPath; }

private:
    std::string mPath;
};

// A registry lookup. There is no registry on this platform: it never finds anything.
class RegKeyVersionFinder : public VersionFinder
{
public:
    // `key` is split at its last "/" or "\\" into key path and key name (both the whole text
    // when it holds neither); `second` and `third` are kept as given.
    RegKeyVersionFinder(const std::wstring& key, const std::wstring& second, const std::wstring& third);

    // Sets `found` to false and returns false.
    bool Get(std::string& version, bool& found) const override;

    const std::wstring& GetKeyPath() const { return mKeyPath; }
    const std::wstring& GetKeyName() const { return mKeyName; }

private:
    std::wstring mKeyPath;
    std::wstring mKeyName;
    std::wstring mSecond;
    std::wstring mThird;
};

// A product's finders, asked in order; owns them.
class VersionFinderSet : public VersionFinder
{
public:
    // Starts with `found` false and `version` "unknown"; the first finder that returns true
    // ends the search. `found` is true when any finder asked found its item. A failing finder's
    // change to `version` is kept. Logs on channel local when no finder gave a version.
    // Lets a finder's filesystem_error through.
    bool Get(std::string& version, bool& found) const override;

    std::vector<std::unique_ptr<VersionFinder>> mFinders;
};

} // namespace UpdateManager
} // namespace Velmora
