#pragma once

// The main-window scene with one drive, "Pump", on a pty drive tool: the
// operation tests' drive with the run source A002 and a change script on
// A061 (A062 follows at twice its value), in a project of one line. Boxes,
// dialogs and file choosers are answered by script, and what the user would
// see is recorded. A test derives its own scene from it for what it adds.

#include "support/ui/MainScene.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

class TInverter;
class TInvParam;

namespace qvtest {

// The identifiers of the parameters, space-separated, as a write
// confirmation lists them.
QString Idents(const QList<TInvParam*>& params);

struct TPumpScene : TMainScene {
    // The drive tool answers on COM`driveCom`, which the project names.
    explicit TPumpScene(int driveCom);
    // Closes the window while the drive still answers, then ends the tool.
    ~TPumpScene() override;

    const int driveCom;
    QTemporaryDir dir;
    QProcess tool;
    QString projectFile;
    QStringList confirmed, directQuestions;
    QString readProgress; // the progress window's title while F9 reads
    QString openFile;

    // Writes the definition, project and dump, starts the drive tool, shows
    // the window and sets the standing answers: boxes recorded and answered
    // 0, reads confirmed, the open-file chooser answered with `openFile`,
    // write confirmations recorded (in `confirmed`) and accepted when the
    // box lets them, Direct-mode questions recorded and cancelled.
    bool Start();

    TInverter* Pump() const;
    TInvParam* P(const char* ident) const;
    QString StatusLine() const;
    bool Idle() const;
    QString Cell(const char* ident, int headerId) const;
    bool Type(const char* ident, const QString& text);

    // The value the drive holds now, read through the program.
    std::optional<qint32> DriveValue(const char* ident);

    // The road up to the read: open the project, select the drive's view in
    // the tree, F3 on-line, F9 read all.
    bool OpenSelectOnLineRead();
};

} // namespace qvtest
