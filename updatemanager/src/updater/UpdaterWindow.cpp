#include "UpdaterWindow.h"

namespace Velmora {
namespace Updater {

namespace {
constexpr int kWidth = 300;
constexpr int kHeight = 100;
} // namespace

UpdaterWindow::UpdaterWindow(const std::string& sku)
    : juce::DocumentWindow("Auto Update", juce::Colours::lightgrey, juce::DocumentWindow::closeButton, true),
      // Called through the virtual table, so a subclass's closeButtonPressed is honoured.
      mPanel("main", nullptr, [this] { closeButtonPressed(); }),
      mSku(sku)
{
}

UpdaterWindow::~UpdaterWindow()
{
    // The panel is a member; take it out of the window before it is destroyed.
    clearContentComponent();
}

void UpdaterWindow::Init()
{
    mPanel.setBounds(0, 0, kWidth, kHeight);
    mPanel.SetMessage("Downloading latest version...");

    setUsingNativeTitleBar(true);
    centreWithSize(mPanel.getWidth(), mPanel.getHeight());
    setVisible(true);
    setContentNonOwned(&mPanel, true);
    toFront(true);
    setAlwaysOnTop(true);
}

void UpdaterWindow::closeButtonPressed()
{
    juce::JUCEApplicationBase::quit();
}

} // namespace Updater
} // namespace Velmora
