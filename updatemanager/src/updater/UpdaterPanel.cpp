/*
 * Lays out the updater panel and passes on its clicks. The constructor adds the children and
 * listens to both buttons. The setters change the message, the progress value and which controls
 * are shown. Button clicks go to the owner's callbacks.
 */
#include "UpdaterPanel.h"

#include <utility>

namespace Velmora {
namespace Updater {

UpdaterPanel::UpdaterPanel(const juce::String& name, std::function<void()> launchCallback,
                           std::function<void()> quitCallback)
    : juce::Component(name),
      mMessage("message", juce::String()),
      mProgressBar(mProgress),
      mLaunchButton("Launch Installer", juce::String()),
      mQuitButton("Quit", juce::String()),
      mLaunchCallback(std::move(launchCallback)),
      mQuitCallback(std::move(quitCallback))
{
    mMessage.setJustificationType(juce::Justification::centred);
    addAndMakeVisible(mMessage);
    addAndMakeVisible(mProgressBar);
    // Added hidden; ShowManualInstall makes them visible.
    addChildComponent(mLaunchButton);
    addChildComponent(mQuitButton);
    mLaunchButton.addListener(this);
    mQuitButton.addListener(this);
}

UpdaterPanel::~UpdaterPanel()
{
    mLaunchButton.removeListener(this);
    mQuitButton.removeListener(this);
}

void UpdaterPanel::SetMessage(const std::string& message)
{
    mMessage.setText(juce::String::fromUTF8(message.data(), static_cast<int>(message.size())),
                     juce::sendNotificationAsync);
}

void UpdaterPanel::SetProgress(double progress)
{
    // The bar holds a reference to this double and picks up the value on its own refresh; nothing
    // is repainted here.
    mProgress = progress;
}

void UpdaterPanel::ShowManualInstall(bool show)
{
    mProgressBar.setVisible(!show);
    mLaunchButton.setVisible(show);
    mQuitButton.setVisible(show);
}

void UpdaterPanel::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    // The bar is half the panel height, capped at 30; e.g. h 100 gives 30 and h 40 gives 20.
    const int barHeight = h / 2 <= sProgressBarHeight ? h / 2 : sProgressBarHeight;
    mMessage.setBounds(0, 0, w, h / 2);
    // The bar's bottom sits at three quarters of the height; with w 300 and h 100 it spans x
    // 10..290 and y 45..75.
    mProgressBar.setBounds(10, (3 * h) / 4 - barHeight, w - 20, barHeight);
    // The buttons take the bar's place when the install has to be started by hand.
    mLaunchButton.setBounds(w / 4 - 55, (3 * h) / 4 - 24, 110, 24);
    mQuitButton.setBounds((3 * w) / 4 - 55, (3 * h) / 4 - 24, 110, 24);
}

void UpdaterPanel::buttonClicked(juce::Button* button)
{
    if (button == &mLaunchButton)
    {
        if (mLaunchCallback)
            mLaunchCallback();
    }
    else if (button == &mQuitButton && mQuitCallback)
    {
        mQuitCallback();
    }
}

} // namespace Updater
} // namespace Velmora
