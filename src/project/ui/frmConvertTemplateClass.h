#pragma once

// The conversion dialog: the report of a template conversion, which the
// user confirms with OK or cancels. The program's prompt (TProjectPrompt)
// asks the conversion's question with Exec.

#include <QDialog>

#include <memory>

namespace Ui {
class frmConvertTemplateClass;
}

class TfrmConvertTemplateClass : public QDialog {
    Q_OBJECT
public:
    explicit TfrmConvertTemplateClass(QWidget* parent = nullptr);
    ~TfrmConvertTemplateClass() override;

    // Fills the memo and the caption.
    void SetReport(const QString& caption, const QStringList& lines);
    QString ReportText() const;

    // Shows the report modally; true when confirmed with OK.
    static bool Exec(const QString& caption, const QStringList& lines, QWidget* parent);

private:
    std::unique_ptr<Ui::frmConvertTemplateClass> ui;
};
