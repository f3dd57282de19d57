/*
 * Implements the updater's look-and-feel. The constructor makes light blue the default
 * progress-bar foreground, and drawProgressBar paints three layers in order: the background, a
 * left-aligned filled share of the width, and then any text on top.
 */
#include "UpdaterLookAndFeel.h"

#include <cmath>

namespace Velmora {
namespace Updater {

UpdaterLookAndFeel::UpdaterLookAndFeel()
{
    setColour(juce::ProgressBar::foregroundColourId, juce::Colours::lightblue);
}

UpdaterLookAndFeel::~UpdaterLookAndFeel() = default;

void UpdaterLookAndFeel::drawProgressBar(juce::Graphics& g, juce::ProgressBar& progressBar, int width,
                                         int height, double progress, const juce::String& textToShow)
{
    // Looked up through the bar, so a colour set on the bar itself wins.
    const juce::Colour background = progressBar.findColour(juce::ProgressBar::backgroundColourId);
    const juce::Colour foreground = progressBar.findColour(juce::ProgressBar::foregroundColourId);

    g.fillAll(background);

    // std::isnan is checked before jlimit, so a not-a-number progress is drawn as 0. For example,
    // progress 0.5 at width 200 fills 100 pixels, -1 fills none, and 1.7 fills all 200.
    const double clamped = std::isnan(progress) ? 0.0 : juce::jlimit(0.0, 1.0, progress);
    g.setColour(foreground);
    g.fillRect(0, 0, static_cast<int>(width * clamped), height);

    if (textToShow.isNotEmpty())
    {
        // The text sits half on the filled part and half on the empty part, so its colour is
        // picked to contrast with both colours rather than with just one.
        g.setColour(juce::Colour::contrasting(background, foreground));
        g.setFont(static_cast<float>(height) * 0.6f);
        g.drawText(textToShow, 0, 0, width, height, juce::Justification::centred, false);
    }
}

} // namespace Updater
} // namespace Velmora
