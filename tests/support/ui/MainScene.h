#pragma once

// What the main-window tests share: the program's main window over the
// scene's own services, shown and started up, its message boxes answered
// by script. A test's scene derives from TMainScene and adds what it records
// on top; a scene that needs a drive derives from qvtest::TDriveRig first,
// so that the window closes while the drive still answers.

#include "operation/InvControlBar.h"
#include "support/ScriptedPrompt.h"
#include "support/ui/MainWindow.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QAction;
class TfrInvControlBarPanel;
class TfrmMain;
class TInverter;
class TInvParam;
class TProductionLine;
class TVisualGroup;

namespace qvtest {

// Sets the start-up action to none, so that no start-up dialog opens, and
// the built-in texts. For a test's init().
void ResetMainWindowState();

struct TMainScene {
    // The scene's own services, handed to the window and the code under test
    // (fresh for each scene: nothing a closed window switched on them is left
    // over).
    TMainServices services;
    // The program's session and the window over it.
    TMainWindow form;
    // The texts of the message boxes in order, and their answers in order
    // (IDOK once they run out).
    QStringList boxes;
    QList<int> answers;
    // Asks in place of the window (from the end of its start-up on): the
    // boxes as above; a test adds expectations and standing answers of its
    // own.
    TScriptedPrompt prompt{services};

    TMainScene();
    // Closes the window; what the scene records ends with it.
    virtual ~TMainScene();
    TMainScene(const TMainScene&) = delete;
    TMainScene& operator=(const TMainScene&) = delete;

    // The window, made (not shown) unless it is already.
    TfrmMain& Form();
    // Shows the window (made if need be) and waits up to 10 s for its
    // start-up to finish; from then on `prompt` asks in place of the window
    // and the message boxes are answered from `answers`. False when the
    // start-up did not finish.
    bool Show();
    // Gives the window an empty project of one production line; the line.
    TProductionLine* NewProjectWithLine();

    // --- What the user sees and does
    // Records the status-line texts in `status` (the window still shows them).
    void RecordStatusLine();
    QStringList status;
    // Whether a status-line text recorded contains the text.
    bool Said(const QString& text) const;
    // The recorders' connections end with the scene.
    QObject recorder;
    // The main window's action of the name; the control bar's key action.
    QAction* Action(const char* name) const;
    // Triggers the main window's action as the user does, once its state
    // lets it run (up to 10 s); false when it stays disabled.
    bool Trigger(const char* name);
    QAction* Key(Enum_CBCommand command) const;
    // Presses the key once the bar has enabled it (up to 15 s).
    bool Press(Enum_CBCommand command);
    TfrInvControlBarPanel* Panel() const;
    // Clicks the view's node in the project tree once the tree shows it;
    // true when the view is then the shown one.
    bool ClickViewInTree(TVisualGroup* view);
    // What the shown grid says in the parameter's row and the column of the
    // header id ("<no cell>" when it shows no such cell).
    QString Cell(const TInvParam* param, int headerId) const;
    // Types the text into the parameter's user setting in the shown grid and
    // presses Enter, as the user does: the first key opens the editor. Waits
    // (up to 10 s) until the cell may be edited and until the edit is done.
    bool Type(const TInvParam* param, const QString& text);
};

// No command of the inverter's control bar runs (the status poll may), and
// no mode change is under way.
bool BarIdle(TInverter* inv);

} // namespace qvtest
