#pragma once

// The Direct-mode choice: the drive's values differ from the project's. Read
// (6) takes the drive's values, Write (8) writes the project's, Cancel (2)
// goes back to the mode before. The memo lists the differing parameters; it
// is hidden until "Details..." is pressed.

#include <QDialog>
#include <QStringList>

#include <memory>

namespace Ui {
class frmMsgConfirmDirectMode;
}

class TfrmMsgConfirmDirectMode : public QDialog {
    Q_OBJECT
public:
    explicit TfrmMsgConfirmDirectMode(QWidget* parent = nullptr);
    ~TfrmMsgConfirmDirectMode() override;

    void SetMessage(const QString& text);
    void FillDetails(const QStringList& idents);
    QString MessageText() const;
    QString DetailsText() const;
    bool DetailsShown() const;
    void btDetailsClick();

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    std::unique_ptr<Ui::frmMsgConfirmDirectMode> ui;
};
