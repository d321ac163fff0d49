#include "shell/ui/WizardWindows.h"

#include "common/Common.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "opcserver/ui/frmWizardPreview.h"
#include "project/WizardOPCInterface.h"
#include "shell/ExtWizardMenuEntry.h"
#include "shell/WizardBridge.h"

#include <QFileInfo>
#include <QWidget>

TWizardWindows::TWizardWindows(TWizardBridge& bridge, QWidget& mainWindow)
    : m_bridge(bridge), m_main(mainWindow), m_preview(std::make_unique<TfrmWizardPreview>()) {
    m_preview->setObjectName(QStringLiteral("frmWizardPreview"));
    // The main window is locked while the wizard runs; the event loop goes on
    // (the wizard's calls are served from it).
    connect(&bridge, &TWizardBridge::wizardStarted, this, [this] { m_main.setEnabled(false); });
    connect(&bridge, &TWizardBridge::wizardEnded, this, [this] {
        m_main.setEnabled(true);
        m_main.raise();
        m_main.activateWindow();
    });
    connect(&bridge, &TWizardBridge::resultMade, this,
            [this](TWizardOPCInterface* wizard) { m_preview->SetTemplate(wizard->ResultTemplate()); });
    connect(&bridge, &TWizardBridge::resultGoing, this,
            [this](TWizardOPCInterface* wizard) { m_preview->TemplateGoing(wizard->ResultTemplate()); });
    connect(&bridge, &TWizardBridge::previewRequested, this,
            [this](TWizardOPCInterface* wizard) { m_preview->ShowForWizard(*wizard); });
}

TWizardWindows::~TWizardWindows() = default;

bool TWizardWindows::StartFromMenu(const TExtWizardMenuEntry& entry, const QString& programFolder) {
    TMainServices& services = m_bridge.Services();
    const QString folder = programFolder + QStringLiteral("Wizards");
    const QString path = FindFileIgnoringCase(folder, entry.FileName);
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        services.ShowErrorBox(QStringLiteral("External wizard not found"));
        return false;
    }
    services.ShowStatusMsg(FormatMLText(mlStartingExtWiz, {entry.Caption}), 1, 0);
    return m_bridge.RunExternalWizard(path);
}
