#pragma once

// The window that shows the trouble report: the problems found while loading
// files, one line each, in a read-only memo with an OK button. The main window
// makes it when a report is first shown, keeps it, and shows it modally when
// the report holds an error.

#include <QDialog>

#include <memory>

namespace Ui {
class frmTroubleReport;
}
class TTroubleReport;

class TfrmTroubleReport : public QDialog {
    Q_OBJECT
public:
    // Shows `report` (the program's report unless a test gives its own).
    // Creation clears the report's show request.
    explicit TfrmTroubleReport(TTroubleReport& report, QWidget* parent = nullptr);
    ~TfrmTroubleReport() override;

    TTroubleReport& Report() { return m_report; }

    // The report's operations, for callers that hold the window.
    void Clear();
    void AddLine(const QString& text);
    void AddError(const QString& text);
    void RequestShow();

    // The memo's text: the report's lines.
    QString MemoText() const;

    void btOKClick();

protected:
    // Showing fills the memo, clears the show request, gives the memo the
    // user-interface font and centres the window on its owner.
    void showEvent(QShowEvent* e) override;

private:
    void FillMemo();

    std::unique_ptr<Ui::frmTroubleReport> ui;
    TTroubleReport& m_report;
};
