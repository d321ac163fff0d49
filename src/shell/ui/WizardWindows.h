#pragma once

// The windows' side of the wizard bridge: the one wizard result preview of
// the program, and the main window locked while a wizard program runs
// (enabled and brought to the front when it ends). The preview of a running
// wizard is brought to the front when shown and when the user comes back to
// the program (a minimised program is restored). Made by the main window;
// the preview is made when first needed (a wizard's result or a caller
// asking for it).

#include <QObject>
#include <QString>

#include <memory>

class QWidget;
class TfrmWizardPreview;
class TWizardBridge;
struct TExtWizardMenuEntry;

class TWizardWindows : public QObject {
    Q_OBJECT
public:
    TWizardWindows(TWizardBridge& bridge, QWidget& mainWindow);
    ~TWizardWindows() override;

    // The preview window (modal use by the program's own wizards, non-modal
    // for external wizards).
    TfrmWizardPreview& Preview();

    // A Wizards menu entry: says "Started external wizard <program file>",
    // then starts "<program folder>Wizards/<program file>" (found ignoring
    // case) when it is there. Otherwise, when `developerFolder` names a
    // folder, the entry's own program path is started when it is a file
    // inside that folder. Never through a shell, never any other program.
    // When nothing was started: "External wizard not found" (logged, error
    // box) and false.
    bool StartFromMenu(const TExtWizardMenuEntry& entry, const QString& programFolder,
                       const QString& developerFolder = QString());

    void BringPreviewToFront();

private:
    TWizardBridge& m_bridge;
    QWidget& m_main;
    std::unique_ptr<TfrmWizardPreview> m_preview;
};
