#pragma once

#include "InstallTestSupport.h"
#include "LogCapture.h"
#include "TestSupport.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace InstallTest {

// A temporary world for installs: HOME (hence the log folder and its "hdiutil.log"), the
// mount base and the tools all point into one temporary folder. Tools are small scripts
// written by each test; CallsOf reads what a tool recorded with Record().
class InstallFixture : public ::testing::Test
{
protected:
    InstallFixture()
    {
        SetEnv("HOME", (mRoot / "home").string());
        SetEnv("UPDATER_MOUNT_BASE", MountBase().string());
        // Nothing reaches the real system tools: any tool a test does not replace fails loudly.
        for (const char* name : {"UPDATER_HDIUTIL", "UPDATER_OPEN", "UPDATER_AUTHORIZE", "UPDATER_BLESS"})
            SetEnv(name, (mRoot / "no-such-tool").string());
        SetEnv("UPDATER_UMOUNT", (mRoot / "no-such-tool").string());
        SetEnv("UPDATER_IPC_DIR", (mRoot / "ipc").string());
    }

    const boost::filesystem::path& Root() const { return mRoot.path(); }
    boost::filesystem::path MountBase() const { return mRoot / "Volumes/updatemanager"; }
    boost::filesystem::path ToolLog() const { return mRoot / "home/updatemanager/logs/hdiutil.log"; }

    void SetEnv(const std::string& name, const std::optional<std::string>& value)
    {
        mEnv.push_back(std::make_unique<TestSupport::ScopedEnv>(name, value));
    }

    // Writes the tool script `name` and points the setting `variable` at it.
    boost::filesystem::path InstallTool(const std::string& variable, const std::string& name, const std::string& body)
    {
        const boost::filesystem::path tool = mRoot / "tools" / name;
        TestSupport::WriteScript(tool, body);
        SetEnv(variable, tool.string());
        return tool;
    }

    // Shell text that appends the tool's arguments, each as "[arg]" on its own line, to the
    // record of `name`.
    std::string Record(const std::string& name) const
    {
        return "printf '[%s]\\n' \"$@\" >> '" + CallsFile(name).string() + "'\n";
    }
    // The recorded arguments of every call of `name`, one per line; empty when never called.
    std::vector<std::string> CallsOf(const std::string& name) const
    {
        return TestSupport::ReadLines(CallsFile(name));
    }
    bool WasCalled(const std::string& name) const { return boost::filesystem::exists(CallsFile(name)); }

    // An attach tool that records its call, prints `output` and makes the mount point hold
    // `files` (names at its top level, written here, so any character may occur in them).
    void InstallAttachTool(const std::vector<std::string>& files, const std::string& output = "attached\n")
    {
        const boost::filesystem::path content = mRoot / ("volume-content-" + std::to_string(mContentCount++));
        boost::filesystem::create_directories(content);
        for (const std::string& file : files)
            TestSupport::WriteFile(content / file, "content");
        InstallTool("UPDATER_HDIUTIL", "attach",
                    Record("attach") + "printf '%s' '" + output + "'\nmkdir -p \"$5\"\ncp -R '" + content.string()
                        + "/.' \"$5\"\n");
    }
    // An unmount command that records its call and removes the mount point.
    void InstallUnmountTool() { InstallTool("UPDATER_UMOUNT", "unmount", Record("unmount") + "rm -rf \"$2\"\n"); }
    // A manual-open tool that records its call and returns.
    void InstallOpenTool() { InstallTool("UPDATER_OPEN", "open", Record("open")); }

    TestSupport::TempDir mRoot;
    TestSupport::LogCapture mLog{"install"};  // the install channel only, whole records

private:
    boost::filesystem::path CallsFile(const std::string& name) const { return mRoot / ("calls-" + name); }

    std::vector<std::unique_ptr<TestSupport::ScopedEnv>> mEnv;
    int mContentCount = 0;
};

} // namespace InstallTest
