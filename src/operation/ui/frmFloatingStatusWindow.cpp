#include "operation/ui/frmFloatingStatusWindow.h"

#include "common/CommonUtils.h"
#include "common/MLConst.h"
#include "common/ui/TranslateForm.h"
#include "inverter/Inverter.h"
#include "operation/ui/frInvControlBarPanel.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMoveEvent>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// Height of the panel that holds the bar.
constexpr int MainPanelHeight = 127;
// A docked bar takes at most this share of its main window's height.
constexpr int DockedHeightDivisor = 3;

// Fits a docked bar to its main window whenever the window's size changes:
// the bar's own height (nothing to scroll), but at most a share of the
// window's height, so that a small window shrinks the bar with it (the bar
// then scrolls) and keeps the views. A height the user gives the bar by its
// splitter stays until the window's size changes.
class TDockedHeightKeeper : public QObject {
public:
    TDockedHeightKeeper(QDockWidget* dock, QMainWindow* window, QWidget* body, QScrollArea* scroll)
        : QObject(dock), m_dock(dock), m_window(window), m_body(body), m_scroll(scroll) {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* e) override {
        // After the window has laid itself out at its new size.
        if (watched == m_window && e->type() == QEvent::Resize && !m_queued) {
            m_queued = true;
            QMetaObject::invokeMethod(this, [this] { fit(); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void fit() {
        m_queued = false;
        const Qt::DockWidgetArea area = m_window->dockWidgetArea(m_dock);
        if (m_dock->isFloating() || !m_dock->isVisible() ||
            (area != Qt::TopDockWidgetArea && area != Qt::BottomDockWidgetArea))
            return;
        // The bar's own height: its body and what the dock adds around it
        // (title, a horizontal scroll bar).
        const int frame = m_dock->height() - m_scroll->viewport()->height();
        const int own = m_body->sizeHint().expandedTo(m_body->minimumSizeHint()).height() + frame;
        const int wanted = std::min(own, m_window->height() / DockedHeightDivisor);
        if (m_dock->height() != wanted)
            m_window->resizeDocks({m_dock}, {wanted}, Qt::Vertical);
    }

    QDockWidget* m_dock;
    QMainWindow* m_window;
    QWidget* m_body;
    QScrollArea* m_scroll;
    bool m_queued = false;
};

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
    scroll->setFocusPolicy(Qt::NoFocus); // Tab goes from the bar's last button on, not into its frame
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
    if (auto* window = qobject_cast<QMainWindow*>(parent))
        new TDockedHeightKeeper(this, window, body, scroll);
    TranslateStartupForm(this);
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
