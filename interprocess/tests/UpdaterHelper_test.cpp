/*
 * Runs the real UpdaterHelper program as a child process and talks to it through IPCClient.
 * Environment variables point its socket folder, installer and allowed client executable into a
 * per-test temporary folder. The installer it runs is a script that appends each argument as a
 * line to installer-args and exits with the number in installer-status when that file exists, else
 * with 0. The tests check which commands run and which are refused, which client executables are
 * served, that malformed frames cost only their own connection, and that SIGTERM stops the helper.
 */
#include "IPCClient.h"
#include "IPCCommon.h"
#include "TestService.h"

#include "TestSupport.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

// environ is passed to posix_spawn so the helper inherits the settings the fixture's ScopedEnv
// members made in this process.
extern char** environ;

namespace fs = boost::filesystem;
using namespace Velmora::IPC;
using namespace IPCTest;

namespace {

// The surrounding blanks let "run <program>" and a package path be joined to it directly.
const std::string kInstallerOptions = " -verboseR -target / -pkg ";

// The real UpdaterHelper program, started with this process's environment; its output goes
// to `log`. Stopped with SIGTERM.
class HelperProcess
{
public:
    HelperProcess(const fs::path& socket, const fs::path& log) : mSocket(socket)
    {
        const std::string program = (TestSupport::BinDir() / "UpdaterHelper").string();
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptor 1 is opened on log in append mode and then duplicated onto 2, so the helper's
        // standard output and error both go to the log.
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int failed = ::posix_spawn(&mPid, program.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        // A failed spawn leaves mPid at 0, which makes Ready, Running and Stop all treat the
        // helper as not running.
        if (failed != 0)
            mPid = 0;
    }
    ~HelperProcess() { Stop(); }

    // True once the helper listens.
    bool Ready() const
    {
        // Waits until the socket file appears or the helper exits, then checks Running again, so a
        // helper that created its socket and then exited is not reported ready.
        return mPid > 0 && TestSupport::WaitFor([this] { return fs::exists(mSocket) || !Running(); }) && Running();
    }
    // With WNOHANG, waitpid returns 0 only while the child is still running. Any other result
    // reads as not running.
    bool Running() const { return mPid > 0 && ::waitpid(mPid, nullptr, WNOHANG) == 0; }
    // Sends SIGTERM and returns the exit status (-1 when it did not exit normally).
    int Stop()
    {
        if (mPid <= 0)
            return -1;
        ::kill(mPid, SIGTERM);
        int status = 0;
        ::waitpid(mPid, &status, 0);
        // Clearing mPid means a second Stop, such as the destructor's after an explicit call,
        // returns -1 without sending another signal.
        mPid = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    fs::path mSocket;
    pid_t mPid = 0;
};

// substr clamps to the text's length, so an empty or short reply gives a shorter prefix instead of
// throwing.
std::string StartsWith(const std::string& text, std::size_t length)
{
    return text.substr(0, length);
}

class UpdaterHelperTest : public ::testing::Test
{
protected:
    UpdaterHelperTest()
    {
        // Each argument is written as its own line in mArgs, so ReadLines returns the exact
        // argument vector, including blanks inside a path. If mStatus exists, its content becomes
        // the script's exit status.
        TestSupport::WriteScript(mInstaller, "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + mArgs.string() +
                                                  "'; done\n"
                                                  "[ -f '" + mStatus.string() + "' ] && exit \"$(cat '" +
                                                  mStatus.string() + "')\"\nexit 0");
        fs::create_directories(mDir / "pkgs");
    }

    std::unique_ptr<HelperProcess> StartHelper()
    {
        // The helper's socket is expected at com.Velmora.UpdaterHelper inside the folder given by
        // UPDATER_IPC_DIR.
        auto helper = std::make_unique<HelperProcess>(mDir / "ipc" / "com.Velmora.UpdaterHelper", mLog);
        EXPECT_TRUE(helper->Ready()) << TestSupport::ReadFile(mLog);
        return helper;
    }
    // A package file that exists.
    std::string Package(const std::string& name)
    {
        const fs::path path = mDir / "pkgs" / name;
        TestSupport::WriteFile(path, "package");
        return path.string();
    }
    std::string Request(const std::string& text, const std::string& clientName = "updater")
    {
        // Each call uses a fresh client. A code other than NoError fails the test, but the reply,
        // possibly empty, is still returned.
        IPCClient client(clientName, "UpdaterHelper", 10000, true);
        std::string reply;
        const IPCErrorCode code = client.SyncSendWithReply(text, reply);
        EXPECT_EQ(code.GetValue(), NoError) << text;
        return reply;
    }
    bool InstallerRan() const { return fs::exists(mArgs); }

    TestSupport::TempDir mDir;
    const fs::path mInstaller = mDir / "installer";
    const fs::path mArgs = mDir / "installer-args";
    const fs::path mStatus = mDir / "installer-status";
    const fs::path mLog = mDir / "helper.log";
    // This test binary's own path becomes UPDATER_HELPER_CLIENT, so requests sent from this
    // process come from the allowed executable.
    const std::string mSelf = fs::read_symlink("/proc/self/exe").string();
    // Members are initialised in declaration order, so mDir exists before the paths and
    // environment settings built from it.
    TestSupport::ScopedEnv mIpcDir{"UPDATER_IPC_DIR", (mDir / "ipc").string()};
    TestSupport::ScopedEnv mInstallerSetting{"UPDATER_HELPER_INSTALLER", mInstaller.string()};
    TestSupport::ScopedEnv mClientSetting{"UPDATER_HELPER_CLIENT", mSelf};
};

} // namespace

TEST_F(UpdaterHelperTest, GoodPackageRunsTheConfiguredInstallerWithExactlyFiveArguments)
{
    auto helper = StartHelper();
    const std::string package = Package("My Update 1.2.pkg");   // blanks are allowed
    // The request names the standard installer or the configured one; the configured one runs.
    for (const std::string& program : {std::string("/usr/sbin/installer"), mInstaller.string()})
    {
        SCOPED_TRACE(program);
        fs::remove(mArgs);
        EXPECT_EQ(Request("run " + program + kInstallerOptions + package), "ok");
        EXPECT_EQ(TestSupport::ReadLines(mArgs),
                  (std::vector<std::string>{"-verboseR", "-target", "/", "-pkg", package}));
    }
    EXPECT_NE(TestSupport::ReadFile(mLog).find("running " + mInstaller.string()), std::string::npos);
}

TEST_F(UpdaterHelperTest, FailingInstallerGivesAFailureReply)
{
    auto helper = StartHelper();
    // The script then exits with status 3, which must appear in the reply text.
    TestSupport::WriteFile(mStatus, "3");
    const std::string reply = Request("run /usr/sbin/installer" + kInstallerOptions + Package("good.pkg"));
    EXPECT_EQ(reply, "failed: installer exited with status 3");
    EXPECT_TRUE(InstallerRan());
}

TEST_F(UpdaterHelperTest, EverythingButTheInstallCommandIsRefusedAndRunsNothing)
{
    auto helper = StartHelper();
    const std::string prefix = "run /usr/sbin/installer" + kInstallerOptions;
    const fs::path marker = mDir / "marker";
    // A folder named like a package checks that the helper requires a regular file, not just an
    // existing path with a .pkg name.
    fs::create_directories(mDir / "pkgs" / "folder.pkg");
    const struct
    {
        const char* what;
        std::string text;
        std::string client;
    } cases[] = {
        {"double quote", prefix + Package("a\"b.pkg"), "updater"},
        {"single quote", prefix + Package("a'b.pkg"), "updater"},
        {"semicolon", prefix + Package("a;touch " + marker.string() + ";.pkg"), "updater"},
        {"dollar sign", prefix + Package("$HOME.pkg"), "updater"},
        {"backquote", prefix + Package("`id`.pkg"), "updater"},
        {"line break", prefix + Package("a\nb.pkg"), "updater"},
        {"relative path", prefix + "pkgs/good.pkg", "updater"},
        {"missing file", prefix + (mDir / "pkgs" / "missing.pkg").string(), "updater"},
        {"folder", prefix + (mDir / "pkgs" / "folder.pkg").string(), "updater"},
        {"not a package", prefix + Package("good.txt"), "updater"},
        {"another program", "run /usr/bin/touch " + marker.string(), "updater"},
        {"another program, same options", "run /usr/bin/touch" + kInstallerOptions + Package("t.pkg"), "updater"},
        {"other options", "run /usr/sbin/installer -pkg " + Package("o.pkg") + " -target /", "updater"},
        {"no run prefix", prefix.substr(4) + Package("n.pkg"), "updater"},
        {"empty text", "", "updater"},
        {"another source", prefix + Package("s.pkg"), "intruder"},
    };
    // Each refusal must start with the 9 characters "refused: ". The text after that is not
    // checked. Afterwards, neither the installer's argument file nor the marker may exist.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(StartsWith(Request(c.text, c.client), 9), "refused: ");
    }
    EXPECT_FALSE(InstallerRan());
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(UpdaterHelperTest, OnlyTheAllowedClientExecutableIsServed)
{
    const std::string otherClient = (TestSupport::BinDir() / "ipc_send").string();
    const std::string command = "run /usr/sbin/installer" + kInstallerOptions + Package("good.pkg");
    const struct
    {
        const char* what;
        // std::nullopt is passed to ScopedEnv for the case that expects the helper's default
        // client.
        std::optional<std::string> allowed;   // the helper's client setting
        bool fromTestBinary;                  // else from the ipc_send program
        std::string expected;
    } cases[] = {
        {"another program with the right name and source", mSelf, false, "0 refused: unknown client"},
        {"default client is the updater beside the helper", std::nullopt, true, "refused: unknown client"},
        {"the other program once it is the allowed one", otherClient, false, "0 ok"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        fs::remove(mArgs);
        TestSupport::ScopedEnv client("UPDATER_HELPER_CLIENT", c.allowed);
        // Each case spawns its own helper so that the helper inherits that case's
        // UPDATER_HELPER_CLIENT value.
        auto helper = StartHelper();
        const std::string reply = c.fromTestBinary ? Request(command)
                                                   : TestSupport::RunProgram({otherClient, "updater", command}).output;
        // ipc_send prints the numeric code, a blank, the reply and a line break. Its expected
        // texts therefore carry the leading "0 " and get "\n" appended here, while IPCClient calls
        // from this process return only the reply.
        EXPECT_EQ(reply, c.fromTestBinary ? c.expected : c.expected + "\n");
        // mArgs was removed at the start of the case, so the installer counts as run only when the
        // request was answered "ok".
        EXPECT_EQ(InstallerRan(), c.expected == "0 ok");
    }
}

TEST_F(UpdaterHelperTest, MalformedFramesDropOnlyTheirConnection)
{
    auto helper = StartHelper();
    Frame reply;
    reply.kind = FrameKind::Reply;
    const struct
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"oversized length", std::string("\xff\xff\xff\xff", 4)},
        {"garbage", std::string("\x00\x00\x00\x0a" "0123456789", 14)},
        {"a reply sent to the service", EncodeFrame(reply)},
    };
    const std::string socket = (mDir / "ipc" / "com.Velmora.UpdaterHelper").string();
    // This connection stays open and silent through all the cases and the final request, so it
    // must not stop the helper from serving other clients.
    UniqueFd idle = ConnectTo(socket);   // a connected client that never speaks
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        UniqueFd bad = ConnectTo(socket);
        ASSERT_TRUE(bad.valid());
        WriteAll(bad.get(), c.bytes);
        // Within PeerClosed's default timeout, the helper must close each connection that sent bad
        // bytes.
        EXPECT_TRUE(PeerClosed(bad.get()));
    }
    // A client that vanishes in the middle of a frame.
    {
        UniqueFd half = ConnectTo(socket);
        // This is a length prefix followed by only one body byte. The connection closes at the end
        // of the block, leaving the helper with an unfinished frame.
        WriteAll(half.get(), std::string("\x00\x00\x01\x00\x02", 5));
    }
    // After every bad connection, the helper must still be running and must answer a normal
    // request.
    EXPECT_TRUE(helper->Running());
    EXPECT_EQ(Request("run /usr/sbin/installer" + kInstallerOptions + Package("good.pkg")), "ok");
}

TEST_F(UpdaterHelperTest, StopsOnSigtermAndRemovesItsSocket)
{
    auto helper = StartHelper();
    // Stop returns 0 only for a normal exit with status 0 after SIGTERM.
    EXPECT_EQ(helper->Stop(), 0);
    EXPECT_FALSE(fs::exists(mDir / "ipc" / "com.Velmora.UpdaterHelper"));
    EXPECT_NE(TestSupport::ReadFile(mLog).find("stopped"), std::string::npos);
}
