/*
 * Shows a trouble report that it refers to but does not own; the memo is only a copy of the
 * report's lines. AddLine and AddError write to both. Lines added to the report directly appear
 * when FillMemo next runs, at the latest when the window is shown again.
 */
#include "common/ui/frmTroubleReport.h"

#include "ui_frmTroubleReport.h"

#include "common/TroubleReport.h"
#include "common/ui/LayoutUtils.h"
#include "common/ui/TranslateForm.h"

TfrmTroubleReport::TfrmTroubleReport(TTroubleReport& report, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::frmTroubleReport>()), m_report(report) {
    ui->setupUi(this);
    TranslateStartupForm(this);
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // OK is the window's cancel button: Esc closes the window too.
    connect(ui->btOK, &QPushButton::clicked, this, &TfrmTroubleReport::btOKClick);
    m_report.ShowRequested = false;
}

TfrmTroubleReport::~TfrmTroubleReport() = default;

void TfrmTroubleReport::Clear() {
    m_report.Clear();
    FillMemo();
}

void TfrmTroubleReport::AddLine(const QString& text) {
    m_report.AddLine(text);
    ui->memMem->appendPlainText(text);
}

void TfrmTroubleReport::AddError(const QString& text) {
    m_report.AddError(text);
    ui->memMem->appendPlainText(text);
}

void TfrmTroubleReport::RequestShow() { m_report.RequestShow(); }

QString TfrmTroubleReport::MemoText() const { return ui->memMem->toPlainText(); }

void TfrmTroubleReport::btOKClick() { close(); }

// Replaces the whole memo, so lines that AddLine has already appended do not appear twice.
void TfrmTroubleReport::FillMemo() { ui->memMem->setPlainText(m_report.Texts().join(u'\n')); }

void TfrmTroubleReport::showEvent(QShowEvent* e) {
    // Any showing answers a pending request, whoever caused it.
    m_report.ShowRequested = false;
    FillMemo();
    QFont font = ui->memMem->font();
    SetUIFont(font);
    ui->memMem->setFont(font);
    // Centres anew at each showing; without a parent the position is left alone.
    if (QWidget* owner = parentWidget())
        CenterFormInRect(this, owner->frameGeometry());
    QDialog::showEvent(e);
    raise();
}
