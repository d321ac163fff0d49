// The program entry: start-up globals, the command line and its tools, then
// the main window.

#include "shell/CommandLine.h"
#include "common/StartupGlobals.h"
#include "opcserver/OPCDefs.h"
#include "opcserver/OPCRegistration.h"
#include "shell/ui/QvApplication.h"
#include "shell/ui/frmMain.h"

#include <QString>
#include <QStringList>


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
    // Clients can start the program through the session bus once it has run
    // once; a registration that exists is left as it is.
    EnsureServerClassRegistered(QString::fromLatin1(OPCProgID), GetModuleFileNameText());

    // Every exception that escapes an event handler ends up in the
    // application object, which hands it to the main window's handler.
    TQvApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(GetFileVersionText());
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Quorvel"));

    TfrmMain mainWindow;
    mainWindow.CommandLineItems = arguments;
    mainWindow.show();
    app.exec();
    return AppExitCode;
}
