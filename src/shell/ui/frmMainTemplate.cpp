// TfrmMain: the template commands of the main window: a new template, a
// template file or a project opened as a template in the template window for
// the active inverter, and the project's part in templates stored with its
// inverters.

#include "shell/SessionConfig.h"
#include "shell/ui/frmMain.h"
#include "ui_frmMain.h"

#include "common/MLConst.h"
#include "common/Settings.h"
#include "inverter/InverterContext.h"
#include "project/QVProject.h"
#include "project/Template.h"
#include "project/ui/frmTemplate.h"
#include "common/Settings.h"
#include "shell/ui/TemplateNodes.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QTreeView>

namespace {

// What the template window asks of the main window.
class TMainTemplateHost : public QObject, public TTemplateWindowHost {
public:
    explicit TMainTemplateHost(TfrmMain* main) : QObject(main), m_main(main) {}

    TInverter* CurrentInverter() override { return m_main->Session().Projects().ActiveInverter(); }
    TTemplate* ActiveTemplate() override {
        const TTemplateNodes* nodes = TTemplateNodes::Of(*m_main);
        return nodes ? nodes->ActiveTemplate() : nullptr;
    }
    TSettings* Settings() override { return m_main->Session().Settings(); }
    TIdfFolders IdfFolders() override { return m_main->Session().Config().IdfFolders(); }
    TTroubleReport* TroubleReport() override { return &m_main->Session().TroubleReportModel(); }
    const TParamSwitches* ParamSwitches() override { return &m_main->Session().InverterContext().ParamSwitches(); }
    void KeepAttachedTemplate(std::unique_ptr<TTemplate> templ) override {
        if (TQVProject* project = m_main->Session().Project())
            project->AttachTemplate(std::move(templ));
    }
    void FreeTemplate(TTemplate* templ) override {
        if (TQVProject* project = m_main->Session().Project())
            project->FreeTemplate(templ);
    }
    int TreeWidth() override {
        const auto* tree = m_main->findChild<QTreeView*>(QStringLiteral("tvView"));
        return tree && tree->isVisible() ? tree->width() : 0;
    }
    void UpdateActions() override { m_main->UpdateMainActions(); }

private:
    TfrmMain* m_main;
};

} // namespace

void TfrmMain::InstallTemplateCommands() {
    // The templates stored with the inverters in the tree and the view holder.
    TTemplateNodes::Install(*m_session, *this);
    QMenu* project = MainMenu(QStringLiteral("mnuProject"));
    project->addSeparator();
    auto* fresh = new QAction(QStringLiteral("New Template"), this);
    fresh->setObjectName(QStringLiteral("acNewtemplate"));
    fresh->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    project->addAction(fresh);
    connect(fresh, &QAction::triggered, this, &TfrmMain::acNewtemplateExecute);
    auto* open = new QAction(QStringLiteral("Open Template..."), this);
    open->setObjectName(QStringLiteral("acOpenTemplate"));
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    project->addAction(open);
    connect(open, &QAction::triggered, this, &TfrmMain::acOpenTemplateExecute);
    auto* openProject = new QAction(QStringLiteral("Open Project As Template..."), this);
    openProject->setObjectName(QStringLiteral("mnuOpenProjectAsTemplate"));
    project->addAction(openProject);
    connect(openProject, &QAction::triggered, this, &TfrmMain::mnuOpenProjectAsTemplateClick);
}

bool TfrmMain::TemplateShown() const { return m_templateWindow && m_templateWindow->isVisible(); }

TfrmTemplate* TfrmMain::TemplateWindow() {
    if (!m_templateWindow) {
        m_templateWindow = new TfrmTemplate(m_services, this);
        m_templateWindow->SetHost(new TMainTemplateHost(this));
    }
    return m_templateWindow;
}

void TfrmMain::mnuOpenProjectAsTemplateClick() {
    // A project's inverter becomes a template of the active inverter; the
    // dialog shares its folder with the project commands.
    if (!ActiveInverter())
        return;
    TSettings* settings = m_session->Settings();
    const QString folder = settings ? settings->Option(TOptionKey::LastProjectFolder).toString() : QString();
    const QString path = m_services.AskOpenFileName(GetMLText(mlODPrjAsTemplateTitle),
                                                    folder.isEmpty() ? QDir::homePath() : folder,
                                                    GetMLText(mlPrjFileFilter));
    if (path.isEmpty())
        return;
    TemplateWindow()->OpenProjectAsTemplate(path);
    if (settings)
        settings->SetOption(TOptionKey::LastProjectFolder, QFileInfo(path).absolutePath() + QLatin1Char('/'));
}

void TfrmMain::acOpenTemplateExecute() {
    // A template opens for the active inverter only: it is converted to it.
    if (!ActiveInverter())
        return;
    TSettings* settings = m_session->Settings();
    const QString folder = settings ? settings->Option(TOptionKey::LastTemplateFolder).toString() : QString();
    const QString path = m_services.AskOpenFileName(QStringLiteral("Open Template..."),
                                                    folder.isEmpty() ? QDir::homePath() : folder,
                                                    QStringLiteral("Template files (*.ptm)"));
    if (path.isEmpty())
        return;
    if (settings)
        settings->SetOption(TOptionKey::LastTemplateFolder, QFileInfo(path).absolutePath());
    OpenTemplateFile(path);
}

void TfrmMain::acNewtemplateExecute() {
    // An empty template of the window's own, made by its show for the
    // active inverter; whatever it showed before is let go.
    TfrmTemplate* window = TemplateWindow();
    window->setWindowTitle(QStringLiteral("Create new Template"));
    window->SetTemplate(nullptr);
    window->show();
    window->raise();
}

bool TfrmMain::OpenTemplateFile(const QString& path) {
    TfrmTemplate* window = TemplateWindow();
    if (!window->OpenTemplateFile(path, ActiveInverter()))
        return false;
    window->show();
    window->raise();
    return true;
}
