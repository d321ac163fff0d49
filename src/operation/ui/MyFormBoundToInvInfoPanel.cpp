#include "operation/ui/MyFormBoundToInvInfoPanel.h"

#include "operation/AltClientCaption.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QWidget>

TMyFormBoundToInvInfoPanel::TMyFormBoundToInvInfoPanel(QWidget& panel, TInProject inProject)
    : m_panel(panel), m_inProject(std::move(inProject)) {
    m_panel.setAutoFillBackground(true);
    QPalette palette = m_panel.palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    m_panel.setPalette(palette);
    m_label = new QLabel(QStringLiteral("<none>"), &m_panel);
    m_label->setObjectName(QStringLiteral("lbBoundInv"));
    if (!m_panel.layout()) {
        // The strip is at least 25 pixels high and as wide as the label
        // 10 pixels in: a window laying the strip out keeps the whole caption
        // in sight instead of clipping it or squeezing the strip away.
        auto* row = new QHBoxLayout(&m_panel);
        row->setContentsMargins(10, 5, 10, 3);
        row->addWidget(m_label);
        row->addStretch(1);
        m_panel.setMinimumHeight(25);
    } else {
        m_label->move(10, 5);
    }
    QPalette labelPalette = m_label->palette();
    labelPalette.setColor(QPalette::WindowText, Qt::blue);
    m_label->setPalette(labelPalette);
    m_label->adjustSize();
    // Made on the window's first show: a child added to a shown widget stays
    // hidden until it is shown itself.
    m_label->show();
}

TMyFormBoundToInvInfoPanel::~TMyFormBoundToInvInfoPanel() = default;

bool TMyFormBoundToInvInfoPanel::BindInverter(TInverter* inverter) {
    const bool ok = inverter && m_inProject && m_inProject(inverter);
    m_inverter = ok ? inverter : nullptr;
    if (m_label) {
        m_label->setText(ok ? BoundInverterCaption(*inverter) : QStringLiteral("[???]"));
        m_label->adjustSize();
    }
    return ok;
}
