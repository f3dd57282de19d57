#pragma once

#include "UpdaterPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

namespace Velmora {
namespace Updater {

// The updater's window, titled "Auto Update", showing an UpdaterPanel.
// For now it only shows the panel with the first message: the update flow (update manager,
// timer, product events, manual install) is not wired in yet, so nothing ever sets the
// relaunch flag. GUI thread only.
class UpdaterWindow : public juce::DocumentWindow
{
public:
    // Builds the window (added to the desktop, not visible) for the product `sku`.
    explicit UpdaterWindow(const std::string& sku);
    ~UpdaterWindow() override;

    // Shows the window centred with the panel's first message.
    virtual void Init();

    // Asks the application to quit (asynchronously); also the panel's "Quit" action.
    void closeButtonPressed() override;

    // Whether the product is to be started again after the GUI loop; read at shutdown.
    bool ShouldRelaunch() const { return mRelaunch; }

protected:
    UpdaterPanel mPanel;
    std::string mSku;
    bool mRelaunch = false;

    JUCE_DECLARE_NON_COPYABLE(UpdaterWindow)
};

} // namespace Updater
} // namespace Velmora
