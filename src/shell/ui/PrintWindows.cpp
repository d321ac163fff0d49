#include "shell/ui/PrintWindows.h"

#include "inverter/Inverter.h"
#include "operation/ui/frmTripHistory.h"
#include "project/QVProject.h"
#include "project/ui/frmExportDialog.h"
#include "project/ui/frmPrint.h"
#include "shell/QvSession.h"
#include "shell/ui/MainHost.h"
#include "views/ViewContext.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>

namespace {

const QString InstallName = QStringLiteral("PrintWindows");

} // namespace

TPrintWindows::TPrintWindows(TQvSession& session, TMainHost& host)
    : QObject(host.HostWindow()), m_session(session), m_host(host),
      m_trips(host.HostWindow()->findChild<TfrmTripHistory*>()) {
    setObjectName(InstallName);
    auto projectName = [&session] { return session.Project() ? session.Project()->Name() : QString(); };
    auto inverters = [&session] {
        return session.Project() ? session.Project()->InvertersInTreeOrder() : QList<TInverter*>();
    };
    auto compareMode = [&session] { return session.ViewContext().CompareMode(); };

    TfrmPrint::TContext print;
    print.ProjectName = projectName;
    print.Inverters = inverters;
    print.ActiveInverter = [this] {
        return m_session.ActiveInverter();
    };
    print.CompareMode = compareMode;
    print.TripTable = [this] {
        return m_trips ? m_trips->PrintTable() : RPrintTripTable();
    };
    m_print = new TfrmPrint(session.Settings(), print, session.Services(), host.HostWindow());

    TfrmExportDialog::TContext report;
    report.ProjectName = projectName;
    report.Inverters = inverters;
    report.CompareMode = compareMode;
    m_export =
        new TfrmExportDialog(session.Settings(), report, session.Services(), host.HostWindow());

    QMenu* file = host.MainMenu(QStringLiteral("mnuFile"));
    m_printAction = new QAction(QStringLiteral("&Print Parameters..."), host.HostWindow());
    m_printAction->setObjectName(QStringLiteral("mnuPrintParameters"));
    m_printAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    m_reportAction = new QAction(QStringLiteral("&Make text report..."), host.HostWindow());
    m_reportAction->setObjectName(QStringLiteral("acDataExport"));
    if (file) {
        // With the other file commands, above the recent files and Exit.
        QAction* before = nullptr;
        if (auto* recent = host.HostWindow()->findChild<QMenu*>(QStringLiteral("mnuRecent")))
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

TPrintWindows* TPrintWindows::Install(TQvSession& session, TMainHost& host) {
    if (TPrintWindows* existing = Of(host))
        return existing;
    auto* windows = new TPrintWindows(session, host);
    host.UpdateMainActions();
    return windows;
}

TPrintWindows* TPrintWindows::Of(const TMainHost& host) {
    return host.HostWindow()->findChild<TPrintWindows*>(InstallName, Qt::FindDirectChildrenOnly);
}

void TPrintWindows::ShowPrint() {
    if (!m_session.Project())
        return;
    m_print->SetMode(TfrmPrint::epmParameters);
    RunDialog(*m_print);
}

void TPrintWindows::ShowTripPrint() {
    m_print->SetMode(TfrmPrint::epmTrips);
    RunDialog(*m_print);
}

void TPrintWindows::ShowTextReport() {
    TQvSession& session = m_session;
    if (!session.Project() || session.PasswordsRefuseSave())
        return;
    RunDialog(*m_export);
}
