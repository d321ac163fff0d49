// TfrmMain: the template commands of the main window: a template file opened
// in the template window for the active inverter, and the project's part in
// templates stored with its inverters.

#include "shell/ui/frmMain.h"
#include "ui_frmMain.h"

#include "project/QVProject.h"
#include "project/Template.h"
#include "project/ui/frmTemplate.h"

#include <QAction>
#include <QMenu>
#include <QDir>

void TfrmMain::InstallTemplateCommands() {
    auto* open = new QAction(QStringLiteral("Open Template..."), this);
    open->setObjectName(QStringLiteral("acOpenTemplate"));
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    QMenu* project = MainMenu(QStringLiteral("mnuProject"));
    project->addSeparator();
    project->addAction(open);
    connect(open, &QAction::triggered, this, &TfrmMain::acOpenTemplateExecute);
    // A template added to or removed from an inverter changes the project.
    QPointer<TfrmMain> self(this);
    TTemplate::ProjectChanged() = [self] {
        if (self && self->m_session->Project)
            self->m_session->Project->SetModified(true, 0);
    };
}

TfrmTemplate* TfrmMain::TemplateWindow() {
    if (!m_templateWindow)
        m_templateWindow = new TfrmTemplate(this);
    return m_templateWindow;
}

void TfrmMain::acOpenTemplateExecute() {
    const QString path = m_services.AskOpenFileName(QStringLiteral("Open Template..."), QDir::homePath(),
                                                    QStringLiteral("Template files (*.ptm)"));
    if (!path.isEmpty())
        OpenTemplateFile(path);
}

bool TfrmMain::OpenTemplateFile(const QString& path) {
    TfrmTemplate* window = TemplateWindow();
    if (!window->OpenTemplateFile(path, ActiveInverter))
        return false;
    window->show();
    window->raise();
    return true;
}
