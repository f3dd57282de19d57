#pragma once

#include "UpdaterWindow.h"
#include "lookandfeel/UpdaterLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <vector>

namespace Velmora {
namespace Updater {

// The application object the framework drives on the message thread: initialise reads the
// command line and opens the window, shutdown records whether the product is to be started
// again. The relaunch request lives in statics because main reads it after the application
// object is gone.
class JUCEUpdaterApplication : public juce::JUCEApplication
{
public:
    JUCEUpdaterApplication();
    // Deletes the look-and-feel, then any window still owned.
    ~JUCEUpdaterApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    // Parses the parameter array (the combined command-line string is not used); on a bad
    // command line prints the usage and ends the process with status 1, as it does (with a
    // message on standard error) when there is no display. Otherwise installs the
    // look-and-feel and opens the window for the SKU.
    void initialise(const juce::String& commandLine) override;
    // Copies the window's relaunch flag, deletes the window, clears the default look-and-feel.
    void shutdown() override;
    void anotherInstanceStarted(const juce::String& commandLine) override;

    // The words after "--", each in double quotes; written by initialise.
    static std::vector<std::string> sRelaunchCommandLine;
    // Whether the window asked for a relaunch; written by shutdown.
    static bool sShouldRelaunch;

private:
    std::unique_ptr<UpdaterWindow> mWindow;
    std::unique_ptr<UpdaterLookAndFeel> mLookAndFeel;
};

} // namespace Updater
} // namespace Velmora
