/*
 * Without a window system, runs a QCoreApplication only far enough to end the running instances or
 * hand a /reuse line to one, through a command-line runner whose window hooks do nothing. Every
 * other path, and a forward that fails, prints the desktop-session message and returns 1.
 */
#include "ui/app/WindowlessStart.h"

#include "core/InstanceLock.h"
#include "ui/app/CommandLine.h"
#include "ui/app/ProgramEnvironment.h"
#include "ui/mainwindow/CommandLineRunner.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>

namespace
{

// True when any parsed switch has exactly the name "reuse".
bool HasReuseSwitch(const QStringList& arguments)
{
    const QList<CommandLineSwitch> switches = SwitchesFromArguments(arguments);
    return std::any_of(switches.begin(), switches.end(),
        [](const CommandLineSwitch& commandSwitch) { return commandSwitch.name == QStringLiteral("reuse"); });
}

} // namespace

int RunWithoutDisplay(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // Before the instance lock is made, so the shared-memory and folder overrides reach it.
    ApplyProgramEnvironment();
    const QStringList arguments = QCoreApplication::arguments();
    const bool terminateAll = HasTerminateAllSwitch(arguments);
    if (terminateAll || HasReuseSwitch(arguments)) {
        CInstanceLock instanceLock;
        CCommandLineRunner::Hooks hooks;
        // This start has no window to hide and no loop to quit: its exit code is all it leaves.
        hooks.endUnshown = [] {};
        hooks.quit = [] {};
        CCommandLineRunner runner(instanceLock, std::move(hooks));
        if (!runner.CheckInstanceFolder())
            return runner.ExitCode();
        if (terminateAll) {
            runner.HandleTerminateAll();
            return runner.ExitCode();
        }
        // 0 means an instance took the line; any other result falls through to the message and
        // exit code 1.
        if (runner.ForwardCommandLine() == 0)
            return 0;
    }
    std::fprintf(stderr, "Kavrilune needs a desktop session: no display was found.\n");
    return 1;
}
