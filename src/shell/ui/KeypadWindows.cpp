/*
 * Adds the compare and keypad commands to the Operate menu and makes both windows on demand. The
 * keypad gets callbacks, through which it asks for the active inverter, starts a compare and
 * closes it. A compare begins with a check of the drive that may finish later and call back, after
 * which the dialog starts reading and is shown.
 */
#include "shell/ui/KeypadWindows.h"

#include "common/ui/DialogParent.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "operation/Operation.h"
#include "operation/ui/frmKT63Operator.h"
#include "project/ui/frmCompareColumns.h"
#include "shell/ProjectWorkflow.h"
#include "shell/QvSession.h"
#include "shell/ui/MainHost.h"

#include <QAction>
#include <QMainWindow>
#include <QPointer>
#include <QMenu>

TKeypadWindows::TKeypadWindows(TQvSession& session, TMainHost& host)
    : QObject(host.HostWindow()), m_session(session), m_host(host) {
    setObjectName(QStringLiteral("KeypadWindows"));

    QMenu* operate = host.MainMenu(QStringLiteral("mnuOperate"));
    m_compareAction = new QAction(QStringLiteral("Compare with inverter..."), host.HostWindow());
    m_compareAction->setObjectName(QStringLiteral("acCompareWithInverter"));
    operate->addAction(m_compareAction);
    connect(m_compareAction, &QAction::triggered, this, [this] { CompareWithInverter(this); });
    m_keypadAction = new QAction(QStringLiteral("Classic Operator Panel"), host.HostWindow());
    m_keypadAction->setObjectName(QStringLiteral("mnuClassicKplPanel"));
    operate->addAction(m_keypadAction);
    connect(m_keypadAction, &QAction::triggered, this, [this] {
        Keypad()->show();
        m_keypad->raise();
    });
}

TKeypadWindows::~TKeypadWindows() {
    // Both are children of the main window held by plain pointers; deleted here, they leave its
    // child list and are not deleted a second time.
    delete m_keypad;
    delete m_compare;
}

TfrmKT63Operator* TKeypadWindows::Keypad() {
    if (m_keypad)
        return m_keypad;
    TfrmKT63Operator::TContext context;
    context.Inverters = &m_session.InverterContext();
    context.ActiveInverter = [op = QPointer<TOperationContext>(&m_session.Operation())] {
        return op ? op->ActiveInverter() : nullptr;
    };
    context.InProject = [this](const TInverter* inv) {
        return m_session.Projects().HoldsInverter(inv);
    };
    context.DeveloperMode = [this] {
        return m_session.Services().DeveloperMode;
    };
    // Reads m_keypad when called, not now, as it is still null at this point; the sender then
    // equals m_keypad and marks the compare as the keypad's.
    context.Compare = [this] { CompareWithInverter(m_keypad); };
    context.CloseCompare = [this] {
        if (m_compare)
            m_compare->close();
    };
    m_keypad = new TfrmKT63Operator(std::move(context), m_host.HostWindow());
    if (m_compare)
        HearCompareResult();
    return m_keypad;
}

TfrmCompareColumns* TKeypadWindows::Compare() {
    if (m_compare)
        return m_compare;
    m_compare = new TfrmCompareColumns(m_session.Services(), m_host.HostWindow());
    m_compare->setModal(true);
    if (m_keypad)
        HearCompareResult();
    return m_compare;
}

// Called by whichever of Keypad and Compare makes the second window, so it runs once; a second
// connection would deliver each result twice.
void TKeypadWindows::HearCompareResult() {
    connect(&m_compare->Compare(), &TCompareColumns::CompareResult, m_keypad,
            &TfrmKT63Operator::CompareResult);
}

TKeypadWindows* TKeypadWindows::Install(TQvSession& session, TMainHost& host) {
    if (TKeypadWindows* existing = Of(host))
        return existing;
    return new TKeypadWindows(session, host);
}

TKeypadWindows* TKeypadWindows::Of(const TMainHost& host) {
    return host.HostWindow()->findChild<TKeypadWindows*>(QStringLiteral("KeypadWindows"),
                                                         Qt::FindDirectChildrenOnly);
}

// With a sender, notes who asked and starts the label check; when that returns true, this pass
// ends and the check's callback comes back with nullptr. The second pass skips the block, keeps
// m_forKeypad from the first and looks up the active inverter again, which may be gone by then.
// When the check returns false, the first pass goes straight on to the dialog.
void TKeypadWindows::CompareWithInverter(QObject* sender) {
    TInverter* inv = m_session.Operation().ActiveInverter();
    if (!inv)
        return;
    if (sender) {
        m_forKeypad = sender == m_keypad;
        m_session.OnLine().ResetCommErrMsgs(inv);
        if (inv->Reader().StartCheckLabelFirst(1, [this] { CompareWithInverter(nullptr); }))
            return;
    }
    Compare()->StartCompare(inv, m_session.Projects().HoldsInverter(inv));
    PlaceOverActiveWindow(m_compare); // over the keypad or the EEPROM options that asked for it
    if (m_forKeypad)
        m_compare->open(); // the keypad's test goes on while the dialog shows
    else
        m_host.RunModal(m_compare);
}
