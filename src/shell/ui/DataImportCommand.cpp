/*
 * Imports drive parameters from a text file into the active inverter. The menu action checks the
 * inverter, asks for a file and checks its ending; the file is then read, shown in a preview and,
 * once accepted, applied, and the resulting view is selected in the tree. Leaving at an earlier
 * stage applies nothing to the inverter.
 */
#include "shell/ui/DataImportCommand.h"

#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/Settings.h"
#include "inverter/Inverter.h"
#include "project/RavikTextImport.h"
#include "project/ui/frmImportPreview.h"
#include "shell/QvSession.h"
#include "shell/ui/MainHost.h"
#include "shell/ui/TreeNode.h"
#include "views/VisualGroup.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>

namespace {

const QString CommandName = QStringLiteral("DataImportCommand");

// The busy cursor for the length of a scope.
class TBusyCursor {
public:
    // Qt keeps override cursors on a stack, so each one set needs exactly one restore. The
    // destructor gives it on early returns too, and a copy would restore twice.
    TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

} // namespace

TDataImportCommand::TDataImportCommand(TQvSession& session, TMainHost& host)
    : QObject(host.HostWindow()), m_session(session), m_host(host) {
    setObjectName(CommandName);
    m_action = new QAction(QStringLiteral("&Import..."), host.HostWindow());
    m_action->setObjectName(QStringLiteral("acDataImport"));
    QMenu* file = host.MainMenu(QStringLiteral("mnuFile"));
    QAction* before = nullptr;
    if (auto* recent = host.HostWindow()->findChild<QMenu*>(QStringLiteral("mnuRecent")))
        before = recent->menuAction();
    file->insertAction(before, m_action);
    connect(m_action, &QAction::triggered, this, &TDataImportCommand::acDataImportExecute);
    // Showing the preview goes through a replaceable member; this default runs it modally and
    // returns the dialog's result.
    ShowPreview = [](TfrmImportPreview& preview) { return preview.exec(); };
}

TDataImportCommand::~TDataImportCommand() = default;

TDataImportCommand* TDataImportCommand::Install(TQvSession& session, TMainHost& host) {
    if (TDataImportCommand* existing = Of(host))
        return existing;
    return new TDataImportCommand(session, host);
}

TDataImportCommand* TDataImportCommand::Of(const TMainHost& host) {
    return host.HostWindow()->findChild<TDataImportCommand*>(CommandName,
                                                             Qt::FindDirectChildrenOnly);
}

void TDataImportCommand::acDataImportExecute() {
    TInverter* inverter = m_session.Projects().ActiveInverter();
    if (!inverter)
        return;
    // Checked before the file dialog, so the user does not pick a file for an inverter that cannot
    // take it.
    if (!TRavikTextImport::CanImport(*inverter)) {
        m_session.Services().ShowStatusMsg(GetMLText(mlImportInvNotSupport), 0, 4);
        return;
    }
    TSettings* settings = m_session.Settings();
    const QString folder = settings ? settings->Option(TOptionKey::LastImportFolder).toString() : QString();
    const QString path = m_session.Services().AskOpenFileName(
        QStringLiteral("Import..."), folder, QStringLiteral("Text files (*.txt);;All files (*)"));
    if (path.isEmpty())
        return;
    // Stored before the ending is checked, so a refused file also moves the remembered folder. For
    // "D:/data/a.txt" it becomes "D:/data/".
    if (settings)
        settings->SetOption(TOptionKey::LastImportFolder, QFileInfo(path).absolutePath() + QLatin1Char('/'));
    // The "All files" filter lets other endings through, so the name is tested here; "A.TXT"
    // passes.
    if (QFileInfo(path).suffix().compare(QLatin1String("txt"), Qt::CaseInsensitive) != 0) {
        m_session.Services().ShowStatusMsg(GetMLText(mlImportFileNotSupport), 0, 4);
        return;
    }
    ImportRavikTextFile(path, *inverter);
}

void TDataImportCommand::ImportRavikTextFile(const QString& path, TInverter& inverter) {
    TRavikTextImport import(m_session.Services());
    {
        // The inner block restores the normal cursor before the preview appears. A failed read or
        // a file without parameters ends the import here.
        const TBusyCursor busy;
        if (!import.Read(path, inverter) || import.Params.isEmpty())
            return;
    }
    if (!m_preview)
        m_preview = new TfrmImportPreview(m_session.Services(), m_host.HostWindow());
    m_preview->Prepare(inverter, import);
    // The preview runs its own event loop, in which the window or the inverter may go. This object
    // and the preview are children of the window, so both guards are local and are tested before
    // any member is used again.
    const QPointer<QMainWindow> main(m_host.HostWindow());
    const TCallGuard alive = inverter.CallGuard();
    const int answer = ShowPreview(*m_preview);
    if (!main || !alive.Alive() || answer != QDialog::Accepted)
        return;
    // In the preview's order.
    QList<TInvParam*> params;
    const TVisualGroup* preview = m_preview->PreviewView();
    // Entries that carry no parameter are left out.
    for (TVGroupEntry* e = preview->FirstEntry(); e; e = preview->NextEntry(e))
        if (e->Param)
            params << e->Param;
    // Apply() reports through this how much it set; with no view or a count of 0, neither the
    // success message nor the selection follows.
    int set = 0;
    TVisualGroup* view = TRavikTextImport::Apply(inverter, params, QFileInfo(path).fileName(), set);
    if (view && set > 0) {
        m_session.Services().ShowStatusMsg(GetMLText(MLRavikFileSuccessfull), 0, 3);
        m_host.SelectTreeObject(TTreeNode(view));
    }
}
