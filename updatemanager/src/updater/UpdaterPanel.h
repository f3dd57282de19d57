#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>

namespace Velmora {
namespace Updater {

// The updater window's content: a one-line message, a progress bar and, after a failed
// install, the "Launch Installer" and "Quit" buttons, which call back into the owner.
// Knows nothing of the update itself. GUI thread only.
class UpdaterPanel : public juce::Component, public juce::Button::Listener
{
public:
    // Largest height of the progress bar, in pixels.
    static constexpr int sProgressBarHeight = 30;

    // Message empty, progress 0.0, bar shown, buttons hidden. Either callback may be empty.
    UpdaterPanel(const juce::String& name, std::function<void()> launchCallback,
                 std::function<void()> quitCallback);
    ~UpdaterPanel() override;

    // Sets the message (UTF-8); the label notifies its listeners asynchronously.
    void SetMessage(const std::string& message);

    // The value the bar shows from its next refresh on; not range-checked (outside 0..1 the
    // bar is drawn empty, without text).
    void SetProgress(double progress);

    // true: hides the bar and shows both buttons; false: the reverse.
    void ShowManualInstall(bool show);

    void resized() override;
    void buttonClicked(juce::Button* button) override;

private:
    double mProgress = 0.0;  // polled by mProgressBar, so declared before it
    juce::Label mMessage;
    juce::ProgressBar mProgressBar;
    juce::TextButton mLaunchButton;
    juce::TextButton mQuitButton;
    std::function<void()> mLaunchCallback;
    std::function<void()> mQuitCallback;

    JUCE_DECLARE_NON_COPYABLE(UpdaterPanel)
};

} // namespace Updater
} // namespace Velmora
