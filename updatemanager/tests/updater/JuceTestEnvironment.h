#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>

// Starts JUCE's GUI support (message manager, fonts) once for the whole test program, on
// the main thread, which then counts as the message thread. No display is needed to build
// components and render them into images.
class JuceTestEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { mJuce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { mJuce.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> mJuce;
};
