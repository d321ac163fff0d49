/*
 * Shows the lines a TScriptMonitor signals in a read-only text field of a tool window that stays
 * on top. Attach links the two both ways: lines and indentation steps come in through signals,
 * while the window's visibility and the check box go back as the monitor's switches. The
 * indentation is kept here and put before each line as it arrives, so AddLine and Indent must be
 * called in the order of the trace. Detach undoes the link, before each new Attach and on
 * destruction.
 */
#include "shell/ui/frmExpressionMonitor.h"

#include "common/ui/TranslateForm.h"
#include "drivemodel/ScriptMonitor.h"

#include <QCheckBox>
#include <QEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

TfrmExpressionMonitor::TfrmExpressionMonitor(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("frmExpressionMonitor"));
    setWindowTitle(QStringLiteral("IDF expression monitor "));
    resize(392, 398);
    auto* layout = new QVBoxLayout(this);
    m_memo = new QPlainTextEdit(this);
    m_memo->setObjectName(QStringLiteral("memMemo"));
    m_memo->setReadOnly(true);
    m_memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(11);
    m_memo->setFont(font);
    // Mouse events of a text edit arrive at its viewport, so a filter on m_memo itself would miss
    // the double click.
    m_memo->viewport()->installEventFilter(this);
    layout->addWidget(m_memo, 1);
    m_label = new QLabel(QStringLiteral("Double-Click to clear contents"), this);
    m_label->setObjectName(QStringLiteral("Label1"));
    layout->addWidget(m_label);
    m_logAssigns = new QCheckBox(QStringLiteral("Log ASSIGNS and FUNCTIONS"), this);
    m_logAssigns->setObjectName(QStringLiteral("cbLogAssignsAndFunction"));
    m_logAssigns->setChecked(true);
    layout->addWidget(m_logAssigns);
    TranslateStartupForm(this);
}

TfrmExpressionMonitor::~TfrmExpressionMonitor() { Detach(); }

void TfrmExpressionMonitor::AddLine(const QString& text) { m_memo->appendPlainText(m_indent + text); }

void TfrmExpressionMonitor::Indent(bool back) {
    if (!back)
        m_indent += QStringLiteral("  ");
    else
        m_indent.chop(std::min<qsizetype>(2, m_indent.size()));
}

bool TfrmExpressionMonitor::LogAssignsAndFunctions() const { return m_logAssigns->isChecked(); }

void TfrmExpressionMonitor::Attach(TScriptMonitor& monitor) {
    Detach();
    m_monitor = &monitor;
    connect(&monitor, &TScriptMonitor::LineAdded, this, &TfrmExpressionMonitor::AddLine);
    connect(&monitor, &TScriptMonitor::Indented, this, &TfrmExpressionMonitor::Indent);
    connect(m_logAssigns, &QCheckBox::toggled, &monitor, &TScriptMonitor::SetLogAssignsAndFunctions);
    // The toggled signal reports later changes only, so the check box's present state is handed
    // over once here, and the visibility likewise.
    monitor.SetLogAssignsAndFunctions(LogAssignsAndFunctions());
    monitor.SetShown(isVisible());
    m_attached = true;
}

void TfrmExpressionMonitor::Detach() {
    if (!m_attached)
        return;
    // The QPointer is null when the monitor was destroyed first; Qt has then dropped the
    // connections and only the fields need resetting.
    if (m_monitor) {
        disconnect(m_monitor, nullptr, this, nullptr);
        disconnect(m_logAssigns, nullptr, m_monitor, nullptr);
        m_monitor->SetShown(false);
        m_monitor->SetLogAssignsAndFunctions(true);
    }
    m_monitor = nullptr;
    m_attached = false;
}

// The scripts trace while the window shows.
void TfrmExpressionMonitor::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_monitor)
        m_monitor->SetShown(isVisible());
}

void TfrmExpressionMonitor::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (m_monitor)
        m_monitor->SetShown(isVisible());
}

bool TfrmExpressionMonitor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_memo->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        m_memo->clear();
        // Ends the event here, so the text edit doesn't also select a word.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
