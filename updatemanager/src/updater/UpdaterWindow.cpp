/*
 * Drives one product's update from a window. Init refreshes the product, starts the download and
 * shows the panel. The 50 ms timer then moves the manager forward and updates progress. Notify
 * starts the silent install once the installer is available, shows failures, and quits with a
 * relaunch request once the install is complete. Failures before the install close the window
 * through mCloseRequested; after the install has started they show the manual buttons.
 */
#include "UpdaterWindow.h"

#include "settings.h"

#include <cstdlib>
#include <iostream>
#include <stdexcept>

namespace Velmora {
namespace Updater {

using UpdateManager::UpdateStatus;

namespace {

constexpr int kWidth = 300;
constexpr int kHeight = 100;
constexpr int kTimerIntervalMs = 50;

} // namespace

UpdaterWindow::SecondaryWindow::SecondaryWindow(const std::string& title)
    : juce::DocumentWindow(title, juce::Colours::white, juce::DocumentWindow::allButtons, true)
{
}

void UpdaterWindow::SecondaryWindow::closeButtonPressed()
{
    setVisible(false);
}

UpdaterWindow::UpdaterWindow(const std::string& sku)
    : juce::DocumentWindow("Auto Update", juce::Colours::lightgrey, juce::DocumentWindow::closeButton, true),
      mPanel(
          "main", [this] { LaunchManualInstall(); },
          // Called through the virtual table, so a subclass's closeButtonPressed is honoured.
          [this] { closeButtonPressed(); }),
      mLogWindow("Log window"),
      mUpdateManager("", Settings::ResourcesHost()),
      mSku(sku)
{
}

UpdaterWindow::~UpdaterWindow()
{
    // Stops the timer and listening first, so no tick or event reaches a window being destroyed.
    Terminate();
    // The panel is a member; take it out of the window before it is destroyed.
    clearContentComponent();
}

void UpdaterWindow::Init()
{
    mPanel.setBounds(0, 0, kWidth, kHeight);

    // Added as a product before Update refreshes it; the handlers below read it back as
    // Product(0).
    mUpdateManager.SetAdditionalProducts({mSku});
    mUpdateManager.Update(mSku);
    // Listening starts after Update returns, so events raised during that call are not handled
    // here.
    mUpdateManager.EventSource<UpdateManager::ProductChangedEvent>::AddListener(this);

    try
    {
        const UpdateStatus status = mUpdateManager.GetProduct(mSku).installer.GetStatus();
        // Statuses that rule out an update end the process before the window is ever shown.
        if (status == UpdateStatus::Unknown || status == UpdateStatus::OsNotSupported || status == UpdateStatus::Error)
            std::exit(1);
        if (!mUpdateManager.LaunchDownload(mSku, true))
            std::exit(1);
        mPanel.SetMessage("Downloading latest version...");
    }
    catch (const std::out_of_range&)
    {
        // An out_of_range from these calls ends the process the same way.
        std::exit(1);
    }

    setUsingNativeTitleBar(true);
    centreWithSize(mPanel.getWidth(), mPanel.getHeight());
    setVisible(true);
    // Not owned because the panel is a member; the destructor detaches it.
    setContentNonOwned(&mPanel, true);
    toFront(true);
    setAlwaysOnTop(true);

    startTimer(kTimerIntervalMs);
}

void UpdaterWindow::Terminate()
{
    stopTimer();
    mUpdateManager.EventSource<UpdateManager::ProductChangedEvent>::RemoveListener(this);
}

void UpdaterWindow::LaunchManualInstall()
{
    mUpdateManager.Update(mSku);
    // Always-on-top is dropped only when the installer started, so the installer's window can come
    // to the front.
    if (mUpdateManager.LaunchInstall(mSku, false))
        setAlwaysOnTop(false);
}

void UpdaterWindow::closeButtonPressed()
{
    juce::JUCEApplicationBase::quit();
}

void UpdaterWindow::ShowDownloadProgress()
{
    mPanel.SetProgress(mUpdateManager.Product(0).downloader->GetProgress());
}

void UpdaterWindow::ShowInstallProgress()
{
    const double progress = mUpdateManager.Product(0).installer.GetProgress();
    // Negative values are skipped, so the bar keeps what it had, such as the -1.0 set when the
    // install was requested.
    if (progress >= 0.0)
        mPanel.SetProgress(progress);
}

void UpdaterWindow::ShowFailure(bool showUpdateFailed)
{
    if (mInstallStarted)
    {
        mPanel.SetMessage("Install failed.");
        mPanel.ShowManualInstall(true);
    }
    else
    {
        if (showUpdateFailed)
            mPanel.SetMessage("Update failed.");
        // Before the install there is nothing more to do; the next timer tick quits, with no
        // relaunch.
        mCloseRequested = true;
    }
}

void UpdaterWindow::notify(const UpdateManager::ProductChangedEvent&)
{
    const UpdateStatus status = mUpdateManager.Product(0).installer.GetStatus();
    switch (status)
    {
    case UpdateStatus::UpdateNeeded:
    case UpdateStatus::DownloadInProgress:
        mPanel.SetMessage("Downloading latest version...");
        ShowDownloadProgress();
        break;
    case UpdateStatus::DownloadFailed:
    case UpdateStatus::Error:
        mPanel.SetProgress(0.0);
        ShowFailure(true);
        break;
    case UpdateStatus::InstallerAvailable:
        if (!mInstallStarted)
        {
            mInstallStarted = true;
            // MInstallStarted makes this run once even if InstallerAvailable is reported again; it
            // also decides how ShowFailure reacts.
            mUpdateManager.LaunchInstall(mSku, true);
            mPanel.SetMessage("Install in progress...");
            // -1.0 lies outside 0..1, so the bar is drawn empty until install progress arrives.
            mPanel.SetProgress(-1.0);
        }
        break;
    case UpdateStatus::InstallInProgress:
        mPanel.SetMessage("Install in progress...");
        ShowInstallProgress();
        break;
    case UpdateStatus::InstallComplete:
        // The relaunch flag is set before quitting because shutdown copies it from the window.
        mUpdateManager.CancelDownload(mSku);
        mRelaunch = true;
        mCloseRequested = true;
        closeButtonPressed();
        break;
    default:
        // std::cout may have been redirected into the log engine's output file by now.
        std::cout << "Update status not handled: " << static_cast<int>(status);
        break;
    }
}

void UpdaterWindow::timerCallback()
{
    mUpdateManager.ProcessState();
    mUpdateManager.ProcessCompletedInstallers();

    switch (mUpdateManager.Product(0).installer.GetStatus())
    {
    case UpdateStatus::DownloadInProgress:
        ShowDownloadProgress();
        break;
    case UpdateStatus::DownloadFailed:
    case UpdateStatus::Error:
        // Failures found by polling pass false, so the current message stays.
        ShowFailure(false);
        break;
    case UpdateStatus::InstallInProgress:
        ShowInstallProgress();
        break;
    default:
        break;
    }

    // Checked after the status switch, so a failure found in this tick quits at once.
    if (mCloseRequested)
        closeButtonPressed();
}

} // namespace Updater
} // namespace Velmora
