#pragma once

// The store-needed notice: an inverter is to leave on-line operation while
// values written to it are not stored in its EEPROM. The user chooses to stop
// the drive and store (modal result 8), to leave it unstored (1) or to stay
// on-line (2, also Escape). The window has no close button.

#include <QDialog>

#include <memory>

namespace Ui {
class frmMsgOffLineStoreNeeded;
}

class TfrmMsgOffLineStoreNeeded : public QDialog {
    Q_OBJECT
public:
    static constexpr int ResultStopAndStore = 8;
    static constexpr int ResultIgnore = 1;
    static constexpr int ResultCancel = 2;

    explicit TfrmMsgOffLineStoreNeeded(QWidget* parent = nullptr);
    ~TfrmMsgOffLineStoreNeeded() override;

    // The message as the caller fills it (message-table line breaks allowed).
    void SetMessage(const QString& text);
    QString MessageText() const;

    void btStopAndStoreClick() { done(ResultStopAndStore); }
    void btIgnoreClick() { done(ResultIgnore); }
    void btCancelClick() { done(ResultCancel); }

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    std::unique_ptr<Ui::frmMsgOffLineStoreNeeded> ui;
};
