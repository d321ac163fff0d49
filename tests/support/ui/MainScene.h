#pragma once

// What the main-window tests share: the program's main window over the
// program's own services, shown and started up, its message boxes answered
// by script. A test's scene derives from TMainScene and adds what it records
// on top; a scene that needs a drive derives from qvtest::TDriveRig first,
// so that the window closes while the drive still answers.

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class TfrmMain;
class TProductionLine;

namespace qvtest {

// Undoes what a main window closed by an earlier test left behind (the
// services' closing flag) and sets the start-up action to none, so that no
// start-up dialog opens. For a test's init().
void ResetMainWindowState();

struct TMainScene {
    std::unique_ptr<TfrmMain> form;
    // The texts of the message boxes in order, and their answers in order
    // (IDOK once they run out).
    QStringList boxes;
    QList<int> answers;

    TMainScene();
    // Closes the window, then drops the services' callbacks.
    virtual ~TMainScene();
    TMainScene(const TMainScene&) = delete;
    TMainScene& operator=(const TMainScene&) = delete;

    // The window, made (not shown) unless it is already.
    TfrmMain& Form();
    // Shows the window (made if need be) and waits up to 10 s for its
    // start-up to finish; from then on the message boxes are answered from
    // `answers`. False when the start-up did not finish.
    bool Show();
    // Gives the window an empty project of one production line; the line.
    TProductionLine* NewProjectWithLine();
};

} // namespace qvtest
