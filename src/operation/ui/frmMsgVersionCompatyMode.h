#pragma once

// The compatibility notice: the project's and the connected drive's label
// and version side by side, with what the connected version does not support
// in the memo. OK (1) goes on, Cancel (2) cancels the operation.

#include "operation/OperationDialogs.h"

#include <QDialog>

#include <memory>

namespace Ui {
class frmMsgVersionCompatyMode;
}

class TfrmMsgVersionCompatyMode : public QDialog {
    Q_OBJECT
public:
    explicit TfrmMsgVersionCompatyMode(QWidget* parent = nullptr);
    ~TfrmMsgVersionCompatyMode() override;

    void Fill(const TCompatibilityInfo& info);
    QString LinesText() const;
    QString DetailsText() const;

private:
    std::unique_ptr<Ui::frmMsgVersionCompatyMode> ui;
};
