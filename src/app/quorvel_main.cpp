// The program entry: the command line and its tools, then the session and
// the main window over it.

#include "shell/CommandLine.h"
#include "shell/MainInstance.h"
#include "shell/QvSession.h"
#include "shell/ScriptRun.h"
#include "shell/SessionInstance.h"
#include "common/QvError.h"
#include "common/TroubleReport.h"
#include "opcserver/OPCDefs.h"
#include "opcserver/OPCRegistration.h"
#include "shell/ui/QvApplication.h"
#include "shell/ui/frmMain.h"

#include <QDir>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>


int main(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    // The switches are read and the tools run before any application object
    // exists, so a tool never opens a window.
    if (const std::optional<int> code = HandleServerRegistrationSwitches(arguments))
        return *code;
    TCommandLine commandLine;
    if (ParseCommandLine(arguments, commandLine))
        return commandLine.ExitCode;
    // Clients can start the program through the session bus once it has run
    // once; a registration that exists is left as it is.
    EnsureServerClassRegistered(QString::fromLatin1(OPCProgID), GetModuleFileNameText());

    // Every exception that escapes an event handler ends up in the
    // application object, which hands it to the main window's handler.
    TQvApplication app(argc, argv);

    // The single-instance guard runs before any window exists: a start while
    // another instance runs hands its command line over and ends here. A
    // start by a data-server client (-EMBEDDING) happens because no instance
    // serves that client's bus: it looks for no other instance, as one in
    // developer mode does not.
    auto guard = std::make_unique<TMainInstance>();
    const bool check = !IsDeveloperModeStart(commandLine.DeveloperOptionsOff, RunningProgramFolders()) && !commandLine.Embedded;
    const auto outcome = guard->Start(check, arguments, QDir::currentPath());
    if (outcome == TMainInstance::TOutcome::HandedOver) {
        // The running instance opens what it was handed but runs no batch
        // script of it: a caller waiting for the script's result must not
        // read this start as its success.
        if (commandLine.HasScript()) {
            const QString what = commandLine.ScriptFile.isEmpty()
                                     ? QStringLiteral("the script line")
                                     : QStringLiteral("the script %1").arg(commandLine.ScriptFile);
            std::fprintf(stderr, "%s\n",
                         qPrintable(QStringLiteral("Quorvel is already running: %1 was not run "
                                                   "(the command line was handed to the running instance).")
                                        .arg(what)));
            return 1;
        }
        return 0;
    }

    // The session holds the command line before it creates its parts (the
    // session log and the data server depend on it) and receives the later
    // starts. The window shows it: it is made over the session and wires
    // itself to it (the status line, the message log and the questions are
    // in place before the session says anything), then the session is
    // brought up, then the window's first show runs the window's share of
    // the start-up; its close runs the session's closing steps. A start for
    // a batch script or for a data-server client gets the window too: the
    // script's questions and progress, and the tray's "Show", show in it.
    // The session outlives the window and is shut down last.
    // The services through which the program reaches the user are the
    // session's; it hands them to every layer it makes.
    TTroubleReport troubleReport;
    TMainServices services(TClock::System());
    TQvSession session(services, TClock::System(), troubleReport);
    session.SetCommandLine(std::move(commandLine));
    session.Instance().AdoptInstanceGuard(std::move(guard));
    TfrmMain mainWindow(session);
    app.SetMainForm(&mainWindow);
    // A failure of the start-up is reported as one in the event loop is (the
    // main window's handler), and the program goes on.
    try {
        session.StartUp();
    } catch (const EQvError& e) {
        TQvApplication::ReportException(e.message());
    } catch (const std::exception& e) {
        TQvApplication::ReportException(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        TQvApplication::ReportException(QStringLiteral("unknown exception"));
    }
    mainWindow.show();
    app.exec();
    // A tool's code from the command line, unless a batch script's exit
    // replaced it.
    return session.ScriptRun().ExitCode();
}
