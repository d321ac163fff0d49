#pragma once

// The "Copy Parameters" window: before parameter rows dragged from a view of
// one inverter are pasted onto another inverter, it names both inverters
// (bold) and lists the rows with the values that will be copied; the user
// copies with OK or cancels. The program's prompt (TProjectPrompt) asks the
// question with Exec.

#include <QDialog>
#include <QStringList>

#include <memory>

namespace Ui {
class frmMsgConfirmCopyPaste;
}

class TfrmMsgConfirmCopyPaste : public QDialog {
    Q_OBJECT
public:
    explicit TfrmMsgConfirmCopyPaste(QWidget* parent = nullptr);
    ~TfrmMsgConfirmCopyPaste() override;

    // The message becomes the label's text; the details follow what the
    // memo holds, after a blank line when it holds anything.
    void PrepareInfoMessage(const QString& message, const QStringList& details);
    void ClearDetails();
    QString MessageText() const;
    QString DetailsText() const;

    // Shows the question modally; true when confirmed with OK.
    static bool Exec(const QString& message, const QStringList& details, QWidget* parent);

    // Closing the window empties the memo.
    void done(int result) override;

private:
    std::unique_ptr<Ui::frmMsgConfirmCopyPaste> ui;
};
