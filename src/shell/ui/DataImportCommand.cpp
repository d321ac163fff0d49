#include "shell/ui/DataImportCommand.h"

#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/Settings.h"
#include "inverter/Inverter.h"
#include "project/RavikTextImport.h"
#include "project/ui/frmImportPreview.h"
#include "shell/QvSession.h"
#include "common/Settings.h"
#include "shell/ui/TreeNode.h"
#include "shell/ui/frmMain.h"
#include "views/VisualGroup.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>

namespace {

const QString CommandName = QStringLiteral("DataImportCommand");

// The busy cursor for the length of a scope.
class TBusyCursor {
public:
    TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

} // namespace

TDataImportCommand::TDataImportCommand(TfrmMain& main) : QObject(&main), m_main(main) {
    setObjectName(CommandName);
    m_action = new QAction(QStringLiteral("&Import..."), &main);
    m_action->setObjectName(QStringLiteral("acDataImport"));
    QMenu* file = main.MainMenu(QStringLiteral("mnuFile"));
    QAction* before = nullptr;
    if (auto* recent = main.findChild<QMenu*>(QStringLiteral("mnuRecent")))
        before = recent->menuAction();
    file->insertAction(before, m_action);
    connect(m_action, &QAction::triggered, this, &TDataImportCommand::acDataImportExecute);
    ShowPreview = [](TfrmImportPreview& preview) { return preview.exec(); };
}

TDataImportCommand::~TDataImportCommand() = default;

TDataImportCommand* TDataImportCommand::Install(TfrmMain& main) {
    if (TDataImportCommand* existing = Of(main))
        return existing;
    return new TDataImportCommand(main);
}

TDataImportCommand* TDataImportCommand::Of(const TfrmMain& main) {
    return main.findChild<TDataImportCommand*>(CommandName, Qt::FindDirectChildrenOnly);
}

void TDataImportCommand::acDataImportExecute() {
    TInverter* inverter = m_main.ActiveInverter();
    if (!inverter)
        return;
    if (!TRavikTextImport::CanImport(*inverter)) {
        MainServices().ShowStatusMsg(GetMLText(mlImportInvNotSupport), 0, 4);
        return;
    }
    TSettings* settings = m_main.Session().Settings();
    const QString folder = settings ? settings->Option(TOptionKey::LastImportFolder).toString() : QString();
    const QString path = MainServices().AskOpenFileName(QStringLiteral("Import..."), folder,
                                                        QStringLiteral("Text files (*.txt);;All files (*)"));
    if (path.isEmpty())
        return;
    if (settings)
        settings->SetOption(TOptionKey::LastImportFolder, QFileInfo(path).absolutePath() + QLatin1Char('/'));
    if (QFileInfo(path).suffix().compare(QLatin1String("txt"), Qt::CaseInsensitive) != 0) {
        MainServices().ShowStatusMsg(GetMLText(mlImportFileNotSupport), 0, 4);
        return;
    }
    ImportRavikTextFile(path, *inverter);
}

void TDataImportCommand::ImportRavikTextFile(const QString& path, TInverter& inverter) {
    TRavikTextImport import;
    {
        const TBusyCursor busy;
        if (!import.Read(path, inverter) || import.Params.isEmpty())
            return;
    }
    if (!m_preview)
        m_preview = new TfrmImportPreview(&m_main);
    m_preview->Prepare(inverter, import);
    const QPointer<TfrmMain> main(&m_main);
    const TCallGuard alive = inverter.CallGuard();
    const int answer = ShowPreview(*m_preview);
    if (!main || !alive.Alive() || answer != QDialog::Accepted)
        return;
    // In the preview's order.
    QList<TInvParam*> params;
    const TVisualGroup* preview = m_preview->PreviewView();
    for (TVGroupEntry* e = preview->FirstEntry(); e; e = preview->NextEntry(e))
        if (e->Param)
            params << e->Param;
    int set = 0;
    TVisualGroup* view = TRavikTextImport::Apply(inverter, params, QFileInfo(path).fileName(), set);
    if (view && set > 0) {
        MainServices().ShowStatusMsg(GetMLText(MLRavikFileSuccessfull), 0, 3);
        m_main.SelectTreeObject(TTreeNode(view));
    }
}
