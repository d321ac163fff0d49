// TfrmMain: the commands on whole projects and files (new, open, save, save
// as, close) as the user gives them, carried out by the session; the
// recent-file list and the window caption.

#include "shell/SessionConfig.h"
#include "shell/ui/frmMain.h"
#include "shell/ui/QvApplication.h"
#include "shell/ui/DevTools.h"
#include "ui_frmMain.h"

#include "common/Common.h"
#include "common/ExecFlow.h"
#include "common/MLConst.h"
#include "common/PrivateMessages.h"
#include "common/QvError.h"
#include "common/Settings.h"
#include "common/TroubleReport.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "project/ProductionLine.h"
#include "project/QVProject.h"
#include "common/Settings.h"
#include "views/VisualGroup.h"

#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QStandardItemModel>
#include <QToolBar>
#include <QUrl>

void TfrmMain::CreateProjectActions() {
    struct RCommand {
        const char* Name;
        const char* Caption;
        QKeySequence Keys;
        void (TfrmMain::*Execute)();
        bool OnToolBar;
    };
    const RCommand commands[] = {
        {"acNewProject", "&New Project", QKeySequence(Qt::CTRL | Qt::Key_N), &TfrmMain::acNewProjectExecute,
         true},
        {"acOpenProject", "&Open Project...", QKeySequence(Qt::CTRL | Qt::Key_O), &TfrmMain::acOpenProjectExecute,
         true},
        {"acCloseProject", "&Close Project", QKeySequence(Qt::CTRL | Qt::Key_F4),
         &TfrmMain::acCloseProjectExecute, false},
        {"acSaveProject", "&Save Project", QKeySequence(Qt::CTRL | Qt::Key_S), &TfrmMain::acSaveProjectExecute,
         true},
        {"acSaveProjectAS", "Save Project &As...", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S),
         &TfrmMain::acSaveProjectASExecute, false},
    };
    QAction* before = ui->mnuFile->actions().value(0);
    for (const RCommand& command : commands) {
        auto* action = new QAction(QString::fromLatin1(command.Caption), this);
        action->setObjectName(QString::fromLatin1(command.Name));
        action->setShortcut(command.Keys);
        ui->mnuFile->insertAction(before, action);
        if (command.OnToolBar)
            ui->tbMain->addAction(action);
        connect(action, &QAction::triggered, this, [this, execute = command.Execute] {
            try {
                (this->*execute)();
            } catch (const EQvError& e) {
                m_services.ShowStatusMsg(e.message(), 1, 2);
            }
        });
        // The save's questions carry the Save button's caption, also once a
        // language file has renamed it.
        if (qstrcmp(command.Name, "acSaveProject") == 0) {
            const auto tell = [this, action] { m_session->Projects().SetSaveCommandCaption(action->iconText()); };
            tell();
            connect(action, &QAction::changed, this, tell);
        }
    }
    // The project file's copy, path and folder.
    const struct {
        const char* Name;
        const char* Caption;
        void (TfrmMain::*Execute)();
    } fileCommands[] = {
        {"mnuSaveAsCopy", "Save as Copy...", &TfrmMain::mnuSaveAsCopyClick},
        {"mnuCopyPrjPath", "Copy Project file Path", &TfrmMain::mnuCopyPrjPathClick},
        {"mnuOpenPrjFolder", "Open Project Folder", &TfrmMain::mnuOpenPrjFolderClick},
    };
    for (const auto& command : fileCommands) {
        auto* action = new QAction(QString::fromLatin1(command.Caption), this);
        action->setObjectName(QString::fromLatin1(command.Name));
        ui->mnuFile->insertAction(before, action);
        connect(action, &QAction::triggered, this, command.Execute);
    }
    auto* recent = new QMenu(QStringLiteral("&Recent"), this);
    recent->setObjectName(QStringLiteral("mnuRecent"));
    ui->mnuFile->insertMenu(before, recent);
    ui->mnuFile->insertSeparator(before);
    auto* exit = new QAction(QStringLiteral("E&xit"), this);
    exit->setObjectName(QStringLiteral("mnuExitMain"));
    exit->setShortcut(QKeySequence(Qt::ALT | Qt::Key_X));
    ui->mnuFile->addSeparator();
    ui->mnuFile->addAction(exit);
    connect(exit, &QAction::triggered, this, &QWidget::close);
    connect(&m_session->Projects().RecentFiles(), &TRecentFiles::Changed, this, &TfrmMain::RebuildRecentMenu);
    UpdateCaption();
}

void TfrmMain::UpdateProjectActions() {
    const bool project = m_session->Project() != nullptr;
    for (const char* name : {"acCloseProject", "acSaveProject", "acSaveProjectAS", "mnuSaveAsCopy", "mnuCopyPrjPath"})
        if (QAction* action = MainAction(QString::fromLatin1(name)))
            action->setEnabled(project);
    if (QAction* action = MainAction(QStringLiteral("mnuOpenPrjFolder")))
        action->setEnabled(project && !m_session->Project()->FileName.isEmpty());
    if (QAction* action = MainAction(QStringLiteral("acOpenProject")))
        action->setEnabled(!m_session->CommandLine().ServiceInstance);
    if (auto* recent = findChild<QMenu*>(QStringLiteral("mnuRecent")))
        recent->setEnabled(!m_session->Projects().RecentFiles().IsEmpty() && !m_session->CommandLine().ServiceInstance);
    UpdateCaption();
}

void TfrmMain::RebuildRecentMenu() {
    auto* recent = findChild<QMenu*>(QStringLiteral("mnuRecent"));
    if (!recent)
        return;
    recent->clear();
    for (qsizetype i = 0; i < m_session->Projects().RecentFiles().Count(); ++i) {
        QAction* item = recent->addAction(m_session->Projects().RecentFiles().At(i));
        item->setData(int(i));
        connect(item, &QAction::triggered, this, [this, i] {
            const QString file = m_session->Projects().RecentFiles().At(i);
            if (!file.isEmpty())
                OpenProject(file);
        });
    }
    recent->setEnabled(!m_session->Projects().RecentFiles().IsEmpty() && !m_session->CommandLine().ServiceInstance);
}

void TfrmMain::UpdateCaption() {
    QString caption = QStringLiteral("Quorvel");
    if (m_session->Project()) {
        if (m_session->Config().LanguageCheckFailed())
            caption += QStringLiteral(" !LngCRC!");
        caption += m_session->Project()->IsModified() ? QStringLiteral(" - *") : QStringLiteral(" - ");
        caption += m_session->Project()->FileName.isEmpty() ? GetMLText(MLProjectUntitled)
                                               : LastTwoPathParts(m_session->Project()->FileName);
    }
    if (const TDevTools* tools = TDevTools::Of(*this))
        caption += tools->EepromDevModesCaption();
    if (m_session->CommandLine().ServiceInstance)
        caption += QStringLiteral(" -ServiceInstance-");
    // The program's own window names the application as the user sees it.
    // Only the display name: the application name places the data folders.
    // Named first, so that the window system's title of this window, which
    // ends with the display name, shows the caption alone.
    auto* app = qobject_cast<TQvApplication*>(QCoreApplication::instance());
    if (QGuiApplication::applicationDisplayName() != caption && app && app->MainForm() == this)
        QGuiApplication::setApplicationDisplayName(caption);
    if (windowTitle() != caption)
        setWindowTitle(caption);
}

void TfrmMain::ForgetProjectObjects() {
    SelectInverter(nullptr);
    m_activeLine = nullptr;
    SelectGroup(nullptr);
    if (TVisualGroup* shown = ActiveGroup())
        shown->Show(false);
    // The nodes go with their objects; the next tick makes the new ones.
    if (m_treeModel)
        m_treeModel->clear();
    m_firstNodeExpanded = false;
}

// --- New ----------------------------------------------------------------------------------

void TfrmMain::NewProject() {
    Step(QStringLiteral("Project:new"));
    if (!m_session->Inverters())
        return;
    ForgetProjectObjects();
    m_session->Projects().NewProject();
    UpdateMainActions();
}

void TfrmMain::acNewProjectExecute() {
    if (QuerySaveProject() || !m_session->Inverters())
        return;
    WaitUntilAllInvertersAreOffLine({}, [this](EOffLineWait result) {
        if (result == EOffLineWait::Cancelled || m_session->OnLine().OffLineCancelled() || !m_session->Inverters())
            return;
        ForgetProjectObjects();
        m_session->Projects().NewProjectWithLine();
        SelectGroup(m_session->Project()->PropertyGroup.get());
        UpdateMainActions();
    });
}

// --- Open ---------------------------------------------------------------------------------

bool TfrmMain::OpenProject(const QString& fileName) {
    Step(QStringLiteral("Project:open"));
    if (m_session->CommandLine().ServiceInstance || !m_session->Inverters() || QuerySaveProject())
        return false;
    QString file = fileName;
    if (file.isEmpty()) {
        // The housekeeping does not touch the project while it is replaced.
        m_session->PauseHousekeeping(true);
        const QString folder = m_session->Settings() ? m_session->Settings()->Option(TOptionKey::LastProjectFolder).toString() : QString();
        file = m_services.AskOpenFileName(GetMLText(mlODPrjTitle), folder, GetMLText(mlPrjFileFilter));
        m_session->PauseHousekeeping(false);
        if (file.isEmpty())
            return false;
        if (m_session->Settings())
            m_session->Settings()->SetOption(TOptionKey::LastProjectFolder, QFileInfo(file).absolutePath() + QLatin1Char('/'));
    }
    // The file is read first: one that cannot be read leaves the open
    // project as it was, its drives on-line, and the trouble report says
    // why, whoever asked for the file (the open command, the command line,
    // a dropped file, the recent list).
    auto loaded = std::make_shared<std::unique_ptr<TQVProject>>(m_session->Projects().ReadProjectFile(file));
    if (!*loaded) {
        if (m_troubleReportModel.ShowRequested)
            Post(WM_MYMSG_SHOWTROUBLEREPORT);
        UpdateMainActions();
        return false;
    }
    // Only now do the open project's inverters go off-line. The wait may end
    // at once or later; what it did is answered only when it ended at once.
    // Cancelled, the project read is dropped.
    auto opened = std::make_shared<bool>(false);
    WaitUntilAllInvertersAreOffLine({}, [this, loaded, opened](EOffLineWait result) {
        if (result == EOffLineWait::Cancelled || m_session->OnLine().OffLineCancelled() || !m_session->Inverters())
            return;
        // The session tells the window to forget what it shows before the
        // project's objects go.
        m_session->PauseHousekeeping(true);
        m_session->Projects().AdoptProject(std::move(*loaded));
        m_session->PauseHousekeeping(false);
        UpdateMainActions();
        *opened = true;
    });
    return *opened;
}

// --- Save ---------------------------------------------------------------------------------

bool TfrmMain::CheckInverterPasswords() { return m_session->Projects().CheckInverterPasswords(); }

void TfrmMain::acSaveProjectExecute() {
    if (!m_session->Project())
        return;
    m_session->Projects().SaveProject();
    UpdateMainActions();
}

bool TfrmMain::SaveProjectAs(bool adopt) {
    if (!m_session->Project())
        return false;
    const bool saved = m_session->Projects().SaveProjectAs(adopt);
    UpdateMainActions();
    return saved;
}

void TfrmMain::mnuSaveAsCopyClick() { SaveProjectAs(false); }

void TfrmMain::mnuCopyPrjPathClick() {
    if (!m_session->Project())
        return;
    // The whole path, also for a project opened by a path relative to the
    // folder the program was started in.
    const QString path = m_session->Project()->FileName.isEmpty() ? GetMLText(MLProjectUntitled)
                                                     : QFileInfo(m_session->Project()->FileName).absoluteFilePath();
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(path);
    m_services.ShowStatusMsg(FormatMLText(MlMnuCopyPrjPath, {path}), 1, 3);
}

void TfrmMain::mnuOpenPrjFolderClick() {
    if (!m_session->Project())
        return;
    const QString folder = QFileInfo(m_session->Project()->FileName).absolutePath();
    if (!m_session->Project()->FileName.isEmpty() && QFileInfo(folder).isDir()) {
        // Without a program that opens folders nothing would happen: say so.
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
            m_services.ShowStatusMsg(FormatMLText(mlNoFolderOpener, {folder}), 1, 4);
        return;
    }
    const QString shown = m_session->Project()->FileName.isEmpty() ? QString() : folder;
    m_services.ShowStatusMsg(FormatMLText(mlPathNotFound, {shown}), 1, 4);
}

// --- Close --------------------------------------------------------------------------------

void TfrmMain::acCloseProjectExecute() {
    // The session asks about saving once its inverters are off-line; the
    // window forgets the project's objects when the session says so.
    m_session->Projects().CloseProject([this](bool closed) {
        if (closed)
            UpdateMainActions();
    });
}
