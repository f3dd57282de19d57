#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Velmora {
namespace Updater {

// The application's look-and-feel: the framework's V3 look with a light blue progress bar
// drawn as a plain filled bar with its percentage text. GUI thread only.
class UpdaterLookAndFeel : public juce::LookAndFeel_V3
{
public:
    UpdaterLookAndFeel();
    ~UpdaterLookAndFeel() override;

    // Fills the area with the bar's background colour, then its left part, (int)(width *
    // progress) pixels wide, with the foreground colour; progress is clamped to 0..1 and a
    // value that is not a number counts as 0, so a bar outside the range is drawn empty (no
    // animation). A non-empty text is drawn centred in a colour that contrasts with both,
    // at 0.6 times the height.
    void drawProgressBar(juce::Graphics& g, juce::ProgressBar& progressBar, int width, int height,
                         double progress, const juce::String& textToShow) override;
};

} // namespace Updater
} // namespace Velmora
