#include "shell/ui/WizardWindows.h"

#include "common/Common.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "opcserver/ui/frmWizardPreview.h"
#include "project/WizardOPCInterface.h"
#include "shell/ExtWizardMenuEntry.h"
#include "shell/WizardBridge.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QWidget>

TWizardWindows::TWizardWindows(TWizardBridge& bridge, QWidget& mainWindow)
    : m_bridge(bridge), m_main(mainWindow) {
    // The main window is locked while the wizard runs; the event loop goes on
    // (the wizard's calls are served from it).
    connect(&bridge, &TWizardBridge::wizardStarted, this, [this] { m_main.setEnabled(false); });
    connect(&bridge, &TWizardBridge::wizardEnded, this, [this] {
        m_main.setEnabled(true);
        m_main.raise();
        m_main.activateWindow();
    });
    connect(&bridge, &TWizardBridge::resultMade, this,
            [this](TWizardOPCInterface* wizard) { Preview().SetTemplate(wizard->ResultTemplate()); });
    // A preview never made shows no template.
    connect(&bridge, &TWizardBridge::resultGoing, this, [this](TWizardOPCInterface* wizard) {
        if (m_preview)
            m_preview->TemplateGoing(wizard->ResultTemplate());
    });
    connect(&bridge, &TWizardBridge::previewRequested, this, [this](TWizardOPCInterface* wizard) {
        Preview().ShowForWizard(*wizard);
        BringPreviewToFront();
    });
    // While a wizard runs and shows its result, coming back to the program
    // brings the preview before the wizard's window.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && m_bridge.WizardRunning() && m_preview && m_preview->isVisible())
            BringPreviewToFront();
    });
}

TfrmWizardPreview& TWizardWindows::Preview() {
    if (!m_preview) {
        m_preview = std::make_unique<TfrmWizardPreview>(m_bridge.Services());
        m_preview->setObjectName(QStringLiteral("frmWizardPreview"));
    }
    return *m_preview;
}

void TWizardWindows::BringPreviewToFront() {
    if (m_main.isMinimized())
        m_main.showNormal();
    Preview().raise();
    Preview().activateWindow();
}

TWizardWindows::~TWizardWindows() = default;

namespace {

// The program of that file name directly inside `folder` (the name found
// ignoring case); empty when there is none. A name that is no plain file
// name (a folder part, "." or "..") finds nothing.
QString ProgramInFolder(const QString& folder, const QString& fileName) {
    if (fileName.isEmpty() || fileName == QLatin1String(".") || fileName == QLatin1String("..") ||
        fileName.contains(u'/') || fileName.contains(u'\\'))
        return {};
    const QString path = FindFileIgnoringCase(folder, fileName);
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile() || QDir(info.absolutePath()) != QDir(folder))
        return {};
    return path;
}

// The entry's own program path when it names a file inside `folder` (after
// resolving links and ".."); empty otherwise.
QString ProgramUnderFolder(const QString& folder, const QString& programPath) {
    if (folder.trimmed().isEmpty() || programPath.isEmpty())
        return {};
    const QString root = QFileInfo(folder).canonicalFilePath();
    const QFileInfo program(QString(programPath).replace(u'\\', u'/'));
    if (root.isEmpty() || !program.isAbsolute() || !program.isFile())
        return {};
    const QString canonical = program.canonicalFilePath();
    return canonical.startsWith(root + u'/') ? canonical : QString();
}

} // namespace

bool TWizardWindows::StartFromMenu(const TExtWizardMenuEntry& entry, const QString& programFolder,
                                   const QString& developerFolder) {
    TMainServices& services = m_bridge.Services();
    services.ShowStatusMsg(FormatMLText(mlStartingExtWiz, {entry.Caption}), 1, 0);
    QString path = ProgramInFolder(programFolder + QStringLiteral("Wizards"), entry.FileName);
    if (path.isEmpty())
        path = ProgramUnderFolder(developerFolder, entry.ProgramPath);
    if (path.isEmpty() || !m_bridge.RunExternalWizard(path)) {
        services.ShowStatusMsg(QStringLiteral("External wizard not found"), 1, 4);
        return false;
    }
    return true;
}
