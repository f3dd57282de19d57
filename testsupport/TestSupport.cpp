/*
 * Implements the shared test helpers: a temporary folder that removes itself, an environment
 * override that restores the earlier value, a polling wait, whole-file and line reads and writes,
 * a repeating byte pattern, JSON parsing, and child processes whose output is captured through a
 * pipe. RunInChild and RunProgram both go through one fork-and-read routine that returns the
 * child's exit status and output once the child has ended and been reaped.
 */
#include "TestSupport.h"

#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/json_parser.hpp>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = boost::filesystem;

namespace TestSupport {

// Each % in the pattern becomes a random hex digit, so tests running side by side get distinct
// folders.
TempDir::TempDir()
    : mPath(fs::temp_directory_path() / fs::unique_path("updater-test-%%%%-%%%%-%%%%"))
{
    fs::create_directories(mPath);
}

TempDir::~TempDir()
{
    // The error-code overload keeps the destructor from throwing when the folder cannot be
    // removed.
    boost::system::error_code ignored;
    fs::remove_all(mPath, ignored);
}

ScopedEnv::ScopedEnv(const std::string& name, const std::optional<std::string>& value) : mName(name)
{
    // The earlier value is kept so the destructor can put it back; a variable that was unset stays
    // nullopt and is unset again afterwards.
    if (const char* previous = std::getenv(name.c_str()))
        mPrevious = previous;
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
}

ScopedEnv::~ScopedEnv()
{
    if (mPrevious)
        ::setenv(mName.c_str(), mPrevious->c_str(), 1);
    else
        ::unsetenv(mName.c_str());
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition())
    {
        // After the deadline the condition is tested once more, so one that became true during the
        // last sleep still counts as met.
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path.string(), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void WriteFile(const fs::path& path, const std::string& content)
{
    // Missing parent folders are created first; a bare file name has no parent and skips this.
    if (path.has_parent_path())
        fs::create_directories(path.parent_path());
    std::ofstream out(path.string(), std::ios::binary | std::ios::trunc);
    out << content;
}

void WriteScript(const fs::path& path, const std::string& body)
{
    WriteFile(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
}

std::vector<std::string> ReadLines(const fs::path& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path.string());
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string Pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    // Byte i is i modulo 251, e.g. byte 250 is 250, byte 251 is 0 again and byte 300 is 49.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

boost::property_tree::ptree Json(const std::string& text)
{
    std::istringstream in(text);
    boost::property_tree::ptree tree;
    boost::property_tree::read_json(in, tree);
    return tree;
}

namespace {

// Forks; the child runs `child` with stdout (and stderr when `withStderr`) on a pipe.
ChildResult ForkAndCapture(const std::function<void()>& child, bool withStderr)
{
    int fds[2];
    if (::pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    // Flushing stdio before the fork keeps output still in the buffers from being written twice,
    // once by each process.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0)
    {
        ::close(fds[0]);
        ::dup2(fds[1], STDOUT_FILENO);
        if (withStderr)
            ::dup2(fds[1], STDERR_FILENO);
        ::close(fds[1]);
        child();
        std::fflush(nullptr);
        ::_exit(0);
    }
    ::close(fds[1]);
    // The parent closed its write end above, so read returns 0 once the child's copies are closed;
    // EINTR retries the read and any other error stops reading.
    ChildResult result;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;)
    {
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            break;
        }
        result.output.append(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    // A child ended by a signal reports -1.
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace

ChildResult RunInChild(const std::function<void()>& body)
{
    return ForkAndCapture(body, false);
}

ChildResult RunProgram(const std::vector<std::string>& argv)
{
    return ForkAndCapture(
        [&argv] {
            std::vector<char*> args;
            for (const std::string& arg : argv)
                args.push_back(const_cast<char*>(arg.c_str()));
            // execv needs a null-terminated array and takes args[0] as a path with no PATH search;
            // if it returns, the child exits with 127.
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        },
        true);
}

fs::path BinDir()
{
    // Resolves the Linux /proc link to the running executable.
    return fs::read_symlink("/proc/self/exe").parent_path();
}

} // namespace TestSupport
