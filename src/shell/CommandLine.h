#pragma once

// The command line: switches that describe how the program starts, and small tools
// that do one job and end the process with an exit code instead of opening the
// main window. Switch names are case-insensitive and start with "-" or "/".

#include "common/DataFolders.h" // GetModuleFileNameText()

#include <QString>
#include <QStringList>

#include <optional>

// Exit codes of the tools.
inline constexpr int ExitCodeCheckMatch = 20;    // -CHECKINVDAT: the check line matches
inline constexpr int ExitCodeCheckMismatch = 19; // -CHECKINVDAT: no line, wrong value or no file
inline constexpr int ExitCodeSignDone = 30;      // -SIGNINVDAT: the file now carries a valid line
inline constexpr int ExitCodeSignFailed = 31;    // -SIGNINVDAT: the line could not be written
inline constexpr int ExitCodeToolFailed = 1;     // a registration or driver tool failed

// What the command line asks of this start. The program parses it once and
// hands it to the session (TQvSession::SetCommandLine), where everything
// that depends on it reads it.
struct TCommandLine {
    // The whole command line without the program name.
    QStringList Items;
    bool ServiceInstance = false;  // -ASSERVICEINSTANCE
    bool Embedded = false;         // -EMBEDDING
    bool HideAtStart = false;      // -EMBEDDING, cleared by -SHOW
    QString StationNameOverride;   // -DCTRLSTATIONNAMEOVERRRIDE
    QString ScriptFile;            // -SCRIPTFILE
    QString ScriptLine;            // -SCRIPTLINE
    bool AllowExternalWizards = false; // -ALLOWEXTW: any client may use the wizard channel
    bool DebugLog = false;             // -DEBUGLOG: the data server's call trace is written
    bool DeveloperOptionsOff = false;  // -DEBUGOPTOFF: no developer mode
    bool SerialMonitorStart = false;   // -SERIALMON: serial traffic is logged from the start
    QString DCtrlAltHost;              // -DCTRLALTHOST: the relay server to use, "host:port"
    QString PrivMode;                  // -PRIVMODE, upper-cased: the drive dump new drivers answer from
    // The folder of the running program, with "/", as the parser found it;
    // empty when unknown or not parsed.
    QString ProgramFolder;
    // The code the process ends with: 0 unless a tool of the command line set
    // it. A batch script's exit sets the script run's (TScriptRun::ExitCode).
    int ExitCode = 0;

    // A batch script is to run: a script file or a script line was given.
    bool HasScript() const { return !ScriptFile.isEmpty() || !ScriptLine.isEmpty(); }
};

// Handles the server registration switches -REGSERVER and -UNREGSERVER, which
// are looked for before the other switches. When one was given, the code the
// process is to end with; none otherwise.
std::optional<int> HandleServerRegistrationSwitches(const QStringList& arguments);

// Reads every item of `arguments` (the command line without the program name)
// in order into `commandLine` (its Items become `arguments` and its
// ProgramFolder the running program's; Embedded, DebugLog and
// AllowExternalWizards are cleared first, every other field is only ever
// set), and runs the tools it names; tools write their outcome to stdout or
// stderr and set the command line's ExitCode. True when the process is to
// end now with that code. The last switch that decides, decides: a tool
// asks to end, -DCTRLALTHOST, -DCTRLSTATIONNAMEOVERRRIDE, -ASSERVICEINSTANCE,
// -SCRIPTFILE, -SCRIPTLINE and -PRIVMODE ask to start; an exit code set by a
// tool stays either way.
bool ParseCommandLine(const QStringList& arguments, TCommandLine& commandLine);

// The items of `arguments` that are neither switches nor the values of the
// switches that take one (the files the command line names), in order.
QStringList CommandLineFileItems(const QStringList& arguments);

// The program's version a.b.c.d as a × 100000000 + b × 1000000 + c × 1000 + d.
qint32 GetAppVersionNumber();

// The program's version as text, "a.b.c.d".
QString GetFileVersionText();

// Whether this start runs in developer mode: the program is named
// "quorvel", "quorvelrqv" or "quorveloqv" (any case), the folder "IDF_ORG"
// lies in the shared data folder of `folders` and -DEBUGOPTOFF was not
// given (`developerOptionsOff`).
bool IsDeveloperModeStart(bool developerOptionsOff, const TDataFolders& folders);
