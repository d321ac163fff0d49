#pragma once

// The write confirmation: which parameters will be written, with the options
// for motor data, sequence parameters and the sequence program. The window
// shows a TWriteConfirmation and passes the clicks of its boxes to it.

#include "operation/OperationDialogs.h"

#include <QDialog>

#include <memory>

namespace Ui {
class frmMsgConfirmWriteToInverter;
}

class TfrmMsgConfirmWriteToInverter : public QDialog {
    Q_OBJECT
public:
    explicit TfrmMsgConfirmWriteToInverter(QWidget* parent = nullptr);
    ~TfrmMsgConfirmWriteToInverter() override;

    // Shows the confirmation; the window works on it until it closes.
    void Bind(TWriteConfirmation* confirmation);
    // The controls from the confirmation.
    void Refresh();

    QString MessageText() const;
    QString DetailsText() const;
    bool OkEnabled() const;

protected:
    void done(int result) override;

private:
    std::unique_ptr<Ui::frmMsgConfirmWriteToInverter> ui;
    TWriteConfirmation* m_confirmation = nullptr;
    bool m_fitted = false;
};
