#pragma once

#include "UpdaterPanel.h"

#include "UpdateManager.h"
#include "UpdateManagerEvent.h"
#include "eventsystem.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

namespace Velmora {
namespace Updater {

// The updater's only visible window ("Auto Update") and the driver of the update of one
// product: it owns the update manager, starts a fresh download, requests the silent install
// once the installer is available, and quits (asking for a relaunch) once the install is
// complete. A 50 ms timer drives the manager. GUI thread only.
class UpdaterWindow : public juce::DocumentWindow,
                      public IEventListener<UpdateManager::ProductChangedEvent>,
                      public juce::Timer
{
public:
    // An auxiliary window that the flow creates but never shows.
    class SecondaryWindow : public juce::DocumentWindow
    {
    public:
        explicit SecondaryWindow(const std::string& title);
        void closeButtonPressed() override;
    };

    // Builds the window (added to the desktop, not visible), the panel and the update manager;
    // no server access yet.
    explicit UpdaterWindow(const std::string& sku);
    ~UpdaterWindow() override;

    // Refreshes the product from the server, starts a fresh download and shows the window.
    // Ends the process with status 1 when the update cannot start.
    virtual void Init();
    // Stops the timer and stops listening to the manager.
    virtual void Terminate();

    // The panel's "Launch Installer" action: opens the installer for the user.
    void LaunchManualInstall();
    // Asks the application to quit (asynchronously); also the panel's "Quit" action.
    void closeButtonPressed() override;
    // Reacts to the product's status.
    void notify(const UpdateManager::ProductChangedEvent& event) override;
    // Every 50 ms: drives the manager and refreshes the panel.
    void timerCallback() override;

    // Whether the product is to be started again after the GUI loop; read at shutdown.
    bool ShouldRelaunch() const { return mRelaunch; }

protected:
    // The progress of the download worker, or of the install when it has a figure to show.
    void ShowDownloadProgress();
    void ShowInstallProgress();
    // A failed download or install: the failure message, and the manual buttons after an install.
    void ShowFailure(bool showUpdateFailed);

    UpdaterPanel mPanel;
    SecondaryWindow mLogWindow;
    UpdateManager::UpdateManager mUpdateManager;
    bool mCloseRequested = false;
    std::string mSku;
    bool mRelaunch = false;
    bool mInstallStarted = false;

    JUCE_DECLARE_NON_COPYABLE(UpdaterWindow)
};

} // namespace Updater
} // namespace Velmora
