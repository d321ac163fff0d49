// The program entry: start-up globals, the command line and its tools, then
// the main window.

#include "shell/CommandLine.h"
#include "shell/StartupGlobals.h"

#include <QString>
#include <QStringList>

#include <cstdio>

int main(int argc, char* argv[]) {
    InitStartupGlobals();

    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    // The switches are read and the tools run before any application object
    // exists, so a tool never opens a window.
    if (HandleServerRegistrationSwitches(arguments))
        return AppExitCode;
    if (ParseCommandLine(arguments))
        return AppExitCode;

    std::fputs("Quorvel: the main window is not available in this build\n", stderr);
    return ExitCodeNoMainWindow;
}
