/*
 * Tests Installer::Run end to end with scripted tools. A missing file ends with UpdateNeeded. A
 * file not ending in ".dmg" is opened as it is. A ".dmg" is mounted at the mount base, its
 * top-level .pkg is found, and that package is either opened (manual) or sent to the privileged
 * helper (silent), after which the volume is unmounted. The silent path runs the authorize and
 * bless tools, then sends an IPC request to the socket named kHelperService in UPDATER_IPC_DIR.
 * The helper is played by an in-process IPC service, by a socket that drops every connection, or
 * by the real helper program.
 */
#include "InstallFixture.h"
#include "resources/Installer.h"

#include "IPCCommon.h"
#include "IPCService.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

// Passed to posix_spawn so that the helper inherits the UPDATER_* settings the fixture has set.
extern char** environ;

namespace fs = boost::filesystem;
using namespace Velmora::UpdateManager;
using InstallTest::Quoted;
using TestSupport::WriteFile;

namespace {

// The helper's socket file name in the IPC folder, which is also the argument given to the bless
// tool.
const std::string kHelperService = "com.Velmora.UpdaterHelper";
// The exact request text. The package path is appended after the last space.
const std::string kInstallCommand = "run /usr/sbin/installer -verboseR -target / -pkg ";

// A helper service in the test process that records every request and answers `answer`.
class FakeHelper
{
public:
    // Missing source or message properties are recorded as "?". Every request gets `answer` back,
    // whatever it held.
    FakeHelper(const fs::path& folder, const std::string& answer)
    {
        std::string error;
        mService = Velmora::IPC::CreateService(
            folder.string(), kHelperService,
            [this, answer](const Velmora::IPC::Service::Request& request) {
                const std::string* source = request.message.GetString(Velmora::IPC::kPropertySource);
                const std::string* text = request.message.GetData(Velmora::IPC::kPropertyMessage);
                {
                    std::lock_guard<std::mutex> lock(mMutex);
                    mRequests.push_back((source ? *source : "?") + ": " + (text ? *text : "?"));
                }
                Velmora::IPC::Message reply;
                reply.SetData(Velmora::IPC::kPropertyMessage, answer);
                return std::optional<Velmora::IPC::Message>(reply);
            },
            error);
        // Throwing here fails the test that constructs the helper.
        if (!mService)
            throw std::runtime_error("cannot serve the helper: " + error);
        // Serve blocks on its own thread, so the destructor must call Stop before join, or join
        // never returns.
        mThread = std::thread([this] { mService->Serve(); });
    }
    ~FakeHelper()
    {
        mService->Stop();
        mThread.join();
    }

    // "source: message" of every request received.
    std::vector<std::string> Requests() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mRequests;
    }

private:
    // The handler runs on the server thread while the test reads Requests.
    mutable std::mutex mMutex;
    std::vector<std::string> mRequests;
    std::unique_ptr<Velmora::IPC::Service> mService;
    std::thread mThread;
};

// A helper socket that accepts every connection and closes it at once, so each request fails
// in transport. Records when each connection came.
class DroppingHelper
{
public:
    explicit DroppingHelper(const fs::path& folder)
    {
        fs::create_directories(folder);
        const std::string path = (folder / kHelperService).string();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The zeroed address keeps its last byte as the terminator, even when a long path is cut.
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        mSocket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (mSocket < 0 || ::bind(mSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(mSocket, 16) != 0)
            throw std::runtime_error("cannot listen on " + path);
        mThread = std::thread([this] {
            while (!mStop)
            {
                pollfd waiting{mSocket, POLLIN, 0};
                // The 20 ms timeout lets the loop check mStop regularly, so the destructor's join
                // returns promptly.
                if (::poll(&waiting, 1, 20) <= 0)
                    continue;
                const int client = ::accept(mSocket, nullptr, nullptr);
                if (client < 0)
                    continue;
                {
                    std::lock_guard<std::mutex> lock(mMutex);
                    // The time is taken before closing, and each closed connection is one failed
                    // attempt by the client.
                    mConnections.push_back(std::chrono::steady_clock::now());
                }
                ::close(client);
            }
        });
    }
    ~DroppingHelper()
    {
        mStop = true;
        mThread.join();
        ::close(mSocket);
    }
    std::vector<std::chrono::steady_clock::time_point> Connections() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mConnections;
    }

private:
    int mSocket = -1;
    std::atomic<bool> mStop{false};
    mutable std::mutex mMutex;
    std::vector<std::chrono::steady_clock::time_point> mConnections;
    std::thread mThread;
};

// The project's UpdaterHelper program, started with the environment of the test and stopped
// with SIGTERM.
class HelperProcess
{
public:
    explicit HelperProcess(const fs::path& program)
    {
        std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
        // The helper gets the test's current environment, which includes every ScopedEnv change
        // made before this point.
        if (posix_spawn(&mPid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("cannot start " + program.string());
    }
    // SIGTERM stops the helper, and waitpid reaps it so no zombie remains.
    ~HelperProcess()
    {
        ::kill(mPid, SIGTERM);
        int status = 0;
        ::waitpid(mPid, &status, 0);
    }

private:
    pid_t mPid = 0;
};

class Run : public InstallTest::InstallFixture
{
protected:
    // An installer record in the state the install thread receives it.
    Installer MakeInstaller(const fs::path& file, bool silent)
    {
        // Status and silence are set as the install thread would receive them. Silent selects the
        // helper path.
        Installer installer("http://downloads.example/" + file.filename().string(), file,
                            UpdateStatus::InstallInProgress);
        installer.SetStatus(UpdateStatus::InstallInProgress);
        installer.SetSilent(silent);
        return installer;
    }
    fs::path MakeFile(const std::string& name)
    {
        // The blank in "Down loads" makes every test show that paths reach tools as single
        // arguments.
        const fs::path file = Root() / "Down loads" / name;
        WriteFile(file, "installer");
        return file;
    }
    // Authorization and blessing commands that record their calls and exit as told. Extra
    // words in the settings travel as arguments of their own.
    void InstallPrivilegeTools(int authorizeExit, int blessExit)
    {
        const fs::path authorize = InstallTool("UPDATER_AUTHORIZE", "authorize",
                                               Record("authorize") + "exit " + std::to_string(authorizeExit));
        const fs::path bless
            = InstallTool("UPDATER_BLESS", "bless", Record("bless") + "exit " + std::to_string(blessExit));
        // Replaces the plain paths InstallTool set. The extra words split on whitespace, so
        // "--grant  admin" with two blanks gives two arguments.
        SetEnv("UPDATER_AUTHORIZE", authorize.string() + " --grant  admin");
        SetEnv("UPDATER_BLESS", bless.string() + " --system");
    }
    fs::path IpcDir() const { return Root() / "ipc"; }
    // Mounted images end unmounted: the unmount command ran once on the mount point.
    void ExpectUnmounted()
    {
        // The unmount command gets "-f" and then the mount point.
        EXPECT_EQ(CallsOf("unmount"), (std::vector<std::string>{"[-f]", "[" + MountBase().string() + "]"}));
        EXPECT_FALSE(fs::exists(MountBase()));
    }
};

} // namespace

TEST_F(Run, DeletedFileNeedsANewDownloadWithoutMounting)
{
    InstallAttachTool({"Setup.pkg"});
    InstallOpenTool();
    const fs::path file = MakeFile("Setup.dmg");
    Installer installer = MakeInstaller(file, false);
    // Removed after the record is made, so only Run's own existence check can notice.
    fs::remove(file);
    installer.Run();
    EXPECT_EQ(installer.GetStatus(), UpdateStatus::UpdateNeeded);
    // A progress of -1 comes with UpdateNeeded.
    EXPECT_EQ(installer.GetProgress(), -1.0);
    EXPECT_FALSE(WasCalled("attach"));
    EXPECT_FALSE(WasCalled("open"));
    EXPECT_EQ(mLog.Records(), (std::vector<TestSupport::LogRecord>{
                                  {"install", "info", "Install " + file.string()},
                                  {"install", "error", Quoted(file) + " does not exist"}}));
}

TEST_F(Run, FileThatIsNoDiskImageIsOpenedAsItIs)
{
    InstallAttachTool({"Setup.pkg"});
    InstallOpenTool();
    // ".DMG" is not taken as a disk image, so the check is case-sensitive. Both files go straight
    // to the open tool.
    for (const char* name : {"Setup.pkg", "Setup.DMG"})
    {
        const fs::path file = MakeFile(name);
        Installer installer = MakeInstaller(file, false);
        installer.Run();
        EXPECT_EQ(installer.GetStatus(), UpdateStatus::InstallComplete) << name;
        EXPECT_TRUE(mLog.Contains({"install", "info", "Open installer " + file.string()})) << name;
    }
    EXPECT_FALSE(WasCalled("attach"));
    // The path with its blank reaches the tool as one argument.
    EXPECT_EQ(CallsOf("open"), (std::vector<std::string>{"[-W]", "[" + (Root() / "Down loads/Setup.pkg").string() + "]",
                                                          "[-W]", "[" + (Root() / "Down loads/Setup.DMG").string() + "]"}));
}

TEST_F(Run, ManualInstallOpensThePackageOfTheImageAndUnmounts)
{
    InstallAttachTool({"ReadMe.txt", "My Setup.pkg"});
    InstallUnmountTool();
    // Open exits 1, yet the status is InstallComplete.
    InstallTool("UPDATER_OPEN", "open", Record("open") + "exit 1");  // the tool's status does not count
    const fs::path file = MakeFile("Setup.dmg");
    Installer installer = MakeInstaller(file, false);
    installer.Run();
    EXPECT_EQ(installer.GetStatus(), UpdateStatus::InstallComplete);
    EXPECT_EQ(CallsOf("open"), (std::vector<std::string>{"[-W]", "[" + (MountBase() / "My Setup.pkg").string() + "]"}));
    ExpectUnmounted();
}

TEST_F(Run, ImageWithoutPackageIsAnErrorAndIsUnmounted)
{
    // "Tools.pkg.txt" ends in ".txt", so no package is found and nothing is opened.
    InstallAttachTool({"ReadMe.txt", "Tools.pkg.txt"});
    InstallUnmountTool();
    InstallOpenTool();
    const fs::path file = MakeFile("Setup.dmg");
    Installer installer = MakeInstaller(file, false);
    installer.Run();
    EXPECT_EQ(installer.GetStatus(), UpdateStatus::Error);
    EXPECT_FALSE(WasCalled("open"));
    const int error = mLog.IndexOf({"install", "error", "Could not find .pkg in " + file.string()});
    EXPECT_GE(error, 0);
    // The unmount result line, logged at error severity even on success, comes after the package
    // error.
    EXPECT_GT(mLog.IndexOf({"install", "error", Quoted(MountBase()) + " unmounted succesfully"}), error);
    ExpectUnmounted();
}

TEST_F(Run, ImageThatCannotBeMountedIsOpenedItselfInManualMode)
{
    // The attach script never creates the mount point, so the unmount command is never called.
    InstallTool("UPDATER_HDIUTIL", "attach", Record("attach") + "exit 1");
    InstallUnmountTool();
    InstallOpenTool();
    const fs::path file = MakeFile("Setup.dmg");
    Installer installer = MakeInstaller(file, false);
    installer.Run();
    EXPECT_EQ(installer.GetStatus(), UpdateStatus::InstallComplete);
    EXPECT_TRUE(mLog.Contains(
        {"install", "error", "Could not run install because " + Quoted(MountBase()) + "has not been mounted"}));
    // In manual mode the image itself goes to the open tool when it cannot be mounted.
    EXPECT_EQ(CallsOf("open"), (std::vector<std::string>{"[-W]", "[" + file.string() + "]"}));
    EXPECT_FALSE(WasCalled("unmount"));
}

TEST_F(Run, SilentInstallSendsTheInstallCommandToTheHelper)
{
    InstallAttachTool({"Setup.pkg"});
    InstallUnmountTool();
    InstallPrivilegeTools(0, 0);
    FakeHelper helper(IpcDir(), "ok");
    const fs::path file = MakeFile("Setup.dmg");
    Installer installer = MakeInstaller(file, true);
    installer.Run();
    EXPECT_EQ(installer.GetStatus(), UpdateStatus::InstallComplete);
    // The authorize tool gets only its extra words. The bless tool gets its extra word and then
    // the service name.
    EXPECT_EQ(CallsOf("authorize"), (std::vector<std::string>{"[--grant]", "[admin]"}));
    EXPECT_EQ(CallsOf("bless"), (std::vector<std::string>{"[--system]", "[com.Velmora.UpdaterHelper]"}));
    EXPECT_EQ(helper.Requests(),
              (std::vector<std::string>{"updater: " + kInstallCommand + (MountBase() / "Setup.pkg").string()}));
    ExpectUnmounted();
}

TEST_F(Run, SilentInstallWithoutTheRightSendsNothing)
{
    struct Case
    {
        int authorizeExit;
        int blessExit;
        bool blessed;
    };
    // Authorize failing (1 or 126) skips bless, while bless failing still counts bless as called.
    // All three end as Error with no request sent.
    for (const Case& c : {Case{1, 0, false}, Case{126, 0, false}, Case{0, 1, true}})
    {
        InstallAttachTool({"Setup.pkg"});
        InstallUnmountTool();
        InstallPrivilegeTools(c.authorizeExit, c.blessExit);
        FakeHelper helper(IpcDir(), "ok");
        const fs::path file = MakeFile("Setup.dmg");
        Installer installer = MakeInstaller(file, true);
        installer.Run();
        const std::string label = std::to_string(c.authorizeExit) + "/" + std::to_string(c.blessExit);
        EXPECT_EQ(installer.GetStatus(), UpdateStatus::Error) << label;
        EXPECT_EQ(WasCalled("bless"), c.blessed) << label;
        EXPECT_TRUE(helper.Requests().empty()) << label;
        // The missing right is reported with the same "Could not find .pkg" message.
        EXPECT_TRUE(mLog.Contains({"install", "error", "Could not find .pkg in " + file.string()})) << label;
        ExpectUnmounted();
        // Removing the call files lets the next iteration see only its own bless and unmount
        // calls.
        fs::remove(Root() / "calls-bless");
        fs::remove(Root() / "calls-unmount");
    }
}

TEST_F(Run, HelperAnsweringOtherThanOkIsTriedOnce)
{
    InstallAttachTool({"Setup.pkg"});
    InstallUnmountTool();
    InstallPrivilegeTools(0, 0);
    // Any answer other than "ok" is a failure that is not retried.
    FakeHelper helper(IpcDir(), "failed: exit status 1");
    const fs::path file = MakeFile("Setup.dmg");
    Installer installer = MakeInstaller(file, true);
    installer.Run();
    EXPECT_EQ(installer.GetStatus(), UpdateStatus::Error);
    EXPECT_EQ(helper.Requests().size(), 1u);
    EXPECT_TRUE(mLog.Contains({"install", "error", "Could not find .pkg in " + file.string()}));
    ExpectUnmounted();
}

TEST_F(Run, UnreachableHelperIsTriedFiveTimesAbout100msApart)
{
    InstallAttachTool({"Setup.pkg"});
    InstallUnmountTool();
    InstallPrivilegeTools(0, 0);
    // Every connection is dropped, so each request fails in transport and Run retries.
    DroppingHelper helper(IpcDir());
    const fs::path file = MakeFile("Setup.dmg");
    Installer installer = MakeInstaller(file, true);
    installer.Run();
    EXPECT_EQ(installer.GetStatus(), UpdateStatus::Error);
    const auto connections = helper.Connections();
    ASSERT_EQ(connections.size(), 5u);
    for (size_t i = 1; i < connections.size(); ++i)
        EXPECT_GE(connections[i] - connections[i - 1], std::chrono::milliseconds(90)) << i;
    ExpectUnmounted();
}

TEST_F(Run, SilentInstallRefusesPackagePathsWithShellCharacters)
{
    InstallPrivilegeTools(0, 0);
    FakeHelper helper(IpcDir(), "ok");
    const fs::path file = MakeFile("Setup.dmg");
    // Each name is mounted and logged as "Open installer", then refused before authorization runs.
    // This gives six errors and no request.
    for (const char* name : {"Set;up.pkg", "Set\"up.pkg", "Set'up.pkg", "Set$(id).pkg", "Set`id`.pkg", "Set&up.pkg"})
    {
        // Each call writes a new content folder, so every iteration mounts exactly one package.
        InstallAttachTool({name});
        InstallUnmountTool();
        Installer installer = MakeInstaller(file, true);
        installer.Run();
        EXPECT_EQ(installer.GetStatus(), UpdateStatus::Error) << name;
        EXPECT_TRUE(mLog.Contains({"install", "info", "Open installer " + (MountBase() / name).string()})) << name;
        ExpectUnmounted();
        fs::remove(Root() / "calls-unmount");
    }
    EXPECT_FALSE(WasCalled("authorize"));
    EXPECT_TRUE(helper.Requests().empty());
    EXPECT_EQ(mLog.Messages("Could not find .pkg in " + file.string()).size(), 6u);
}

TEST_F(Run, SilentInstallThroughTheRealHelper)
{
    const fs::path program = TestSupport::BinDir() / "UpdaterHelper";
    // Skipped rather than failed when the helper binary is not in the build output.
    if (!fs::exists(program))
        GTEST_SKIP() << "UpdaterHelper is not built";
    InstallAttachTool({"Setup.pkg"});
    InstallUnmountTool();
    InstallPrivilegeTools(0, 0);
    const fs::path installer = Root() / "tools/installer";
    TestSupport::WriteScript(installer, Record("installer"));
    // The helper runs this recording script in place of the installer path in the request.
    SetEnv("UPDATER_HELPER_INSTALLER", installer.string());
    // The helper is given this test binary's own path, read through /proc/self/exe.
    SetEnv("UPDATER_HELPER_CLIENT", fs::read_symlink("/proc/self/exe").string());
    HelperProcess helper(program);
    // Run must not start before the helper's socket exists, or the requests would fail.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return fs::exists(IpcDir() / kHelperService); }));

    const fs::path file = MakeFile("Setup.dmg");
    Installer record = MakeInstaller(file, true);
    record.Run();
    EXPECT_EQ(record.GetStatus(), UpdateStatus::InstallComplete);
    // The installer script receives the request's words after the program path: "-verboseR -target
    // / -pkg <package>".
    EXPECT_EQ(CallsOf("installer"), (std::vector<std::string>{"[-verboseR]", "[-target]", "[/]", "[-pkg]",
                                                               "[" + (MountBase() / "Setup.pkg").string() + "]"}));
    ExpectUnmounted();
}

// The stand-in tools shipped for systems without the disk image tools: a tar archive plays
// the disk image.
TEST_F(Run, ManualInstallWithTheShippedStandInTools)
{
    // The tools come from the folder given by the build macro. UPDATER_OPEN_RECORD names the file
    // where the open tool writes what it opened.
    const fs::path standins = INSTALL_TESTS_STANDIN_DIR;
    SetEnv("UPDATER_HDIUTIL", (standins / "hdiutil").string());
    SetEnv("UPDATER_UMOUNT", (standins / "umount").string());
    SetEnv("UPDATER_OPEN", (standins / "open").string());
    SetEnv("UPDATER_OPEN_RECORD", (Root() / "opened").string());
    WriteFile(Root() / "content/ReadMe.txt", "read me");
    WriteFile(Root() / "content/My Setup.pkg", "package");
    fs::create_directories(Root() / "Down loads");
    const fs::path file = Root() / "Down loads/Setup.dmg";
    // A tar archive of "content" plays the disk image. It keeps the ".dmg" name so Run mounts it.
    ASSERT_EQ(TestSupport::RunProgram({"/bin/tar", "-cf", file.string(), "-C", (Root() / "content").string(), "."})
                  .exitStatus,
              0);

    Installer record = MakeInstaller(file, false);
    record.Run();
    EXPECT_EQ(record.GetStatus(), UpdateStatus::InstallComplete);
    // The package with a blank in its name is found inside the extracted volume and is the one
    // opened.
    EXPECT_EQ(TestSupport::ReadLines(Root() / "opened"),
              std::vector<std::string>{(MountBase() / "My Setup.pkg").string()});
    EXPECT_FALSE(fs::exists(MountBase()));
    EXPECT_TRUE(mLog.Contains({"install", "error", Quoted(MountBase()) + " unmounted succesfully"}));

    // Anything but a tar archive is a bad image: nothing stays mounted.
    const fs::path bad = Root() / "Down loads/Bad.dmg";
    WriteFile(bad, "not an archive");
    // A file that is not an archive makes the tool exit 1 (status 256), and no mount point is left
    // behind.
    EXPECT_FALSE(Installer::MountVolume(bad, MountBase()));
    EXPECT_TRUE(mLog.Contains({"install", "error", "Failed to mount " + Quoted(MountBase()) + " (returned 256)"}));
    EXPECT_FALSE(fs::exists(MountBase()));
}
