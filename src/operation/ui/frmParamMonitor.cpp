/*
 * Shows monitored parameters as a grid beside a trend picture and runs the controls for scroll
 * rate, row height and the csv log. The window owns the widgets, while rows, rate and log state
 * live in TParamMonitor, whose signals bring changes back to the controls. The trend is painted
 * elsewhere: the window tells the TDrawHistory thread the pane's size and gets finished images
 * through a queued signal. The grid widget is made at the first showing, so code that runs earlier
 * has to cope with a null m_grid. Closing goes through done(), which closes the monitor and stores
 * the layout while the window is still visible.
 */
#include "operation/ui/frmParamMonitor.h"

#include "common/ui/TranslateForm.h"

#include "common/MainServices.h"
#include "common/Settings.h"
#include "operation/DrawHistory.h"
#include "operation/ParamMonitor.h"
#include "project/ui/frmSelectParameter.h"
#include "views/VisualGroup.h"
#include "views/ui/ParamGrid.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QSplitter>
#include <QVBoxLayout>

// The trend pane: shows the drawing thread's latest picture, nothing more.
class TTrendPane : public QWidget {
public:
    explicit TTrendPane(QWidget* parent) : QWidget(parent) {
        // Qt does not erase the background for an opaque widget, so paintEvent() has to fill the
        // whole area itself.
        setAttribute(Qt::WA_OpaquePaintEvent);
        // restorePositions() uses the same 60 as the least pane width it accepts.
        setMinimumWidth(60);
    }
    void SetPicture(const QImage& image) {
        Picture = image;
        // update() only schedules a repaint, so when several pictures arrive before it, just the
        // last one is painted.
        update();
    }
    void Clear() {
        Picture = QImage();
        update();
    }
    QImage Picture;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        if (!Picture.isNull())
            painter.drawImage(0, 0, Picture);
    }
};

namespace {

// Indexed by the position in m_itemHeight, so the order has to match the entries of that box:
// "Normal" is index 1 and gives 60.
constexpr int RowHeights[] = {30, 60, 100}; // "Small", "Normal", "Large"

} // namespace

TfrmParamMonitor::TfrmParamMonitor(TParamMonitor& monitor, TSettings* settings, QWidget* parent)
    : QDialog(parent), m_monitor(monitor), m_settings(settings) {
    setObjectName(QStringLiteral("frmParamMonitor"));
    setWindowTitle(QStringLiteral("Monitor"));
    setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);
    resize(847, 569);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setObjectName(QStringLiteral("spSplitter"));
    m_paneHolder = new QWidget(m_splitter);
    m_paneHolder->setObjectName(QStringLiteral("pnIm"));
    m_pane = new TTrendPane(m_paneHolder);
    m_pane->setObjectName(QStringLiteral("imIm"));
    auto* paneLayout = new QVBoxLayout(m_paneHolder);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    paneLayout->addWidget(m_pane);
    m_gridHolder = new QWidget(m_splitter);
    m_gridHolder->setObjectName(QStringLiteral("pnVGroup"));
    auto* gridLayout = new QVBoxLayout(m_gridHolder);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    m_splitter->addWidget(m_paneHolder);
    m_splitter->addWidget(m_gridHolder);
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 1);
    // Until a width is stored: the grid's columns readable beside a trend
    // pane of useful width.
    m_splitter->setSizes({340, 490});

    m_rate = new QSlider(Qt::Horizontal, this);
    m_rate->setObjectName(QStringLiteral("tbScrollRate"));
    // Six positions for the six labels below: 0 belongs to "0", 3 to "10s" and 5 to "10min". A
    // change of the range needs a change of the labels.
    m_rate->setRange(0, 5);
    m_rate->setTickPosition(QSlider::TicksBelow);
    m_rate->setPageStep(1);
    auto* rateLabels = new QHBoxLayout;
    int labelNo = 0;
    for (const char* text : {"0", "250ms", "1s", "10s", "1min", "10min"}) {
        auto* label = new QLabel(QString::fromLatin1(text), this);
        label->setObjectName(QStringLiteral("lbRate%1").arg(labelNo++));
        rateLabels->addWidget(label);
        rateLabels->addStretch();
    }
    m_itemHeight = new QComboBox(this);
    m_itemHeight->setObjectName(QStringLiteral("cbItemHeight"));
    m_itemHeight->addItems({QStringLiteral("Small"), QStringLiteral("Normal"), QStringLiteral("Large")});
    m_itemHeight->setCurrentIndex(1);

    auto* logLabel = new QLabel(QStringLiteral("Log file:"), this);
    logLabel->setObjectName(QStringLiteral("lbLog"));
    m_logFileName = new QLineEdit(this);
    m_logFileName->setObjectName(QStringLiteral("edLogFileName"));
    m_logBrowse = new QPushButton(QStringLiteral("&Browse..."), this);
    m_logBrowse->setObjectName(QStringLiteral("btLogBrowse"));
    m_logActive = new QCheckBox(QStringLiteral("Ac&tive"), this);
    m_logActive->setObjectName(QStringLiteral("cbLogActive"));
    m_close = new QPushButton(QStringLiteral("&Close"), this);
    m_close->setObjectName(QStringLiteral("btClose"));

    m_acAdd = new QAction(QStringLiteral("&Add Parameter"), this);
    m_acAdd->setObjectName(QStringLiteral("acAdd"));
    m_acAdd->setShortcut(Qt::Key_Insert);
    m_acDelete = new QAction(QStringLiteral("&Delete Parameter"), this);
    m_acDelete->setObjectName(QStringLiteral("acDelete"));
    m_acDelete->setShortcut(Qt::Key_Delete);
    m_acSelectAll = new QAction(QStringLiteral("Select all"), this);
    m_acSelectAll->setObjectName(QStringLiteral("acSelectAll"));
    m_acSelectAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    for (QAction* a : {m_acAdd, m_acDelete, m_acSelectAll}) {
        // The shortcuts belong to the window, so they also work while a child widget has the
        // focus.
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
    }
    auto* popup = new QMenu(this);
    popup->setObjectName(QStringLiteral("pmMonitor"));
    // "Select all" is left out of the menu and can be reached by its shortcut only.
    popup->addAction(m_acAdd);
    popup->addAction(m_acDelete);

    auto* controls = new QGridLayout;
    auto* rateBox = new QVBoxLayout;
    rateBox->addWidget(m_rate);
    rateBox->addLayout(rateLabels);
    controls->addLayout(rateBox, 0, 0);
    controls->addWidget(m_itemHeight, 0, 1);
    controls->addWidget(logLabel, 1, 0);
    auto* logRow = new QHBoxLayout;
    logRow->addWidget(m_logFileName, 1);
    logRow->addWidget(m_logBrowse);
    logRow->addWidget(m_logActive);
    controls->addLayout(logRow, 2, 0, 1, 2);
    controls->addWidget(m_close, 2, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_splitter, 1);
    layout->addLayout(controls);

    connect(m_acAdd, &QAction::triggered, this, [this] { acAddExecute(); });
    connect(m_acDelete, &QAction::triggered, this, [this] { acDeleteExecute(); });
    connect(m_acSelectAll, &QAction::triggered, this, [this] {
        m_monitor.Grid()->SelectAll();
        updateActions();
    });
    connect(m_rate, &QSlider::valueChanged, this, [this](int v) { tbScrollRateChange(v); });
    connect(m_itemHeight, &QComboBox::currentIndexChanged, this, [this](int i) { cbItemHeightChange(i); });
    connect(m_logBrowse, &QPushButton::clicked, this, [this] { btLogBrowseClick(); });
    // clicked comes from the user alone, so the setChecked() calls further down do not start or
    // stop the log again.
    connect(m_logActive, &QCheckBox::clicked, this, [this] { cbLogActiveClick(); });
    connect(m_logFileName, &QLineEdit::textChanged, this, [this] { updateActions(); });
    connect(m_close, &QPushButton::clicked, this, [this] { close(); });
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] { requestResize(); });
    // The monitor may have no drawing thread; the pane then stays black. The queued connection
    // makes SetPicture() run in the thread of the pane, as widgets may be touched only there.
    if (TDrawHistory* thread = m_monitor.DrawHistory())
        connect(thread, &TDrawHistory::WindowTrendReady, m_pane, &TTrendPane::SetPicture,
                Qt::QueuedConnection);
    connect(&m_monitor, &TParamMonitor::RowValuesChanged, this, [this] {
        // A hidden window skips the repaint, so value changes cost no drawing while nobody can see
        // them.
        if (isVisible())
            m_monitor.Grid()->RepaintChangedRows();
    });
    connect(&m_monitor, &TParamMonitor::RowsChanged, this, [this] { updateActions(); });
    // The log can also change state without a click here, so the box follows the monitor's signal.
    connect(&m_monitor, &TParamMonitor::LogActiveChanged, this, [this](bool on) {
        m_logActive->setChecked(on);
        updateActions();
    });
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, popup,
            [this, popup](const QPoint& at) { popup->popup(mapToGlobal(at)); });

    // The choice is a replaceable function, which lets acAddExecute() run without this dialog.
    // Cancelling gives an empty list, the same as choosing nothing.
    ChooseParams = [this] {
        TfrmSelectParameter dialog(m_monitor.Inverters(), this);
        dialog.Inverter = nullptr;
        dialog.ReadWriteOnly = false;
        return dialog.exec() == QDialog::Accepted ? dialog.Result() : QList<TInvParam*>();
    };

    m_rate->setValue(m_monitor.RatePosition());
    // setValue() sends no signal when the value stays the same. With a stored position of 0 the
    // slider is already there, so the rate is passed on by a direct call.
    tbScrollRateChange(m_rate->value());
    updateActions();
    // Comes last, when the widgets and actions made in the constructor exist.
    TranslateStartupForm(this);
}

TfrmParamMonitor::~TfrmParamMonitor() {
    // The grid works on the monitor's group and goes before the other child widgets. Deleting it
    // takes it out of its parent, so it is not deleted twice; if the window was never shown the
    // pointer is null and nothing happens.
    delete m_grid;
    m_grid = nullptr;
}

// --- Showing and closing ------------------------------------------------------------------

void TfrmParamMonitor::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (m_firstShow)
        firstShow();
    m_firstShow = false;
    raise();
    // The row height needs the grid, which exists only after firstShow(); a choice made before
    // that had no effect and is applied here.
    cbItemHeightChange(m_itemHeight->currentIndex());
    tbScrollRateChange(m_rate->value());
    m_monitor.Show();
    // The pane may have got its size from the restored layout, so the drawing thread is told
    // again.
    requestResize();
    updateActions();
}

// Builds the grid on the monitor's group, gives the same group to the drawing thread and brings
// back the stored layout. showEvent() calls it once, since a second call would add another grid to
// the layout.
void TfrmParamMonitor::firstShow() {
    m_grid = new TParamGrid(*m_monitor.Grid(), m_gridHolder);
    m_grid->setObjectName(QStringLiteral("vgMonitor"));
    // With this policy Qt leaves the menu request to the parent widgets, so a right click on the
    // grid ends at the dialog's own menu.
    m_grid->setContextMenuPolicy(Qt::NoContextMenu);
    m_gridHolder->layout()->addWidget(m_grid);
    m_monitor.Grid()->Show(true);
    m_grid->show();
    connect(m_monitor.Grid()->SelectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { updateActions(); });
    if (TDrawHistory* thread = m_monitor.DrawHistory())
        thread->SetMonitorTarget(m_monitor.Grid());
    m_pane->Clear();
    restorePositions();
    // The log file of the last session is offered again.
    if (m_settings)
        m_logFileName->setText(m_settings->Option(TOptionKey::MonitorLogFile).toString());
}

void TfrmParamMonitor::hideEvent(QHideEvent* e) {
    // Runs for each hiding, including the one that QDialog::done() causes after the monitor has
    // been closed.
    m_monitor.Hide();
    QDialog::hideEvent(e);
}

void TfrmParamMonitor::closeEvent(QCloseEvent* e) {
    // Takes the window's close button through done() as well, so closing the monitor and storing
    // the layout happen in one place.
    done(QDialog::Rejected);
    e->accept();
}

void TfrmParamMonitor::done(int result) {
    // A second call on a hidden window must not close the monitor again or store the layout once
    // more. The base call comes last because it hides the window, after which this test would
    // fail.
    if (isVisible()) {
        m_monitor.Close();
        savePositions();
    }
    QDialog::done(result);
}

void TfrmParamMonitor::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    requestResize();
}

// Sends the size of the pane, not of the window. Showing, resizing and moving the splitter each
// change it, so all three come here.
void TfrmParamMonitor::requestResize() {
    if (TDrawHistory* thread = m_monitor.DrawHistory())
        thread->RequestResize(m_pane->size());
}

void TfrmParamMonitor::restorePositions() {
    if (!m_settings)
        return;
    const auto stored = [this](TOptionKey key) { return m_settings->StoredOption(key); };
    const auto w = stored(TOptionKey::ParamMonitorWidth);
    const auto h = stored(TOptionKey::ParamMonitorHeight);
    const auto t = stored(TOptionKey::ParamMonitorTop);
    const auto l = stored(TOptionKey::ParamMonitorLeft);
    const auto paneWidth = stored(TOptionKey::ParamMonitorPaneWidth);
    // A value that is missing or cannot be read leaves the design size.
    if (w && h && w->toInt() >= 100 && h->toInt() >= 100)
        resize(w->toInt(), h->toInt());
    // No lower limit here, since a screen to the left of or above the main one has negative
    // coordinates.
    if (t && l)
        move(l->toInt(), t->toInt());
    if (paneWidth && paneWidth->toInt() >= 60) {
        const int total = m_splitter->width();
        // The grid gets what the pane leaves: of 840 a stored 340 leaves 500. If the pane was
        // stored wider than the splitter is now, the rest is held at 0 and not negative.
        m_splitter->setSizes({paneWidth->toInt(), std::max(0, total - paneWidth->toInt())});
    }
}

void TfrmParamMonitor::savePositions() {
    if (!m_settings)
        return;
    m_settings->SetOption(TOptionKey::ParamMonitorWidth, width());
    m_settings->SetOption(TOptionKey::ParamMonitorHeight, height());
    // pos() includes the window frame as move() does, while width() and height() leave it out as
    // resize() does, so a stored layout comes back without drifting.
    m_settings->SetOption(TOptionKey::ParamMonitorTop, pos().y());
    m_settings->SetOption(TOptionKey::ParamMonitorLeft, pos().x());
    m_settings->SetOption(TOptionKey::ParamMonitorPaneWidth, m_paneHolder->width());
    m_settings->SetOption(TOptionKey::MonitorLogFile, m_logFileName->text());
}

// --- Commands -----------------------------------------------------------------------------

void TfrmParamMonitor::acAddExecute() {
    // Tested before the dialog opens, so the user does not choose parameters that could not be
    // added.
    if (!m_monitor.RowsEditable())
        return;
    // The dialog runs without the monitor lock: the trends go on meanwhile.
    const QList<TInvParam*> chosen = ChooseParams ? ChooseParams() : QList<TInvParam*>();
    m_monitor.AddRows(chosen);
    if (!chosen.isEmpty())
        cbItemHeightChange(m_itemHeight->currentIndex());
}

void TfrmParamMonitor::acDeleteExecute() { m_monitor.DeleteSelectedRows(); }

void TfrmParamMonitor::tbScrollRateChange(int position) { m_monitor.SetRatePosition(position); }

void TfrmParamMonitor::cbItemHeightChange(int index) {
    // An empty selection gives index -1, which becomes 0 and so a height of 30.
    const int i = std::clamp(index, 0, 2);
    if (m_grid)
        m_grid->SetRowHeight(RowHeights[i]);
}

QImage TfrmParamMonitor::PanePicture() const { return m_pane->Picture; }

void TfrmParamMonitor::updateActions() {
    const bool logging = m_monitor.LogActive();
    // While the log runs, rows can be neither added nor deleted, so the set of logged parameters
    // stays fixed from this window.
    m_acDelete->setEnabled(!m_monitor.Grid()->SelectedEntries().isEmpty() && !logging);
    m_acAdd->setEnabled(!logging);
    // Starting a log needs a file name, but a running one can still be switched off after the name
    // has been cleared.
    m_logActive->setEnabled(!m_logFileName->text().isEmpty() || logging);
    m_logBrowse->setEnabled(!logging);
}

// --- The log ------------------------------------------------------------------------------

void TfrmParamMonitor::cbLogActiveClick() {
    // The file named now is the one the lines go to until the log goes off.
    if (m_logActive->isChecked() && !m_monitor.LogActive())
        m_monitor.SetLogFileName(m_logFileName->text());
    // The box takes the state that the monitor returns, so when that is off after a click to
    // switch on, the tick goes away again.
    m_logActive->setChecked(m_monitor.SetLogActive(m_logActive->isChecked()));
    updateActions();
}

void TfrmParamMonitor::btLogBrowseClick() {
    const QString folder = m_settings ? m_settings->Option(TOptionKey::MonitorLogFolder).toString() : QString();
    QString chosen = m_monitor.Services().AskSaveFileName(
        QString(), folder.isEmpty() ? QString() : folder + QLatin1Char('/'),
        QStringLiteral("csv file (excel compatible) (*.csv)"));
    // Cancelling leaves the file name and the stored folder unchanged.
    if (chosen.isEmpty())
        return;
    // "run1" becomes "run1.csv", while "run.1" already counts as having a suffix and stays as it
    // is.
    if (QFileInfo(chosen).suffix().isEmpty())
        chosen += QStringLiteral(".csv");
    // The folder is stored at once for the next browsing; the file name itself is stored by
    // savePositions() on closing.
    if (m_settings)
        m_settings->SetOption(TOptionKey::MonitorLogFolder, QFileInfo(chosen).absolutePath());
    m_logFileName->setText(chosen);
    updateActions();
}
