#pragma once

// The remote-control choice: which of the drive's sources (frequency, run
// command) are handed to the tool. The window shows a TRemoteControlChoice;
// OK is enabled while an enabled box is checked.

#include "operation/OperationDialogs.h"

#include <QDialog>

#include <memory>

namespace Ui {
class frmEnableRemoteControl;
}

class TfrmEnableRemoteControl : public QDialog {
    Q_OBJECT
public:
    explicit TfrmEnableRemoteControl(QWidget* parent = nullptr);
    ~TfrmEnableRemoteControl() override;

    void Bind(TRemoteControlChoice* choice);
    bool OkEnabled() const;
    QString FreqCaption() const;
    QString RunCaption() const;

protected:
    void hideEvent(QHideEvent* e) override;

private:
    void Refresh();

    std::unique_ptr<Ui::frmEnableRemoteControl> ui;
    TRemoteControlChoice* m_choice = nullptr;
};
