#pragma once

#include <boost/filesystem/path.hpp>
#include <boost/property_tree/ptree.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Small pieces the tests of every library share: temporary folders, environment overrides,
// waiting on a condition with a deadline, files and child processes.
namespace TestSupport {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const boost::filesystem::path& path() const { return mPath; }
    boost::filesystem::path operator/(const std::string& name) const { return mPath / name; }

private:
    boost::filesystem::path mPath;
};

// Sets (or, with nullopt, unsets) an environment variable for the life of the object.
class ScopedEnv
{
public:
    ScopedEnv(const std::string& name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string mName;
    std::optional<std::string> mPrevious;
};

// Polls `condition` every few milliseconds until it holds or `timeout` has passed; returns
// whether it held.
bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds timeout = std::chrono::seconds(10));

std::string ReadFile(const boost::filesystem::path& path);
void WriteFile(const boost::filesystem::path& path, const std::string& content);
// Writes an executable shell script (a stand-in tool) with the given body after "#!/bin/sh".
void WriteScript(const boost::filesystem::path& path, const std::string& body);
std::vector<std::string> ReadLines(const boost::filesystem::path& path);

// `size` bytes of a fixed pattern that repeats only every 251 bytes, so that a misplaced or
// repeated chunk changes the content.
std::string Pattern(std::size_t size);

// Parses a JSON text into a property tree; throws on malformed JSON.
boost::property_tree::ptree Json(const std::string& text);

struct ChildResult
{
    int exitStatus = -1;   // exit status, or -1 when the child did not exit normally
    std::string output;    // what the child wrote to standard output
};

// Runs `body` in a forked child whose standard output is captured; the child ends with
// _exit(0) after `body` unless `body` ends it itself. Fork before the test starts threads.
ChildResult RunInChild(const std::function<void()>& body);

// Runs a program with arguments (no shell), captures standard output and standard error
// together, and waits for it.
ChildResult RunProgram(const std::vector<std::string>& argv);

// Folder of the test executable (build/bin), where the project's programs are built.
boost::filesystem::path BinDir();

} // namespace TestSupport
