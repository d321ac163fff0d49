/*
 * Drives the program's main window the way a user does and reads back what it shows. Form() makes
 * the window on first use and Show() brings it through start-up; most other methods use `form`
 * directly, so one of these two has to come first. The methods that act on the window wait with
 * the event loop running until the action, node or cell is ready, and give false when the time
 * runs out.
 */
#include "support/ui/MainScene.h"

#include "common/MainServices.h"
#include "inverter/Inverter.h"
#include "operation/InvControlBar.h"
#include "operation/Operation.h"
#include "operation/ui/frInvControlBarPanel.h"
#include "operation/ui/frmFloatingStatusWindow.h"
#include "project/ProductionLine.h"
#include "project/QVProject.h"
#include "shell/ui/MainOperation.h"
#include "shell/ui/frmMain.h"
#include "views/ParamGridModel.h"
#include "views/VisualGroup.h"
#include "views/ui/ParamGrid.h"
#include "views/ui/ParamGridDelegate.h"

#include <QAction>
#include <QLineEdit>
#include <QSettings>
#include <QTest>
#include <QTreeView>

#include <algorithm>

namespace qvtest {

// These values go to the stored settings and outlast the scene, so they have to be written before
// the window starts up.
void ResetMainWindowState() {
    QSettings config(QStringLiteral("Veltrona"), QStringLiteral("Quorvel"));
    config.setValue(QStringLiteral("Settings/cbStartupAction"), 0);
    // The windows show their built-in texts: no language file is loaded
    // (the shipped one would translate the menus and messages).
    config.setValue(QStringLiteral("Settings/SettID222"), QStringLiteral("NativeLNG"));
}

TMainScene::TMainScene() {
    // Being a standing answer, this one takes only boxes that no expectation covers; a box met by
    // an expectation is not noted in `boxes` and uses up no answer. With `answers` holding just
    // IDCANCEL, the first box gets IDCANCEL and the second IDOK.
    prompt.Always(EAsk::MessageBox, [this](const TAsked& q) {
        boxes << q.Text;
        return answers.isEmpty() ? IDOK : answers.takeFirst();
    });
}

TMainScene::~TMainScene() {
    // Members go in reverse order of declaration, so without this reset `prompt`, `answers` and
    // `boxes` would be gone before the window closes, and a question asked while closing would
    // reach a destroyed prompt.
    form.reset();
}

TfrmMain& TMainScene::Form() {
    if (!form)
        form.Make(services, TClock::System());
    return *form;
}

bool TMainScene::Show() {
    Form().show();
    if (!QTest::qWaitFor([this] { return form->StartupFinished(); }, 10000))
        return false;
    // The window installed its own prompt as it started.
    services.SetPrompt(&prompt);
    return true;
}

TProductionLine* TMainScene::NewProjectWithLine() {
    Form().Session().Projects().SetProjectUnannounced(
        std::make_unique<TQVProject>(*Form().Session().Inverters(), Form().Session().Services()));
    // The new project has to be the session's before this point, as the line takes its unique name
    // from it and is added to it.
    Form().Session().Project()->Lines.append(new TProductionLine(Form().Session().Project()->MakeUniqueLineName(),
                                                                  Form().Session().ViewContext()));
    return Form().Session().Project()->Lines.last();
}

void TMainScene::RecordStatusLine() {
    // Texts sent before this call are not recorded, and a second call would record each text
    // twice.
    QObject::connect(&services, &TMainServices::statusLine, &recorder,
                     [this](const QString& text) { status << text; });
}

bool TMainScene::Said(const QString& text) const {
    return std::any_of(status.begin(), status.end(), [&](const QString& s) { return s.contains(text); });
}

QAction* TMainScene::Action(const char* name) const { return form->MainAction(QString::fromLatin1(name)); }

bool TMainScene::Trigger(const char* name) {
    QAction* action = Action(name);
    // An unknown name fails at once instead of waiting out the time.
    if (!action || !QTest::qWaitFor([action] { return action->isEnabled(); }, 10000))
        return false;
    action->trigger();
    return true;
}

QAction* TMainScene::Key(Enum_CBCommand command) const { return form->MainOperation()->Action(command); }

bool TMainScene::Press(Enum_CBCommand command) {
    if (!QTest::qWaitFor([&] { return Key(command)->isEnabled(); }, 15000))
        return false;
    Key(command)->trigger();
    return true;
}

TfrInvControlBarPanel* TMainScene::Panel() const { return form->MainOperation()->FloatingWindow()->Panel(); }

bool TMainScene::ClickViewInTree(TVisualGroup* view) {
    if (!QTest::qWaitFor([&] { return form->NodeOf(view).isValid(); }, 10000))
        return false;
    // The node is asked for again after the wait, since a model index is not meant to be kept
    // while the model may change.
    form->findChild<QTreeView*>(QStringLiteral("tvView"))->setCurrentIndex(form->NodeOf(view));
    return form->ActiveGroup() == view;
}

QString TMainScene::Cell(const TInvParam* param, int headerId) const {
    const TVisualGroup* view = form->ActiveGroup();
    const TVGroupEntry* e = view ? view->FindEntry(param) : nullptr;
    int column = -1;
    // Without a view `e` is null as well, so the test of `e` also guards the use of `view` after
    // it.
    if (!e || !view->FindColumn(headerId, column))
        return QStringLiteral("<no cell>");
    return view->Model()->index(int(view->RowOf(e)), column).data().toString();
}

// For "12.5" the grid gets the key "1", which opens the editor, and the editor then gets "2.5" and
// Return. The first character has to be one that Latin-1 can hold.
bool TMainScene::Type(const TInvParam* param, const QString& text) {
    TVisualGroup* view = form->ActiveGroup();
    TParamGrid* grid = form->GridOf(view);
    TVGroupEntry* e = view ? view->FindEntry(param) : nullptr;
    int column = -1;
    if (!grid || !e || text.isEmpty() || !view->FindColumn(ehiOFFLineEdit, column))
        return false;
    // The cell takes keys once it is editable (in Direct mode: once the
    // drive's RUN state lets the row be written).
    if (!QTest::qWaitFor([&] { return view->IsCellEditable(e, ehiOFFLineEdit); }, 10000))
        return false;
    // The first key is sent to the grid and not to a cell, so the row must be focused and selected
    // beforehand.
    view->UnselectAll();
    view->SetFocusedEntry(e);
    view->SelectEntry(e);
    grid->setFocus();
    QTest::keyClick(grid, text.at(0).toLatin1());
    // False as well when no editor opened or when the cell's editor is not a line edit.
    auto* editor = qobject_cast<QLineEdit*>(grid->Delegate()->Editor());
    if (!editor)
        return false;
    QTest::keyClicks(editor, text.mid(1));
    QTest::keyClick(editor, Qt::Key_Return);
    // A closed editor is not enough: calls still pending in the services must have run before the
    // test looks at the result. True says the edit is over, not that the value was taken.
    return QTest::qWaitFor([&] { return !grid->Delegate()->Editor() && services.PendingCalls() == 0; },
                           10000);
}

// False also when the inverter has no operation context or no bar. An idle bar alone does not do:
// a write sequence past step 0, or a requested mode that differs from the present one, still
// counts as busy.
bool BarIdle(TInverter* inv) {
    // The bar the inverter's program made, through the context it carries.
    TOperationContext* operation = TOperationContext::Of(inv);
    const TInvControlBar* bar = operation ? operation->ControlBar(inv) : nullptr;
    return bar && bar->Idle && inv->Writer().WriteAlgoStep() == 0 && inv->ReqOnLineMode() == inv->OnLineModeValue();
}

} // namespace qvtest
