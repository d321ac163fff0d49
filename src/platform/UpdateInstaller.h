#pragma once

// How a downloaded update is installed once the program has ended. The kind
// of file is read from its first bytes, and its name must agree:
//   - a Debian package (".deb", an "ar" archive whose first member is
//     "debian-binary") goes to the system's package installer behind the
//     usual privilege prompt: pkexec apt-get install -y --no-remove FILE
//     (the package may bring what it depends on, never remove a package);
//   - an executable installer (an ELF program, or a script starting with
//     "#!", named ".run", ".bin", ".sh" or without an extension) runs as it
//     is, with the launch argument;
//   - anything else (an archive, a text) is no installer that can be chosen
//     safely: it is left to the user.
// Programs always get their arguments as a list, never through a shell.
//
// The update helper (quorvel-aload) waits for the program to end, checks
// the file against the SHA-256 the update list gave, hands it over and,
// where the installer does not do so itself, starts the program again.

#include <QByteArray>
#include <QString>
#include <QStringList>

enum class EUpdateInstallerKind { None, Package, Executable };

struct TUpdateInstallerChoice {
    EUpdateInstallerKind Kind = EUpdateInstallerKind::None;
    QString Program;          // a program name found in PATH, or the file itself
    QStringList Arguments;
    bool RestartAfter = false; // the helper starts the program again after a successful hand-over
};

// The argument with which the program asks to be started again after the
// installation: an executable installer gets it and restarts the program
// itself; after a package the helper does.
inline QString UpdateRestartArgument() { return QStringLiteral("-runafterinstall"); }

// The installer for the file. `launchArgument` is handed to an executable
// installer (none when empty); when it asks for the restart, a package's
// hand-over restarts the program.
TUpdateInstallerChoice ChooseUpdateInstaller(const QString& file, const QString& launchArgument);

// The file's SHA-256 as lower-case hexadecimal digits; empty when it cannot
// be read.
QByteArray UpdateFileSha256(const QString& file);

// The name of the update helper program beside the main program.
inline QString UpdateHelperName() { return QStringLiteral("quorvel-aload"); }
