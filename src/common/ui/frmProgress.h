#pragma once

// The program's single progress window. It shows the current layer of the
// progress model (common/ProgressLayers.h): the window appears with the first
// layer, shows the current title and bar, grows to show the operator-panel
// picture during a write through the simulated panel, and closes with the
// outermost layer. For batch scripts it can wait for the user (Next, Cancel
// or Done) and show a step description.

#include <QDialog>

#include <functional>
#include <memory>

namespace Ui {
class frmProgress;
}
class TMainServices;
class TProgressLayers;
class QLabel;
class QProgressBar;

class TfrmProgress : public QDialog {
    Q_OBJECT
public:
    // Script steps at which the buttons continue a script.
    static constexpr int NextWaitStep = 130;
    static constexpr int DoneWaitStep = 140;

    // Shows the progress model of `services`, which must outlive the window;
    // the window takes the model's change notification. The buttons and the
    // step texts report through the same services.
    explicit TfrmProgress(TMainServices& services, QWidget* parent = nullptr);
    ~TfrmProgress() override;

    TProgressLayers& Layers() { return m_layers; }

    // The batch-script holder the buttons continue: its step and the call
    // that queues its next step. Left empty while no script manager exists.
    struct TScriptHooks {
        std::function<int()> Step;
        std::function<void()> QueueStep;
    };
    TScriptHooks Script;

    // Button mode for a script's wait: Next and Cancel, no bar.
    void WaitUserClick();
    // A script's "Done" wait: Next hidden, the other button says "Done".
    void WaitUserClickDone();
    // Shows a script step description in bold and puts it on the status line.
    void DefineStep(const QString& text);
    void btNextClick();
    void btCancelClick();

    qint32 BaseHeight() const { return m_baseHeight; }
    QLabel* TitleLabel() const;
    QProgressBar* Bar() const;
    QWidget* PanelHolder() const;
    // The picture the communication driver draws the panel display into.
    QLabel* PanelPicture() const;

    // Brings the window in line with the model (also run on every change).
    void Sync();

protected:
    void reject() override {} // Escape does not close the progress window

private:
    void NormalMode();
    void ApplyPanel(bool shown);

    std::unique_ptr<Ui::frmProgress> ui;
    TMainServices& m_services;
    TProgressLayers& m_layers;
    qint32 m_baseHeight = 0;
    bool m_buttonMode = false;
};
