/*
 * Implements the installer record's status logic and its confirm file. The confirm file sits
 * beside the installer (same path plus ".confirm") and is a small JSON file that records the size
 * and checksum of a download known to be complete. ComputeStatus compares the local and latest
 * versions. When an update is due, it inspects the installer and confirm files to choose between a
 * fresh download, a resume from the partial file's size, and an installer ready to run.
 * ConfirmDownload writes the confirm file after a successful download, so a later ComputeStatus
 * can tell a finished file from a partial one.
 */
#include "resources/Installer.h"

#include "UpdateManagerLog.h"
#include "resources/Check.h"
#include "resources/ProductDescription.h"

#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cstdio>
#include <stdexcept>

namespace fs = boost::filesystem;

namespace Velmora {
namespace UpdateManager {

const std::string Installer::kConfirmExtension = ".confirm";

namespace {

const char* const kNotInstalled = "not_installed";

// Writes `text` as a JSON string literal.
std::string JsonString(const std::string& text)
{
    // Quotes, backslashes and control characters are escaped, and every other byte, including
    // those of 0x80 and above, is copied unchanged; a"b becomes "a\"b".
    std::string out = "\"";
    for (const char c : text)
    {
        switch (c)
        {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
            {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            }
            else
            {
                out += c;
            }
        }
    }
    return out + "\"";
}

// The "size" stored in a confirm file; 0 when it is missing, unreadable or not JSON.
std::int64_t ReadConfirmedSize(const fs::path& confirm)
{
    boost::property_tree::ptree tree;
    try
    {
        // Given a file name, read_json throws json_parser_error, a ptree_error, both when the file
        // cannot be opened and when its text is not JSON.
        boost::property_tree::read_json(confirm.string(), tree);
    }
    catch (const boost::property_tree::ptree_error& error)
    {
        UPDATER_LOG(install, info) << "Error reading confirm file " << confirm.string() << "("
                                   << error.what() << ")";
        return 0;
    }
    // The translator accepts a decimal integer with surrounding white space only.
    return tree.get<std::int64_t>("size", 0);
}

} // namespace

Installer::Installer() = default;

// The atomics are copied through load() because std::atomic is not copyable; members not listed
// here start from their default values.
Installer::Installer(const Installer& other)
    : mDownloadURL(other.mDownloadURL)
    , mFile(other.mFile)
    , mStartingPosition(other.mStartingPosition)
    , mStatus(other.mStatus.load())
    , mSilent(other.mSilent)
    , mProgress(other.mProgress.load())
{
}

Installer& Installer::operator=(const Installer& other)
{
    mDownloadURL = other.mDownloadURL;
    mFile = other.mFile;
    mStartingPosition = other.mStartingPosition;
    mStatus = other.mStatus.load();
    mSilent = other.mSilent;
    mProgress = other.mProgress.load();
    return *this;
}

Installer::Installer(const std::string& url, const fs::path& file, UpdateStatus status,
                     const std::string& localVersion, const std::string& latestVersion)
    : mDownloadURL(url)
    , mFile(file)
    , mStatus(status)
{
    // The given status matters: DownloadInProgress is kept as it is, and any other status is
    // recomputed.
    ComputeStatus(localVersion, latestVersion);
}

Installer::Installer(const std::string& url, const fs::path& file, UpdateStatus status)
    : Installer(url, file, status, std::string(), std::string())
{
}

fs::path Installer::GetConfirmFile() const
{
    return fs::path(mFile.string() + kConfirmExtension);
}

void Installer::SetURLAndFile(const std::string& url, const fs::path& file)
{
    mDownloadURL = url;
    mFile = file;
}

void Installer::ComputeStatus(const std::string& localVersion, const std::string& latestVersion)
{
    // Reset first, so every outcome except a partial file requests the download from byte 0.
    mStartingPosition = 0;
    if (mStatus == UpdateStatus::DownloadInProgress)
        return;

    const std::uint64_t local = ProductDescription::StringVersionToInt(localVersion);
    const std::uint64_t latest = ProductDescription::StringVersionToInt(latestVersion);
    // A latest version that converts to 0 leaves the status Unknown without touching any file.
    if (latest == 0)
    {
        mStatus = UpdateStatus::Unknown;
        return;
    }
    // A local version at or above the latest means no download, and the files on disk are not
    // examined.
    if (local >= latest)
    {
        mStatus = UpdateStatus::UpToDate;
        return;
    }

    const fs::path confirm = GetConfirmFile();
    // A failed test counts as "absent" (exists() returns false with the error set); a failed
    // file test skips the confirm test.
    boost::system::error_code error;
    // The file system reports "not found" through the error code too; only other errors are
    // failed tests.
    const auto exists = [&error](const fs::path& path) {
        const fs::file_status status = fs::status(path, error);
        if (status.type() == fs::file_not_found)
            error.clear();
        return fs::exists(status);
    };
    const bool fileExists = exists(mFile);
    const bool confirmExists = !error && exists(confirm);
    if (error)
        UPDATER_LOG(install, warning) << "Failed to check file existance. " << "(" << error.message() << ")";

    bool partial = false;
    bool confirmed = false;
    if (fileExists)
    {
        // The file may vanish, or turn out not to be a regular file, after the existence
        // test: then it counts as absent and nothing is deleted.
        std::int64_t size = -1;
        try
        {
            // A size error leaves -1, which the next test treats like a missing file.
            size = static_cast<std::int64_t>(Check::ComputeSize(mFile));
        }
        catch (const fs::filesystem_error& sizeError)
        {
            UPDATER_LOG(install, warning) << "Failed to read the size of " << mFile.string() << "("
                                          << sizeError.code().message() << ")";
        }
        if (size < 0)
        {
            // Treated like a missing file.
        }
        else if (confirmExists && size != 0 && size == ReadConfirmedSize(confirm))
        {
            confirmed = true;
        }
        else
        {
            // A confirm file that does not match is removed, so a resumed file cannot later pass
            // for a finished one; a failed removal is only logged.
            if (confirmExists)
            {
                boost::system::error_code removeError;
                fs::remove(confirm, removeError);
                if (removeError)
                    UPDATER_LOG(install, info) << "Failed to remove the file " << confirm.string() << "("
                                               << removeError.message() << ")";
            }
            // The current size becomes the resume offset; an empty file gives offset 0 but still
            // counts as partial and therefore paused.
            mStartingPosition = size;
            partial = true;
        }
    }

    // A download status is given only when the local version is literally "not_installed" or
    // converts to a nonzero number; a local version that converts to 0 ends as Unknown.
    if (localVersion == kNotInstalled || local != 0)
    {
        if (partial)
            mStatus = UpdateStatus::DownloadPaused;
        else if (confirmed)
            mStatus = UpdateStatus::InstallerAvailable;
        else
            mStatus = UpdateStatus::UpdateNeeded;
    }
    else
    {
        mStatus = UpdateStatus::Unknown;
    }
}

bool Installer::ConfirmDownload(const std::string& checksum)
{
    const fs::path confirm = GetConfirmFile();
    try
    {
        boost::system::error_code error;
        // exists with an error code does not throw, and an error during the test also counts as a
        // missing file.
        if (!fs::exists(mFile, error))
        {
            UPDATER_LOG(install, error) << "Cannot confirm the missing file " << mFile.string();
            return false;
        }
        const std::uint64_t size = Check::ComputeSize(mFile);
        // A non-empty checksum from the caller is stored as it is; only an empty one makes the
        // file be hashed here.
        const std::string sum = checksum.empty() ? Check::ComputeChecksum(mFile) : checksum;
        // The size is written as a JSON string such as "5000"; property_tree keeps every value as
        // text, so ReadConfirmedSize reads it back with get<std::int64_t> all the same.
        const std::string text = "{\n    \"size\": " + JsonString(std::to_string(size)) +
                                 ",\n    \"checksum\": " + JsonString(sum) + "\n}\n";

        // trunc replaces any older confirm file in full.
        fs::ofstream out(confirm, std::ios::out | std::ios::binary | std::ios::trunc);
        if (!out)
            throw std::runtime_error("cannot open the file for writing");
        out << text;
        out.close();
        // close flushes the stream, so a write error shows in its state only after this call.
        if (!out)
        {
            // A half-written confirm file must not survive; a missing one means "not confirmed".
            boost::system::error_code ignored;
            fs::remove(confirm, ignored);
            throw std::runtime_error("cannot write the file");
        }
        return true;
    }
    catch (const std::exception& failure)
    {
        // Errors from the size and checksum computations and from writing all end here, and the
        // caller sees only false.
        UPDATER_LOG(install, error) << "Failed to write the confirm file " << confirm.string() << "("
                                    << failure.what() << ")";
        return false;
    }
}

} // namespace UpdateManager
} // namespace Velmora
