#pragma once

// Process-wide start-up globals: set once at start (program folder, data
// folders) and read everywhere; the folders start out empty. The command line's
// switches are no part of them: the session holds them (TCommandLine,
// shell/CommandLine.h). Folders end with "/".

#include <QString>

inline QString AppFolder;        // folder of the running program file
inline QString UserDataFolder;   // per-user application data of Quorvel
inline QString CommonDataFolder; // data shared by every user of the machine
