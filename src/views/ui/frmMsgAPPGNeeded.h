#pragma once

// The APPG notice: after a store, action-process parameters were changed that
// take effect only after the drive's APPG command or a power cycle. The
// details memo lists them; it is hidden until "Details..." is pressed.

#include <QDialog>
#include <QStringList>

#include <memory>

namespace Ui {
class frmMsgAPPGNeeded;
}

class TfrmMsgAPPGNeeded : public QDialog {
    Q_OBJECT
public:
    explicit TfrmMsgAPPGNeeded(QWidget* parent = nullptr);
    ~TfrmMsgAPPGNeeded() override;

    // The message and the parameters it concerns.
    void Fill(const QString& text, const QStringList& params);
    QString MessageText() const;
    QString DetailsText() const;
    bool DetailsShown() const;

    void btDetailsClick();
    void btOKClick() { done(1); }

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    std::unique_ptr<Ui::frmMsgAPPGNeeded> ui;
};
