/*
 * Registers the JUCE environment during static initialisation, before any test runs.
 */
#include "JuceTestEnvironment.h"

namespace {
const ::testing::Environment* const kJuce = ::testing::AddGlobalTestEnvironment(new JuceTestEnvironment);
} // namespace
