#pragma once

// The trouble report: the problems that loading files found (unsupported
// sections and keys, broken check lines, bad menus and scripts, unknown
// aliases), collected as lines so that the user sees them together once the
// work is done. Loaders add lines while they work; the main window shows the
// report window when asked to and an error was among the lines. This is the
// report's content; the window that shows it lives in common/ui.
//
// main() makes the program's one report and hands it to the session, which
// hands it down to what loads and reports (the inverters' context, the
// communication's environment, the load functions); tests make their own.
//
// Main thread only.

#include <QList>
#include <QString>
#include <QStringList>

struct TTroubleLine {
    QString Text;
    bool IsError = false; // added by AddError
};

class TTroubleReport {
public:
    // Empties the report and clears HasErrors. ShowRequested stays.
    void Clear();
    // Appends a line; does not mark an error.
    void AddLine(const QString& text);
    // Sets HasErrors and appends a line.
    void AddError(const QString& text);
    // Sets ShowRequested when the report holds at least one line.
    void RequestShow();

    // The lines in the order they were added.
    const QList<TTroubleLine>& Lines() const { return m_lines; }
    // The texts of the lines, for the window's memo.
    QStringList Texts() const;
    // Number of lines added by AddError since the last Clear.
    int ErrorCount() const;

    // At least one line was added as an error (a loader may clear the mark
    // again while keeping its lines).
    bool HasErrors = false;
    // The main window should show the report; cleared by the window when it
    // is created, when it shows and when the main window has checked it.
    bool ShowRequested = false;

private:
    QList<TTroubleLine> m_lines;
};
