#pragma once

// The small "Write User setting" window that tells the user that a parameter
// cannot be written now (the drive runs). It is shown without waiting; the
// main window creates it once and its prompt shows the services'
// parameter-not-writeable notice here.

#include <QDialog>

#include <memory>

namespace Ui {
class frmMsgParamNotwriteAble;
}

class TfrmMsgParamNotwriteAble : public QDialog {
    Q_OBJECT
public:
    explicit TfrmMsgParamNotwriteAble(QWidget* parent = nullptr);
    ~TfrmMsgParamNotwriteAble() override;

    // Shows the text and the window (not modal), centred on its owner.
    void ShowMessage(const QString& text);
    QString MessageText() const;
    void btOKClick() { close(); }

private:
    std::unique_ptr<Ui::frmMsgParamNotwriteAble> ui;
};
