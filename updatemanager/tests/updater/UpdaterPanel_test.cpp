/*
 * Tests UpdaterPanel, built from a name and optional launch and quit callbacks, by reaching its
 * children by index: label, progress bar, launch button and quit button. It checks the layout at
 * several sizes, that ShowManualInstall swaps the bar for the two buttons, that SetMessage sets
 * the label's text, and that each button click reaches only its own callback. It relies on the
 * JUCE GUI environment registered in JuceTestMain, and is the only test that runs the message
 * loop.
 */
#include "UpdaterPanel.h"

#include <gtest/gtest.h>

using Velmora::Updater::UpdaterPanel;

namespace {

// Children in the order the panel adds them.
enum Child { kLabel = 0, kBar = 1, kLaunch = 2, kQuit = 3 };

// Fetches a child by its position in the panel's child list.
juce::Component& ChildOf(UpdaterPanel& panel, Child child)
{
    juce::Component* component = panel.getChildComponent(child);
    EXPECT_NE(component, nullptr);
    return *component;
}

// The reference cast throws std::bad_cast if that child is not a button.
juce::Button& ButtonOf(UpdaterPanel& panel, Child child)
{
    return dynamic_cast<juce::Button&>(ChildOf(panel, child));
}

// The expected bounds of each child for one panel size.
struct LayoutCase
{
    int width;
    int height;
    juce::Rectangle<int> label, bar, launch, quit;
};

class PanelLayout : public ::testing::TestWithParam<LayoutCase>
{
};

} // namespace

TEST_P(PanelLayout, PlacesChildren)
{
    const LayoutCase& c = GetParam();
    UpdaterPanel panel("main", nullptr, nullptr);
    // Resizing lays out the children at once, so their bounds can be read straight away.
    panel.setSize(c.width, c.height);
    EXPECT_EQ(ChildOf(panel, kLabel).getBounds(), c.label);
    EXPECT_EQ(ChildOf(panel, kBar).getBounds(), c.bar);
    EXPECT_EQ(ChildOf(panel, kLaunch).getBounds(), c.launch);
    EXPECT_EQ(ChildOf(panel, kQuit).getBounds(), c.quit);
}

// The label takes the full width and the upper half (61 gives 30). The bar is the width minus 20,
// and its height is half the panel's, at most 30 (100 gives 30, 40 gives 20). The buttons stay 110
// by 24; at width 201 the launch button starts at x -5, left of the panel.
INSTANTIATE_TEST_SUITE_P(
    Sizes, PanelLayout,
    ::testing::Values(
        // The window's size: the bar reaches its largest height.
        LayoutCase{300, 100, {0, 0, 300, 50}, {10, 45, 280, 30}, {20, 51, 110, 24}, {170, 51, 110, 24}},
        // Low panel: the bar is half the height.
        LayoutCase{300, 40, {0, 0, 300, 20}, {10, 10, 280, 20}, {20, 6, 110, 24}, {170, 6, 110, 24}},
        // Odd sizes truncate every division.
        LayoutCase{201, 61, {0, 0, 201, 30}, {10, 15, 181, 30}, {-5, 21, 110, 24}, {95, 21, 110, 24}}));

TEST(UpdaterPanel, StartsWithBarAndSwapsItForButtons)
{
    UpdaterPanel panel("main", nullptr, nullptr);
    // The panel takes the given name, and its children have fixed names and button texts.
    EXPECT_EQ(panel.getName(), "main");
    EXPECT_EQ(ChildOf(panel, kLabel).getName(), "message");
    EXPECT_EQ(ButtonOf(panel, kLaunch).getButtonText(), "Launch Installer");
    EXPECT_EQ(ButtonOf(panel, kQuit).getButtonText(), "Quit");

    // Visibility in child order: label, bar, launch, quit.
    const auto visibility = [&panel] {
        return std::vector<bool>{ChildOf(panel, kLabel).isVisible(), ChildOf(panel, kBar).isVisible(),
                                 ChildOf(panel, kLaunch).isVisible(), ChildOf(panel, kQuit).isVisible()};
    };
    EXPECT_EQ(visibility(), (std::vector<bool>{true, true, false, false}));
    // Manual install hides the bar and shows both buttons; switching back reverses this, and the
    // label stays visible throughout.
    panel.ShowManualInstall(true);
    EXPECT_EQ(visibility(), (std::vector<bool>{true, false, true, true}));
    panel.ShowManualInstall(false);
    EXPECT_EQ(visibility(), (std::vector<bool>{true, true, false, false}));
}

TEST(UpdaterPanel, SetMessageTakesUtf8AndEmptyClears)
{
    UpdaterPanel panel("main", nullptr, nullptr);
    // The cast throws if child 0 is not a Label.
    auto& label = dynamic_cast<juce::Label&>(ChildOf(panel, kLabel));
    EXPECT_EQ(label.getText(), "");
    // The message includes multi-byte UTF-8 sequences; comparing the label text back as UTF-8
    // shows they come through intact.
    const std::string message = "Mise \xC3\xA0 jour\xE2\x80\xA6";
    panel.SetMessage(message);
    EXPECT_EQ(label.getText().toStdString(), message);
    // An empty message clears the label.
    panel.SetMessage("");
    EXPECT_EQ(label.getText(), "");
}

// Real button clicks, delivered through the message loop like a mouse click.
TEST(UpdaterPanel, ClicksCallOnlyTheirOwnCallback)
{
    struct Counts
    {
        int launches = 0;
        int quits = 0;
    };
    // Each panel has its own counters, so a click that reached the wrong callback or the wrong
    // panel would show up.
    Counts a, b, c;
    UpdaterPanel quitClicked("main", [&a] { ++a.launches; }, [&a] { ++a.quits; });
    UpdaterPanel launchClicked("main", [&b] { ++b.launches; }, [&b] { ++b.quits; });
    // With no launch callback, clicking launch must do nothing, and in particular must not call
    // quit.
    UpdaterPanel launchWithoutCallback("main", nullptr, [&c] { ++c.quits; });
    for (UpdaterPanel* panel : {&quitClicked, &launchClicked, &launchWithoutCallback})
        panel->ShowManualInstall(true);

    // triggerClick only posts the click; the callbacks run once the dispatch loop below delivers
    // it.
    ButtonOf(quitClicked, kQuit).triggerClick();
    ButtonOf(launchClicked, kLaunch).triggerClick();
    ButtonOf(launchWithoutCallback, kLaunch).triggerClick();
    // Messages are delivered in order, so every click is handled before the loop stops.
    // A stopped loop cannot run again in this process: this is the only test that runs it.
    juce::MessageManager::callAsync([] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    // Blocks until the stop message posted after the clicks is handled.
    juce::MessageManager::getInstance()->runDispatchLoop();

    // Each panel's click reached only the callback of the button that was clicked.
    EXPECT_EQ(a.quits, 1);
    EXPECT_EQ(a.launches, 0);
    EXPECT_EQ(b.launches, 1);
    EXPECT_EQ(b.quits, 0);
    EXPECT_EQ(c.quits, 0);
}
