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
    connect(btDumpStart, &QPushButton::clicked, this, [this] { m_usb.Start(btDumpStart->text()); });
    connect(btDumpStop, &QPushButton::clicked, this, [this] { m_usb.Stop(btDumpStop->text()); });
    connect(&m_usb, &TAsisUSBInfo::Cleared, memBulk, &QPlainTextEdit::clear);
    connect(&m_usb, &TAsisUSBInfo::LineAdded, memBulk, &QPlainTextEdit::appendPlainText);
    TranslateStartupForm(this);
}

TfrmAsisUSBInfo::~TfrmAsisUSBInfo() {
    m_usb.Release();
}

void TfrmAsisUSBInfo::Release() {
    m_usb.Release();
    if (m_binding)
        m_binding->BindInverter(nullptr);
}

void TfrmAsisUSBInfo::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    if (!m_binding)
        m_binding = std::make_unique<TMyFormBoundToInvInfoPanel>(*pnActInv, m_context.InProject);
    TInverter* inv = m_context.ActiveInverter ? m_context.ActiveInverter() : nullptr;
    // Another class keeps the last binding.
    if (inv && TAsisUSBInfo::ServesClass(inv->InvClass()) && m_binding->BindInverter(inv))
        m_usb.Bind(inv);
}

void TfrmAsisUSBInfo::closeEvent(QCloseEvent* event) {
    Release();
    QWidget::closeEvent(event);
}
