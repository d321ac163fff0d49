#include "shell/ui/PrintWindows.h"

#include "inverter/Inverter.h"
#include "operation/ui/frmTripHistory.h"
#include "project/QVProject.h"
#include "project/ui/frmExportDialog.h"
#include "project/ui/frmPrint.h"
#include "shell/QvSession.h"
#include "shell/ui/frmMain.h"
#include "views/ViewServices.h"

#include <QAction>
#include <QMenu>

namespace {

const QString InstallName = QStringLiteral("PrintWindows");

} // namespace

TPrintWindows::TPrintWindows(TfrmMain& main)
    : QObject(&main), m_main(main), m_trips(main.findChild<TfrmTripHistory*>()) {
    setObjectName(InstallName);
    TQvSession& session = main.Session();
    auto projectName = [&session] { return session.Project() ? session.Project()->Name() : QString(); };
    auto inverters = [&session] {
        return session.Project() ? session.Project()->InvertersInTreeOrder() : QList<TInverter*>();
    };
    auto compareMode = [] { return ViewServices().CompareMode; };

    TfrmPrint::TContext print;
    print.ProjectName = projectName;
    print.Inverters = inverters;
    print.ActiveInverter = [this] { return m_main.ActiveInverter(); };
    print.CompareMode = compareMode;
    print.TripTable = [this] {
        return m_trips ? m_trips->PrintTable() : RPrintTripTable();
    };
    m_print = new TfrmPrint(session.Settings(), print, &main);

    TfrmExportDialog::TContext report;
    report.ProjectName = projectName;
    report.Inverters = inverters;
    report.CompareMode = compareMode;
    m_export = new TfrmExportDialog(session.Settings(), report, &main);

    QMenu* file = main.MainMenu(QStringLiteral("mnuFile"));
    m_printAction = new QAction(QStringLiteral("&Print Parameters..."), &main);
    m_printAction->setObjectName(QStringLiteral("mnuPrintParameters"));
    m_printAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    m_reportAction = new QAction(QStringLiteral("&Make text report..."), &main);
    m_reportAction->setObjectName(QStringLiteral("acDataExport"));
    if (file) {
        // With the other file commands, above the recent files and Exit.
        QAction* before = nullptr;
        if (auto* recent = main.findChild<QMenu*>(QStringLiteral("mnuRecent")))
            before = recent->menuAction();
        file->insertAction(before, m_reportAction);
        file->insertAction(before, m_printAction);
    }
    connect(m_printAction, &QAction::triggered, this, &TPrintWindows::ShowPrint);
    connect(m_reportAction, &QAction::triggered, this, &TPrintWindows::ShowTextReport);
    if (m_trips)
        m_trips->SetPrintCommand([this] { ShowTripPrint(); });

    RunDialog = [](QDialog& dialog) { dialog.exec(); };
}

TPrintWindows::~TPrintWindows() {
    if (m_trips)
        m_trips->SetPrintCommand(nullptr);
}

TPrintWindows* TPrintWindows::Install(TfrmMain& main) {
    if (TPrintWindows* existing = Of(main))
        return existing;
    auto* windows = new TPrintWindows(main);
    main.UpdateMainActions();
    return windows;
}

TPrintWindows* TPrintWindows::Of(const TfrmMain& main) {
    return main.findChild<TPrintWindows*>(InstallName, Qt::FindDirectChildrenOnly);
}

void TPrintWindows::ShowPrint() {
    if (!m_main.Session().Project())
        return;
    m_print->SetMode(TfrmPrint::epmParameters);
    RunDialog(*m_print);
}

void TPrintWindows::ShowTripPrint() {
    m_print->SetMode(TfrmPrint::epmTrips);
    RunDialog(*m_print);
}

void TPrintWindows::ShowTextReport() {
    TQvSession& session = m_main.Session();
    if (!session.Project() || session.PasswordsRefuseSave())
        return;
    RunDialog(*m_export);
}
