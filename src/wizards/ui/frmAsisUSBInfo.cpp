/*
 * Shows the text lines that the USB info client delivers in a read-only window that stays on top.
 * Start and Stop go to the client, and its LineAdded signal brings lines back through a pending
 * list. A single-shot timer limits how often the text box is edited during a fast stream. Showing
 * the window binds the active inverter, and closing it shows the remaining lines and releases the
 * inverter.
 */
#include "wizards/ui/frmAsisUSBInfo.h"

#include "common/MLConst.h"
#include "common/ui/TranslateForm.h"
#include "inverter/Inverter.h"
#include "operation/ui/MyFormBoundToInvInfoPanel.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

TfrmAsisUSBInfo::TfrmAsisUSBInfo(TContext context, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), m_context(std::move(context)),
      m_usb(m_context.Inverters) {
    setObjectName(QStringLiteral("frmAsisUSBInfo"));
    setWindowTitle(QStringLiteral("frmAsisUSBInfo"));
    auto* outer = new QVBoxLayout(this);
    pnActInv = new QWidget(this);
    pnActInv->setObjectName(QStringLiteral("pnActInv"));
    outer->addWidget(pnActInv);
    auto* buttons = new QHBoxLayout;
    btDumpStart = new QPushButton(GetMLText(mlUSBInfoStart), this);
    btDumpStart->setObjectName(QStringLiteral("btDumpStart"));
    btDumpStop = new QPushButton(GetMLText(mlUSBInfoStop), this);
    btDumpStop->setObjectName(QStringLiteral("btDumpStop"));
    buttons->addWidget(btDumpStart);
    buttons->addWidget(btDumpStop);
    buttons->addStretch();
    outer->addLayout(buttons);
    memBulk = new QPlainTextEdit(this);
    memBulk->setObjectName(QStringLiteral("memBulk"));
    memBulk->setReadOnly(true);
    memBulk->setLineWrapMode(QPlainTextEdit::NoWrap);
    memBulk->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    outer->addWidget(memBulk, 1);
    resize(736, 526);
    m_showTimer.setSingleShot(true);
    m_showTimer.setInterval(ShowIntervalMs);
    connect(&m_showTimer, &QTimer::timeout, this, [this] {
        // Lines that came meanwhile are shown now, and the next one waits
        // again; after a quiet interval the next line is shown at once.
        if (!m_pendingLines.isEmpty()) {
            ShowPendingLines();
            m_showTimer.start();
        }
    });
    // The caption is read at the click, so the client receives the wording that is on the button
    // at that moment.
    connect(btDumpStart, &QPushButton::clicked, this, [this] { m_usb.Start(btDumpStart->text()); });
    connect(btDumpStop, &QPushButton::clicked, this, [this] {
        m_usb.Stop(btDumpStop->text());
        // Lines still held back appear at once instead of waiting for the timer.
        ShowPendingLines();
    });
    connect(&m_usb, &TAsisUSBInfo::Cleared, this, [this] {
        // Pending lines go too; otherwise the timer would put old lines into the emptied box.
        m_pendingLines.clear();
        memBulk->clear();
    });
    connect(&m_usb, &TAsisUSBInfo::LineAdded, this, &TfrmAsisUSBInfo::AddLine);
    TranslateStartupForm(this);
}

TfrmAsisUSBInfo::~TfrmAsisUSBInfo() {
    // Done in the body, while the text box and the pending list that the client's signal handlers
    // use still exist.
    m_usb.Release();
}

// The binding is missing if the window was never shown, hence the test.
void TfrmAsisUSBInfo::Release() {
    m_usb.Release();
    if (m_binding)
        m_binding->BindInverter(nullptr);
}

// The first line after a quiet interval is shown at once and starts the timer. If five more arrive
// before it expires, they wait and are then added together.
void TfrmAsisUSBInfo::AddLine(const QString& line) {
    m_pendingLines << line;
    if (m_showTimer.isActive())
        return;
    ShowPendingLines();
    m_showTimer.start();
}

void TfrmAsisUSBInfo::ShowPendingLines() {
    if (m_pendingLines.isEmpty())
        return;
    // One edit for all of them; each line stays a line of its own.
    memBulk->appendPlainText(m_pendingLines.join(QLatin1Char('\n')));
    m_pendingLines.clear();
}

void TfrmAsisUSBInfo::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example on restoring a minimised window.
    // Ignoring them keeps the present binding even if another inverter has become active.
    if (event->spontaneous())
        return;
    if (!m_binding)
        m_binding = std::make_unique<TMyFormBoundToInvInfoPanel>(*pnActInv, m_context.InProject);
    TInverter* inv = m_context.ActiveInverter ? m_context.ActiveInverter() : nullptr;
    // Another class keeps the last binding.
    if (inv && TAsisUSBInfo::ServesClass(inv->InvClass()) && m_binding->BindInverter(inv))
        m_usb.Bind(inv);
}

// Closing normally just hides a widget, and its destructor may run much later, so the inverter is
// released here.
void TfrmAsisUSBInfo::closeEvent(QCloseEvent* event) {
    ShowPendingLines();
    Release();
    QWidget::closeEvent(event);
}
