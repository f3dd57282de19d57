/*
 * Holds the updater's application object and its own main. The framework runs initialise, the
 * message loop and shutdown inside JUCEApplicationBase::main. Only after that returns does main
 * read the statics left by initialise and shutdown, and decide whether to replace the process with
 * the product's relaunch command.
 */
#include "UpdaterApp.h"

#include "CommandLine.h"
#include "Relaunch.h"
#include "logger/CLog.h"

#include <cstdlib>
#include <iostream>

namespace Velmora {
namespace Updater {

std::vector<std::string> JUCEUpdaterApplication::sRelaunchCommandLine;
bool JUCEUpdaterApplication::sShouldRelaunch = false;

JUCEUpdaterApplication::JUCEUpdaterApplication() = default;

JUCEUpdaterApplication::~JUCEUpdaterApplication()
{
    mLookAndFeel.reset();
    mWindow.reset();
}

const juce::String JUCEUpdaterApplication::getApplicationName()
{
    return "Updater";
}

const juce::String JUCEUpdaterApplication::getApplicationVersion()
{
    return "1.0.2.400";
}

bool JUCEUpdaterApplication::moreThanOneInstanceAllowed()
{
    return true;
}

void JUCEUpdaterApplication::initialise(const juce::String& /*commandLine*/)
{
    std::vector<std::string> parameters;
    // The array leaves out the program name, as ParseCommandLine expects.
    for (const juce::String& parameter : getCommandLineParameterArray())
        parameters.push_back(parameter.toStdString());

    const std::optional<CommandLine> commandLine = ParseCommandLine(parameters);
    if (!commandLine)
    {
        WriteUsage(std::cout);
        std::exit(1);
    }
    // Stored before the display check and the window are set up. It only takes effect if shutdown
    // later sets sShouldRelaunch.
    sRelaunchCommandLine = commandLine->relaunchCommandLine;

    // Without a display the framework has no screen to place the window on and would crash
    // positioning it; end like any update that cannot start.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        std::cerr << "No display available" << std::endl;
        std::exit(1);
    }

    mLookAndFeel = std::make_unique<UpdaterLookAndFeel>();
    // Made the default before the window is built, so the window and panel use it.
    juce::LookAndFeel::setDefaultLookAndFeel(mLookAndFeel.get());

    mWindow = std::make_unique<UpdaterWindow>(commandLine->sku);
    mWindow->Init();
}

void JUCEUpdaterApplication::shutdown()
{
    if (mWindow)
    {
        // Copied here because the window, and its flag, are gone by the time main reads it.
        sShouldRelaunch = mWindow->ShouldRelaunch();
        mWindow.reset();
    }
    juce::Desktop::getInstance().setDefaultLookAndFeel(nullptr);
}

void JUCEUpdaterApplication::anotherInstanceStarted(const juce::String& /*commandLine*/)
{
}

} // namespace Updater

namespace {

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new Updater::JUCEUpdaterApplication();
}

} // namespace
} // namespace Velmora

int main(int argc, char* argv[])
{
    using Velmora::Updater::JUCEUpdaterApplication;

    // Main then runs the whole GUI life, from initialise to shutdown, before it returns.
    juce::JUCEApplicationBase::createInstance = &Velmora::juce_CreateApplication;
    juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));

    // Relaunch never returns, so the log teardown below runs only when there is no relaunch.
    if (JUCEUpdaterApplication::sShouldRelaunch && !JUCEUpdaterApplication::sRelaunchCommandLine.empty())
        Velmora::Updater::Relaunch(JUCEUpdaterApplication::sRelaunchCommandLine);

    CSingleton<CLog>::getInstance();
    CSingleton<CLog>::destroyInstance();
    return 0;
}
