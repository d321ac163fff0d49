#include "operation/ui/frmFloatingStatusWindow.h"

#include "common/CommonUtils.h"
#include "common/MLConst.h"
#include "common/ui/TranslateForm.h"
#include "inverter/Inverter.h"
#include "operation/ui/frInvControlBarPanel.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMoveEvent>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Height of the panel that holds the bar.
constexpr int MainPanelHeight = 127;
} // namespace

TfrmFloatingStatusWindow::TfrmFloatingStatusWindow(QWidget* parent) : QDockWidget(parent) {
    setObjectName(QStringLiteral("frmFloatingStatusWindow"));
    setWindowTitle(GetMLText(MLControlBarCaption));
    setAllowedAreas(Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea);
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(2, 2, 2, 2);
    auto* fixRow = new QHBoxLayout();
    m_fix = new QToolButton(body);
    m_fix->setObjectName(QStringLiteral("btFixToInverter"));
    m_fix->setCheckable(true);
    m_fix->setAutoRaise(true);
    m_fix->setIcon(style()->standardIcon(QStyle::SP_DialogYesButton));
    m_fix->setToolTip(NormalizeLineBreaks(GetMLText(mlHntFixToInverter)));
    m_fixLabel = new QLabel(QStringLiteral("Stay connected to same inverter"), body);
    m_fixLabel->setObjectName(QStringLiteral("lbFixToInverter"));
    fixRow->addWidget(m_fix);
    fixRow->addWidget(m_fixLabel);
    fixRow->addStretch();
    layout->addLayout(fixRow);
    auto* mainPanel = new QWidget(body);
    mainPanel->setObjectName(QStringLiteral("pnMainPanel"));
    auto* panelLayout = new QVBoxLayout(mainPanel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    m_panel = new TfrInvControlBarPanel(mainPanel);
    panelLayout->addWidget(m_panel);
    mainPanel->setFixedHeight(MainPanelHeight);
    layout->addWidget(mainPanel);
    layout->addStretch();
    // A narrow main window scrolls the bar instead of growing to its width.
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(body);
    setWidget(scroll);
    // Made floating by the user, the window takes the bar's own size:
    // nothing to scroll. A place restored at start-up keeps its size.
    connect(this, &QDockWidget::topLevelChanged, this, [this, body, scroll](bool floating) {
        if (!floating || !isVisible() || !parentWidget() || !parentWidget()->isVisible())
            return;
        const QSize frame = size() - scroll->viewport()->size();
        resize(body->sizeHint().expandedTo(body->minimumSizeHint()) + frame);
    });
    TranslateForm(this);
    m_panel->SetInverter(nullptr);
    connect(m_fix, &QToolButton::clicked, this, &TfrmFloatingStatusWindow::btFixToInverterClick);
    connect(this, &QDockWidget::dockLocationChanged, this, [this](Qt::DockWidgetArea area) {
        if (area == Qt::TopDockWidgetArea || area == Qt::BottomDockWidgetArea)
            LastDockArea = area;
    });
}

TfrmFloatingStatusWindow::~TfrmFloatingStatusWindow() = default;

void TfrmFloatingStatusWindow::BindTo(TInverter* inverter) {
    m_panel->SetInverter(inverter);
    setWindowTitle(inverter ? GetMLText(MLControlBarCaption) + QStringLiteral(" - ") +
                                  inverter->GetCaption()
                            : GetMLText(MLControlBarCaption));
}

void TfrmFloatingStatusWindow::SelectionChanged(TInverter* inverter) {
    if (FixedToInverter() && m_panel->Inverter())
        return;
    if (inverter != m_panel->Inverter())
        BindTo(inverter);
}

TInverter* TfrmFloatingStatusWindow::BoundInverter() const { return m_panel->Inverter(); }
bool TfrmFloatingStatusWindow::FixedToInverter() const { return m_fix->isChecked(); }

void TfrmFloatingStatusWindow::SetFixedToInverter(bool fixed) {
    m_fix->setChecked(fixed);
    btFixToInverterClick();
}

void TfrmFloatingStatusWindow::btFixToInverterClick() {
    // Released: the bar follows the selection again.
    if (!m_fix->isChecked() && SelectedInverter)
        SelectionChanged(SelectedInverter());
}

void TfrmFloatingStatusWindow::moveEvent(QMoveEvent* e) {
    QDockWidget::moveEvent(e);
    if (isFloating() && isVisible())
        FloatingPos = pos();
}

void TfrmFloatingStatusWindow::closeEvent(QCloseEvent* e) {
    const TInverter* inv = m_panel->Inverter();
    if (isVisible() && inv && inv->OnLineModeValue() != eolmOffLine) {
        e->ignore();
        return;
    }
    QDockWidget::closeEvent(e);
}
