#include "lookandfeel/UpdaterLookAndFeel.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

using Velmora::Updater::UpdaterLookAndFeel;

namespace {

constexpr int kWidth = 280;
constexpr int kHeight = 30;

// Draws a bar of kWidth x kHeight the way the framework's progress bar asks for it.
juce::Image DrawBar(double progress, const juce::String& text,
                    std::optional<juce::Colour> barForeground = std::nullopt)
{
    UpdaterLookAndFeel lookAndFeel;
    double value = progress;
    juce::ProgressBar bar(value);
    bar.setLookAndFeel(&lookAndFeel);
    if (barForeground)
        bar.setColour(juce::ProgressBar::foregroundColourId, *barForeground);
    juce::Image image(juce::Image::ARGB, kWidth, kHeight, true);
    {
        juce::Graphics g(image);
        lookAndFeel.drawProgressBar(g, bar, kWidth, kHeight, progress, text);
    }
    bar.setLookAndFeel(nullptr);
    return image;
}

juce::Colour Background()
{
    UpdaterLookAndFeel lookAndFeel;
    return lookAndFeel.findColour(juce::ProgressBar::backgroundColourId);
}

// Number of columns, from the left, in which every pixel has `colour`.
int FilledColumns(const juce::Image& image, juce::Colour colour)
{
    for (int x = 0; x < image.getWidth(); ++x)
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt(x, y) != colour)
                return x;
    return image.getWidth();
}

bool AllPixels(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    for (int x = area.getX(); x < area.getRight(); ++x)
        for (int y = area.getY(); y < area.getBottom(); ++y)
            if (image.getPixelAt(x, y) != colour)
                return false;
    return true;
}

struct FillCase
{
    const char* name;
    double progress;
    int filled;  // light blue columns from the left; the rest is background
};

class ProgressFill : public ::testing::TestWithParam<FillCase>
{
};

} // namespace

TEST_P(ProgressFill, FillsTruncatedClampedWidth)
{
    const FillCase& c = GetParam();
    const juce::Image image = DrawBar(c.progress, juce::String());
    EXPECT_EQ(FilledColumns(image, juce::Colours::lightblue), c.filled);
    EXPECT_TRUE(AllPixels(image, {c.filled, 0, kWidth - c.filled, kHeight}, Background()));
}

INSTANTIATE_TEST_SUITE_P(
    Values, ProgressFill,
    ::testing::Values(FillCase{"Half", 0.5, 140}, FillCase{"Zero", 0.0, 0}, FillCase{"Full", 1.0, kWidth},
                      FillCase{"Truncated", 0.999, 279}, FillCase{"Negative", -1.0, 0},
                      FillCase{"NotANumber", std::numeric_limits<double>::quiet_NaN(), 0},
                      FillCase{"AboveOne", 2.0, kWidth}),
    [](const ::testing::TestParamInfo<FillCase>& info) { return info.param.name; });

// "50%" at half progress: the text sits centred at 0.6 of the height in a colour that
// contrasts with both bar colours; every pixel outside it is bar or background.
TEST(UpdaterLookAndFeel, HalfBarWithCentredPercentText)
{
    const juce::Image image = DrawBar(0.5, "50%");
    const juce::Colour background = Background();
    const juce::Colour textColour = juce::Colour::contrasting(background, juce::Colours::lightblue);

    juce::Rectangle<int> text;
    int solidTextPixels = 0;
    for (int x = 0; x < kWidth; ++x)
    {
        for (int y = 0; y < kHeight; ++y)
        {
            const juce::Colour pixel = image.getPixelAt(x, y);
            if (pixel == (x < 140 ? juce::Colours::lightblue : background))
                continue;
            text = text.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1)
                                  : text.getUnion(juce::Rectangle<int>(x, y, 1, 1));
            if (pixel == textColour)
                ++solidTextPixels;
        }
    }
    ASSERT_FALSE(text.isEmpty());
    EXPECT_GT(solidTextPixels, 20);
    // Digits of an 18-pixel font are about 13 pixels high; a 12-pixel font would give 9.
    EXPECT_GE(text.getHeight(), 11);
    EXPECT_LE(text.getHeight(), 18);
    EXPECT_NEAR(text.getCentreX(), kWidth / 2, 3);
    EXPECT_NEAR(text.getCentreY(), kHeight / 2, 3);
    // The text covers the boundary between the filled and the empty part.
    EXPECT_LT(text.getX(), 140);
    EXPECT_GT(text.getRight(), 140);
}

TEST(UpdaterLookAndFeel, ColourSetOnTheBarWins)
{
    const juce::Image image = DrawBar(0.5, juce::String(), juce::Colours::red);
    EXPECT_EQ(FilledColumns(image, juce::Colours::red), 140);
}
