#pragma once

// The read confirmation: reading all actual settings overwrites the edited
// user settings of the inverter. OK (1) reads, Cancel (2) does not.

#include <QDialog>

#include <memory>

namespace Ui {
class frmMsgConfirmRead;
}

class TfrmMsgConfirmRead : public QDialog {
    Q_OBJECT
public:
    explicit TfrmMsgConfirmRead(QWidget* parent = nullptr);
    ~TfrmMsgConfirmRead() override;

    void SetMessage(const QString& text);
    QString MessageText() const;

protected:
    void hideEvent(QHideEvent* e) override;

private:
    std::unique_ptr<Ui::frmMsgConfirmRead> ui;
};
