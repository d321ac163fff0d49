#include "shell/ui/KeypadWindows.h"

#include "common/ui/DialogParent.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "operation/Operation.h"
#include "operation/ui/frmKT63Operator.h"
#include "project/ui/frmCompareColumns.h"
#include "shell/QvSession.h"
#include "shell/ui/frmMain.h"

#include <QAction>
#include <QMenu>

TKeypadWindows::TKeypadWindows(TfrmMain& main) : QObject(&main), m_main(main) {
    setObjectName(QStringLiteral("KeypadWindows"));
    m_compare = new TfrmCompareColumns(&main);
    m_compare->setModal(true);

    TfrmKT63Operator::TContext context;
    context.ActiveInverter = [] { return Operation().ActiveInverter(); };
    context.InProject = [this](const TInverter* inv) { return InProject(inv); };
    context.DeveloperMode = [&main] { return main.DeveloperMode; };
    context.Compare = [this] { CompareWithInverter(m_keypad); };
    context.CloseCompare = [this] { m_compare->close(); };
    m_keypad = new TfrmKT63Operator(std::move(context), &main);
    connect(&m_compare->Compare(), &TCompareColumns::CompareResult, m_keypad,
            &TfrmKT63Operator::CompareResult);

    QMenu* operate = main.MainMenu(QStringLiteral("mnuOperate"));
    m_compareAction = new QAction(QStringLiteral("Compare with inverter..."), &main);
    m_compareAction->setObjectName(QStringLiteral("acCompareWithInverter"));
    operate->addAction(m_compareAction);
    connect(m_compareAction, &QAction::triggered, this, [this] { CompareWithInverter(this); });
    m_keypadAction = new QAction(QStringLiteral("Classic Operator Panel"), &main);
    m_keypadAction->setObjectName(QStringLiteral("mnuClassicKplPanel"));
    operate->addAction(m_keypadAction);
    connect(m_keypadAction, &QAction::triggered, this, [this] {
        m_keypad->show();
        m_keypad->raise();
    });
}

TKeypadWindows::~TKeypadWindows() {
    delete m_keypad;
    delete m_compare;
}

TKeypadWindows* TKeypadWindows::Install(TfrmMain& main) {
    if (TKeypadWindows* existing = Of(main))
        return existing;
    return new TKeypadWindows(main);
}

TKeypadWindows* TKeypadWindows::Of(const TfrmMain& main) {
    return main.findChild<TKeypadWindows*>(QStringLiteral("KeypadWindows"), Qt::FindDirectChildrenOnly);
}

bool TKeypadWindows::InProject(const TInverter* inverter) const {
    const TQvSession& session = m_main.Session();
    return inverter && session.Project() && session.Inverters() && session.Inverters()->Contains(inverter);
}

void TKeypadWindows::CompareWithInverter(QObject* sender) {
    TInverter* inv = Operation().ActiveInverter();
    if (!inv)
        return;
    if (sender) {
        m_forKeypad = sender == m_keypad;
        m_main.ResetCommErrMsgs(inv);
        if (inv->StartCheckLabelFirst(1, [this] { CompareWithInverter(nullptr); }))
            return;
    }
    m_compare->StartCompare(inv, InProject(inv));
    PlaceOverActiveWindow(m_compare); // over the keypad or the EEPROM options that asked for it
    if (m_forKeypad)
        m_compare->open(); // the keypad's test goes on while the dialog shows
    else if (m_main.ModalRunner)
        m_main.ModalRunner(m_compare);
    else
        m_compare->exec();
}
