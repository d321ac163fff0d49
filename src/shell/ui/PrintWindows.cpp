/*
 * Puts the print and text report commands into the File menu and runs their dialogs for the
 * session's current project. The dialogs get their data through callbacks that ask the session
 * again at each call, so a dialog kept from an earlier project still sees the present one. One
 * print dialog serves both parameters and trips, its mode set before each showing. Both kinds of
 * dialog are shown through RunDialog.
 */
#include "shell/ui/PrintWindows.h"

#include "common/ui/DialogParent.h"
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
    : QObject(host.HostWindow()), m_session(session), m_host(host) {
    setObjectName(InstallName);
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
        // Both go before the same action, so the report ends up above printing, and the recent
        // files follow. With no recent-files menu, before is null and insertAction appends at the
        // end.
        file->insertAction(before, m_reportAction);
        file->insertAction(before, m_printAction);
    }
    connect(m_printAction, &QAction::triggered, this, &TPrintWindows::ShowPrint);
    connect(m_reportAction, &QAction::triggered, this, &TPrintWindows::ShowTextReport);
    // Finds nothing when the trip window is not made yet; ServeTrips takes the null and can be
    // called again with the window later.
    ServeTrips(host.HostWindow()->findChild<TfrmTripHistory*>());

    RunDialog = [](QDialog& dialog) { dialog.exec(); };
}

TPrintWindows::~TPrintWindows() {
    // The command captured this object, so a trip window that is still there must drop it before
    // the object goes.
    if (m_trips)
        m_trips->SetPrintCommand(nullptr);
}

void TPrintWindows::ServeTrips(TfrmTripHistory* trips) {
    m_trips = trips;
    if (m_trips)
        m_trips->SetPrintCommand([this] { ShowTripPrint(); });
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

TfrmPrint* TPrintWindows::PrintDialog() {
    // Made when printing is first asked for: its printer (a high-resolution
    // one, which asks the print system for its queues) costs the start-up
    // nothing.
    if (!m_print)
        m_print = new TfrmPrint(m_session.Settings(), printContext(), m_session.Services(), m_host.HostWindow());
    return m_print;
}

// The callbacks capture this object, not the project or the inverters, which may be replaced while
// the dialog is kept. m_trips becomes null when its window is destroyed, and the trip table is
// then an empty one.
TfrmPrint::TContext TPrintWindows::printContext() {
    TfrmPrint::TContext print;
    print.ProjectName = [this] { return projectName(); };
    print.Inverters = [this] { return inverters(); };
    print.ActiveInverter = [this] { return m_session.Projects().ActiveInverter(); };
    print.CompareMode = [this] { return m_session.ViewContext().CompareMode(); };
    print.TripTable = [this] { return m_trips ? m_trips->PrintTable() : RPrintTripTable(); };
    return print;
}

TfrmExportDialog* TPrintWindows::ExportDialog() {
    if (!m_export) {
        TfrmExportDialog::TContext report;
        report.ProjectName = [this] { return projectName(); };
        report.Inverters = [this] { return inverters(); };
        report.CompareMode = [this] { return m_session.ViewContext().CompareMode(); };
        m_export = new TfrmExportDialog(m_session.Settings(), report, m_session.Services(), m_host.HostWindow());
    }
    return m_export;
}

QString TPrintWindows::projectName() const { return m_session.Project() ? m_session.Project()->Name() : QString(); }

// Empty without a project, as projectName is, so the dialogs' callbacks can be called at that time
// too.
QList<TInverter*> TPrintWindows::inverters() const {
    return m_session.Project() ? m_session.Project()->InvertersInTreeOrder() : QList<TInverter*>();
}

void TPrintWindows::ShowPrint() {
    if (!m_session.Project())
        return;
    TfrmPrint* dialog = PrintDialog();
    // Set at each showing, because the shared dialog may still be in trip mode from the last one.
    dialog->SetMode(TfrmPrint::epmParameters);
    RunDialog(*dialog);
}

// Unlike ShowPrint this does not ask for an open project: the trip table comes from the trip
// window.
void TPrintWindows::ShowTripPrint() {
    TfrmPrint* dialog = PrintDialog();
    dialog->SetMode(TfrmPrint::epmTrips);
    PlaceOverActiveWindow(dialog); // over the trip history that asked for it
    RunDialog(*dialog);
}

void TPrintWindows::ShowTextReport() {
    TQvSession& session = m_session;
    // The project is tested first, so the password check does not run without one.
    if (!session.Project() || session.Projects().PasswordsRefuseSave())
        return;
    RunDialog(*ExportDialog());
}
