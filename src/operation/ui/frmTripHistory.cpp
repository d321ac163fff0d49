/*
 * Shows the rows of a TTripHistory as a two-level tree and turns button clicks into calls on that
 * history or on the active inverter's control bar. The history's signals bring changes back:
 * rowsChanged rebuilds the whole tree, blinkChanged only swaps icons, and statusTextChanged sets
 * the label. A timer here steps the blink through the history, not through the tree. One QAction
 * gates both Read and Stop/Reset. The history is held by a QPointer, so the code that runs after
 * construction tests it before use.
 */
#include "operation/ui/frmTripHistory.h"

#include "common/ui/TranslateForm.h"

#include "ui_frmTripHistory.h"

#include "common/MainServices.h"
#include "inverter/Inverter.h"
#include "operation/InvControlBar.h"
#include "operation/Operation.h"
#include "operation/TripHistory.h"

#include <QAction>
#include <QFontDatabase>
#include <QHeaderView>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QTreeWidgetItem>

TfrmTripHistory::TfrmTripHistory(TTripHistory& history, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), ui(std::make_unique<Ui::frmTripHistory>()),
      m_history(&history) {
    ui->setupUi(this);
    ui->btPrintTrips->hide(); // until the main window gives its print command
    connect(ui->btPrintTrips, &QPushButton::clicked, this, &TfrmTripHistory::btPrintTripsClick);

    m_readAction = new QAction(ui->btReadNew->text(), this);
    m_readAction->setObjectName(QStringLiteral("acTripReadNew"));
    m_readAction->setEnabled(false);
    // Set by hand because the action was disabled before its changed signal is connected below.
    ui->btReadNew->setEnabled(false);
    connect(m_readAction, &QAction::changed, this, [this] {
        ui->btReadNew->setEnabled(m_readAction->isEnabled());
        // The action's state is also one of the conditions for Stop/Reset, so that button is
        // worked out again here.
        UpdateStopReset();
    });
    connect(m_readAction, &QAction::triggered, this, &TfrmTripHistory::btReadNewClick);
    // The click goes through the action, so the button and any other trigger of the action reach
    // btReadNewClick by one path.
    connect(ui->btReadNew, &QPushButton::clicked, m_readAction, &QAction::trigger);
    connect(ui->btTripStopReset, &QPushButton::clicked, this, &TfrmTripHistory::btTripStopResetClick);
    connect(ui->btClear, &QPushButton::clicked, this, &TfrmTripHistory::btClearClick);
    connect(ui->btSaveAs, &QPushButton::clicked, this, &TfrmTripHistory::btSaveAsClick);
    connect(ui->btClose, &QPushButton::clicked, this, &TfrmTripHistory::btCloseClick);
    ui->btTripStopReset->setEnabled(false);

    m_blinkTimer = new QTimer(this);
    m_blinkTimer->setObjectName(QStringLiteral("tmBlinkTimer"));
    m_blinkTimer->setInterval(TTripHistory::BlinkIntervalMs);
    connect(m_blinkTimer, &QTimer::timeout, this, &TfrmTripHistory::BlinkTick);
    m_blinkTimer->start();

    // Stop/Reset follows the active inverter's control bar.
    connect(&history.Operation(), &TOperationContext::ActiveInverterChanged, this,
            &TfrmTripHistory::UpdateStopReset);
    connect(&history, &TTripHistory::rowsChanged, this, &TfrmTripHistory::RebuildTree);
    connect(&history, &TTripHistory::blinkChanged, this, &TfrmTripHistory::RefreshImages);
    connect(&history, &TTripHistory::statusTextChanged, this, [this](const QString& text) {
        ui->lbStatus->setText(text);
        // Draws the text at once, so it appears even when the running call does not return to the
        // event loop for a while.
        ui->lbStatus->repaint();
    });
    // The signals report only later changes, so the present status and rows are fetched once here.
    ui->lbStatus->setText(history.StatusText());
    RebuildTree();
    TranslateStartupForm(this);
}

// Defined here because the unique_ptr can delete the form only where its type is complete.
TfrmTripHistory::~TfrmTripHistory() = default;

QTreeWidget* TfrmTripHistory::Tree() const { return ui->StringTree; }
QLabel* TfrmTripHistory::StatusLabel() const { return ui->lbStatus; }

QPushButton* TfrmTripHistory::Button(const char* name) const {
    return findChild<QPushButton*>(QLatin1String(name));
}

// Sets the header only when the form has the number of columns the history supplies captions for;
// otherwise it reports the mismatch and leaves the header as it is.
void TfrmTripHistory::SetCaptions() {
    if (ui->StringTree->columnCount() != TTripHistory::ColumnCount) {
        if (m_history)
            m_history->Operation().Services().ShowStatusMsg(
                QStringLiteral("Header count not defined"), 0, 2);
        return;
    }
    ui->StringTree->setHeaderLabels(TTripHistory::ColumnCaptions());
}

void TfrmTripHistory::showEvent(QShowEvent* event) {
    if (!m_shownOnce) {
        m_shownOnce = true;
        const QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        ui->StringTree->setFont(font);
        ui->StringTree->header()->setFont(font);
        ui->pnCaption->setFont(font);
        SetCaptions();
    }
    ui->btTripStopReset->setEnabled(false);
    QWidget::showEvent(event);
}

void TfrmTripHistory::ShowWindow() {
    // show() alone would leave a minimized window minimized.
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
}

void TfrmTripHistory::btReadNewClick() {
    if (!m_history)
        return;
    m_history->ReadNew(m_history->Operation().ActiveInverter());
}

void TfrmTripHistory::btTripStopResetClick() {
    if (!m_history)
        return;
    TOperationContext& operation = m_history->Operation();
    if (TInvControlBar* bar = operation.ControlBar(operation.ActiveInverter()))
        bar->btStopClick(ui->btTripStopReset);
}

void TfrmTripHistory::btClearClick() {
    if (m_history)
        m_history->Clear();
}

void TfrmTripHistory::btSaveAsClick() {
    if (m_history)
        m_history->SaveAs();
}

void TfrmTripHistory::btCloseClick() {
    // Cleared through the history rather than on the label, so that the stored text is not shown
    // again at the next opening.
    if (m_history)
        m_history->SetStatusText(QString());
    close();
}

void TfrmTripHistory::UpdateStopReset() {
    TInvControlBar* bar =
        m_history ? m_history->Operation().ControlBar(m_history->Operation().ActiveInverter())
                  : nullptr;
    // The connection moves only when the bar changes. Connecting on each call would pile up
    // connections to the same bar, and one Changed would then run this method several times. A
    // destroyed bar has already become null in m_bar and needs no disconnect.
    if (bar != m_bar) {
        if (m_bar)
            disconnect(m_bar, nullptr, this, nullptr);
        m_bar = bar;
        if (bar)
            connect(bar, &TInvControlBar::Changed, this, &TfrmTripHistory::UpdateStopReset);
    }
    ui->btTripStopReset->setEnabled(m_readAction->isEnabled() && bar && bar->LampTrip);
}

void TfrmTripHistory::BlinkTick() {
    if (m_history)
        m_history->BlinkTick();
}

// Draws the icon in code: TripImage gives a red disc with a white exclamation mark, and any other
// number gives the pale disc with a red rim.
QIcon TfrmTripHistory::TripIcon(int image) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    if (image == TripImage) {
        painter.setBrush(QColor(0xD0, 0x20, 0x20));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(1, 1, 14, 14);
        painter.setPen(Qt::white);
        painter.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("!"));
    } else {
        painter.setBrush(QColor(0xFF, 0xE0, 0x60));
        painter.setPen(QColor(0xD0, 0x20, 0x20));
        painter.drawEllipse(1, 1, 14, 14);
    }
    return QIcon(pixmap);
}

void TfrmTripHistory::SetPrintCommand(std::function<void()> print) {
    m_print = std::move(print);
    ui->btPrintTrips->setVisible(bool(m_print));
}

void TfrmTripHistory::btPrintTripsClick() {
    if (m_print)
        m_print();
}

RPrintTripTable TfrmTripHistory::PrintTable() const {
    RPrintTripTable table;
    const QTreeWidget* tree = ui->StringTree;
    // Starts at 1 because column 0 carries the inverter's text, which goes into a row of its own
    // below.
    for (int c = 1; c < tree->columnCount(); ++c) {
        table.Captions << tree->headerItem()->text(c);
        table.Widths << tree->columnWidth(c);
    }
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* top = tree->topLevelItem(i);
        // An inverter row has a title and no cells, a trip row has cells only. Two inverters with
        // 3 and 1 trips give 6 rows, each inverter directly before its trips.
        table.Rows.append({true, top->text(0), {}});
        for (int j = 0; j < top->childCount(); ++j) {
            RPrintTripRow row;
            for (int c = 1; c < tree->columnCount(); ++c)
                row.Cells << top->child(j)->text(c);
            table.Rows.append(row);
        }
    }
    return table;
}

void TfrmTripHistory::RebuildTree() {
    QTreeWidget* tree = ui->StringTree;
    // Deletes the items, so no item pointer may be kept across a rebuild. When the history is gone
    // the tree stays empty.
    tree->clear();
    if (!m_history)
        return;
    for (const TTripInverterRows& rows : m_history->Rows()) {
        auto* top = new QTreeWidgetItem(tree);
        QFont bold = top->font(0);
        bold.setBold(true);
        top->setFont(0, bold);
        top->setText(0, TTripHistory::InverterRowText(rows.Row));
        // Spanning works only for an item that is already in a tree, which the constructor call
        // above ensures.
        top->setFirstColumnSpanned(true);
        for (const RTripVisualIssues& trip : rows.Trips) {
            auto* item = new QTreeWidgetItem(top);
            for (int c = 0; c < TTripHistory::ColumnCount; ++c)
                item->setText(c, TTripHistory::CellText(trip, c));
        }
        top->setExpanded(true);
    }
    // The new items carry no icon yet, so this must follow the loop.
    RefreshImages();
    tree->scrollToTop();
}

void TfrmTripHistory::RefreshImages() {
    if (!m_history)
        return;
    // Made on the first call and then shared, so a blink step draws no new pixmaps.
    static const QIcon tripIcon = TripIcon(TripImage);
    static const QIcon blinkIcon = TripIcon(BlinkImage);
    QTreeWidget* tree = ui->StringTree;
    const std::vector<TTripInverterRows>& rows = m_history->Rows();
    // Items and rows are paired by position. The smaller count keeps both indexes in range if the
    // rows have changed and the tree has not been rebuilt yet.
    const int count = std::min(tree->topLevelItemCount(), int(rows.size()));
    for (int i = 0; i < count; ++i) {
        QTreeWidgetItem* top = tree->topLevelItem(i);
        const auto& trips = rows[size_t(i)].Trips;
        const int n = std::min(top->childCount(), int(trips.size()));
        for (int j = 0; j < n; ++j) {
            // Only a trip marked Blink alternates: 24 while the phase is off, 23 while it is on.
            // An unmarked trip stays at 23.
            const int image = trips[size_t(j)].Blink && !m_history->BlinkPhase() ? BlinkImage : TripImage;
            QTreeWidgetItem* item = top->child(j);
            // A fresh item has no data and reads as 0, which matches neither image, so it gets its
            // icon on the first pass. Later passes touch only the items whose image changes.
            if (item->data(1, ImageRole).toInt() == image)
                continue;
            item->setData(1, ImageRole, image);
            item->setIcon(1, image == TripImage ? tripIcon : blinkIcon);
        }
    }
}
