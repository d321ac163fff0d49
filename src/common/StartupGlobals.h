#pragma once

// Process-wide start-up globals: set once at start (program folder, data
// folders, the command-line switches that are not part of TCommandLine,
// shell/CommandLine.h) and read everywhere. All start out false or
// empty. Folders end with "/".

#include <QString>

inline QString AppFolder;        // folder of the running program file
inline QString UserDataFolder;   // per-user application data of Quorvel
inline QString CommonDataFolder; // data shared by every user of the machine
inline bool IsWin7OrLater = true; // kept for callers that choose by OS generation

inline bool AllowExternalWizards = false;  // -ALLOWEXTW
inline bool DebugLogEnabled = false;       // -DEBUGLOG
inline bool DeveloperOptionsOff = false;   // -DEBUGOPTOFF
inline bool SerialMonitorStart = false;    // -SERIALMON
inline QString DCtrlAltHost;               // -DCTRLALTHOST
inline QString PrivModeArg;                // -PRIVMODE, upper-cased

// The code the process ends with: 0 unless a command-line tool set it.
inline int AppExitCode = 0;
