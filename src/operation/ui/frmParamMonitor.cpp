#include "operation/ui/frmParamMonitor.h"

#include "common/ui/TranslateForm.h"

#include "common/Clock.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/Settings.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/InverterNotifier.h"
#include "drivemodel/ParamCollection.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "operation/DrawHistory.h"
#include "operation/MonitorLog.h"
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
#include <QMutexLocker>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QSplitter>
#include <QVBoxLayout>

// The trend pane: shows the drawing thread's latest picture, nothing more.
class TTrendPane : public QWidget {
public:
    explicit TTrendPane(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMinimumWidth(60);
    }
    void SetPicture(const QImage& image) {
        Picture = image;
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

const QString PositionsGroup = QStringLiteral("Positions");
constexpr int RowHeights[] = {30, 60, 100}; // "Small", "Normal", "Large"
// Samples closer than this are dropped anyway.
constexpr qint64 MinSamplingGapMs = 50;

// Identifiers are runs of "-", digits, letters and "_"; anything else separates.
QStringList SplitIdentifiers(const QString& layout) {
    static const QRegularExpression separators(QStringLiteral("[^-0-9A-Z_a-z]+"));
    return layout.split(separators, Qt::SkipEmptyParts);
}

bool LayoutHolds(const QString& layout, const QString& ident) {
    for (const QString& listed : SplitIdentifiers(layout))
        if (listed.compare(ident, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

TInverter* InverterOf(const TInvParam* p) { return p ? dynamic_cast<TInverter*>(p->Inverter) : nullptr; }

} // namespace

TfrmParamMonitor::TfrmParamMonitor(TInverterCollection* inverters, QStringList* defaultLayouts,
                                   TSettings* settings, QWidget* parent, TClock* clock)
    : QDialog(parent), m_inverters(inverters), m_layouts(defaultLayouts), m_settings(settings),
      m_view(std::make_unique<TVisualGroup>(QList<int>{ehiIdentifier, ehiRange2, ehiActualValue},
                                            nullptr, evgMonitor)),
      m_thread(std::make_unique<TDrawHistory>()), m_log(std::make_unique<TMonitorLog>(clock)),
      m_clock(clock ? clock : &TClock::System()) {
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
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
    }
    auto* popup = new QMenu(this);
    popup->setObjectName(QStringLiteral("pmMonitor"));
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
        m_view->SelectAll();
        updateActions();
    });
    connect(m_rate, &QSlider::valueChanged, this, [this](int v) { tbScrollRateChange(v); });
    connect(m_itemHeight, &QComboBox::currentIndexChanged, this, [this](int i) { cbItemHeightChange(i); });
    connect(m_logBrowse, &QPushButton::clicked, this, [this] { btLogBrowseClick(); });
    connect(m_logActive, &QCheckBox::clicked, this, [this] { cbLogActiveClick(); });
    connect(m_logFileName, &QLineEdit::textChanged, this, [this] { updateActions(); });
    connect(m_close, &QPushButton::clicked, this, [this] { close(); });
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] { requestResize(); });
    connect(m_thread.get(), &TDrawHistory::WindowTrendReady, m_pane, &TTrendPane::SetPicture,
            Qt::QueuedConnection);
    connect(m_thread.get(), &TDrawHistory::Redrawn, this, [this] { DoMsgLogLine(); },
            Qt::QueuedConnection);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, popup,
            [this, popup](const QPoint& at) { popup->popup(mapToGlobal(at)); });

    ChooseParams = [this] {
        TfrmSelectParameter dialog(m_inverters, this);
        dialog.Inverter = nullptr;
        dialog.ReadWriteOnly = false;
        return dialog.exec() == QDialog::Accepted ? dialog.Result() : QList<TInvParam*>();
    };

    if (m_inverters)
        for (TInverter* inv : m_inverters->Items())
            InverterAdded(inv);
    tbScrollRateChange(m_rate->value());
    updateActions();
    TranslateStartupForm(this);
}

TfrmParamMonitor::~TfrmParamMonitor() {
    StopDrawHistory();
    for (const TParamOwner* owner : std::as_const(m_watched))
        if (TInverterNotifier* n = owner->Notifier())
            disconnect(n, nullptr, this, nullptr);
    delete m_grid;
    m_grid = nullptr;
}

void TfrmParamMonitor::StopDrawHistory() { TDrawHistory::StopDrawHistory(m_thread); }

void TfrmParamMonitor::InverterAdded(TInverter* inverter) {
    if (!inverter || inverter->Auxiliary)
        return;
    if (m_thread)
        m_thread->AddOnLineMonitorResource(inverter);
    watchInverter(inverter);
}

void TfrmParamMonitor::watchInverter(const TParamOwner* owner) {
    if (!owner || m_watched.contains(owner))
        return;
    TInverterNotifier* notifier = owner->Notifier();
    if (!notifier)
        return;
    m_watched.insert(owner);
    // The grid holds rows of many inverters: each one's new values repaint
    // the rows that changed.
    connect(notifier, &TInverterNotifier::ValuesChanged, this, [this] {
        if (isVisible())
            m_view->RepaintChangedRows();
    });
    // A value read for one of the rows is a sample of its trend.
    connect(notifier, &TInverterNotifier::ValueRead, this, [this](TInvParam* p, bool) {
        if (m_view->FindEntry(p))
            p->AddSample(p->GetAS().Value, 0);
    });
    // The inverter's end removes its rows before its parameters go.
    connect(notifier, &TInverterNotifier::Destroying, this, [this, owner] {
        m_watched.remove(owner);
        m_defaultsDone.remove(dynamic_cast<const TInverter*>(owner));
        for (TInvParam* p : RowParams())
            if (p->Inverter == owner)
                RemoveParam(p);
    }, Qt::DirectConnection);
}

void TfrmParamMonitor::RemoveParam(TInvParam* param) {
    QMutexLocker lock(&MonitorLocks().Monitor);
    if (TVGroupEntry* e = m_view->FindEntry(param))
        m_view->RemoveEntry(e);
}

void TfrmParamMonitor::AddParams(const QList<TInvParam*>& params) {
    {
        QMutexLocker lock(&MonitorLocks().Monitor);
        for (TInvParam* p : params)
            m_view->AddParam(p);
    }
    for (TInvParam* p : params)
        watchInverter(p->Inverter);
    updateActions();
}

QList<TInvParam*> TfrmParamMonitor::RowParams() const {
    QList<TInvParam*> params;
    for (TVGroupEntry* e = m_view->FirstEntry(); e; e = m_view->NextEntry(e))
        if (e->Param)
            params.append(e->Param);
    return params;
}

// --- Showing and closing ------------------------------------------------------------------

void TfrmParamMonitor::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (m_firstShow)
        firstShow();
    m_firstShow = false;
    raise();
    cbItemHeightChange(m_itemHeight->currentIndex());
    tbScrollRateChange(m_rate->value());
    m_samplingPaused = false;
    if (m_thread)
        m_thread->SetPaused(false);
    applyDefaultLayouts();
    requestResize();
    updateActions();
}

void TfrmParamMonitor::firstShow() {
    m_grid = new TParamGrid(*m_view, m_gridHolder);
    m_grid->setObjectName(QStringLiteral("vgMonitor"));
    m_grid->setContextMenuPolicy(Qt::NoContextMenu);
    m_gridHolder->layout()->addWidget(m_grid);
    m_view->Show(true);
    m_grid->show();
    connect(m_view->SelectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { updateActions(); });
    if (m_thread)
        m_thread->SetMonitorTarget(m_view.get());
    m_pane->Clear();
    restorePositions();
}

void TfrmParamMonitor::hideEvent(QHideEvent* e) {
    m_samplingPaused = true;
    QDialog::hideEvent(e);
}

void TfrmParamMonitor::closeEvent(QCloseEvent* e) {
    done(QDialog::Rejected);
    e->accept();
}

void TfrmParamMonitor::done(int result) {
    if (isVisible()) {
        m_samplingPaused = true;
        if (m_thread)
            m_thread->SetPaused(true);
        m_logActive->setChecked(false);
        savePositions();
    }
    QDialog::done(result);
}

void TfrmParamMonitor::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    requestResize();
}

void TfrmParamMonitor::requestResize() {
    if (m_thread)
        m_thread->RequestResize(m_pane->size());
}

void TfrmParamMonitor::restorePositions() {
    if (!m_settings)
        return;
    const QMap<QString, QVariant> stored = m_settings->StoredGroup(PositionsGroup);
    bool ok[5] = {};
    const int w = stored.value(QStringLiteral("MonW")).toInt(&ok[0]);
    const int h = stored.value(QStringLiteral("MonH")).toInt(&ok[1]);
    const int t = stored.value(QStringLiteral("MonT")).toInt(&ok[2]);
    const int l = stored.value(QStringLiteral("MonL")).toInt(&ok[3]);
    const int paneWidth = stored.value(QStringLiteral("MonHistW")).toInt(&ok[4]);
    // A value that cannot be read leaves the design size.
    if (ok[0] && ok[1] && w >= 100 && h >= 100)
        resize(w, h);
    if (ok[2] && ok[3])
        move(l, t);
    if (ok[4] && paneWidth >= 60) {
        const int total = m_splitter->width();
        m_splitter->setSizes({paneWidth, std::max(0, total - paneWidth)});
    }
}

void TfrmParamMonitor::savePositions() {
    if (!m_settings)
        return;
    QMap<QString, QVariant> values;
    values.insert(QStringLiteral("MonW"), width());
    values.insert(QStringLiteral("MonH"), height());
    values.insert(QStringLiteral("MonT"), pos().y());
    values.insert(QStringLiteral("MonL"), pos().x());
    values.insert(QStringLiteral("MonHistW"), m_paneHolder->width());
    m_settings->SetStoredValues(PositionsGroup, values);
}

// --- Default layouts ----------------------------------------------------------------------

void TfrmParamMonitor::applyDefaultLayouts() {
    if (!m_inverters || !m_layouts)
        return;
    for (TInverter* inv : m_inverters->Items()) {
        if (inv->Auxiliary || !inv->TreeNode || m_defaultsDone.contains(inv))
            continue;
        if (inv->OnLineMode() != eolmDirect && inv->OnLineMode() != eolmOnLine)
            continue;
        m_defaultsDone.insert(inv);
        QList<TInvParam*> found;
        for (const QString& ident : SplitIdentifiers(m_layouts->value(int(inv->InvClass()))))
            if (TInvParam* p = inv->Params.FindByIdentifier(ident))
                found.append(p);
        AddParams(found);
    }
}

void TfrmParamMonitor::RebuildDefaultLayouts() {
    if (!m_layouts)
        return;
    QStringList layouts;
    for (int c = 0; c < MonitorLayoutClasses; ++c)
        layouts << QString();
    for (const TInvParam* p : RowParams()) {
        const TInverter* inv = InverterOf(p);
        if (!inv)
            continue;
        const int c = int(inv->InvClass());
        if (c < 0 || c >= MonitorLayoutClasses || LayoutHolds(layouts[c], p->Desc().Ident))
            continue;
        layouts[c] += p->Desc().Ident + QLatin1Char(';');
    }
    *m_layouts = layouts;
}

// --- Commands -----------------------------------------------------------------------------

void TfrmParamMonitor::acAddExecute() {
    if (m_logActive->isChecked())
        return;
    // The dialog runs without the monitor lock: the trends go on meanwhile.
    const QList<TInvParam*> chosen = ChooseParams ? ChooseParams() : QList<TInvParam*>();
    if (!chosen.isEmpty()) {
        AddParams(chosen);
        cbItemHeightChange(m_itemHeight->currentIndex());
    }
    RebuildDefaultLayouts();
}

void TfrmParamMonitor::acDeleteExecute() {
    if (m_logActive->isChecked())
        return;
    {
        QMutexLocker lock(&MonitorLocks().Monitor);
        m_view->RemoveSelected();
    }
    RebuildDefaultLayouts();
    updateActions();
}

void TfrmParamMonitor::tbScrollRateChange(int position) {
    const int p = std::clamp(position, 0, int(TrendRatePeriodsMs.size()) - 1);
    if (m_thread)
        m_thread->SetRedrawPeriod(TrendRatePeriodsMs[p]);
}

void TfrmParamMonitor::cbItemHeightChange(int index) {
    const int i = std::clamp(index, 0, 2);
    if (m_grid)
        m_grid->SetRowHeight(RowHeights[i]);
}

void TfrmParamMonitor::SetShowLineGraphs(bool on) {
    if (m_thread)
        m_thread->SetShowLineGraphs(on);
}

QImage TfrmParamMonitor::PanePicture() const { return m_pane->Picture; }

void TfrmParamMonitor::updateActions() {
    const bool logging = m_logActive->isChecked();
    m_acDelete->setEnabled(!m_view->SelectedEntries().isEmpty() && !logging);
    m_acAdd->setEnabled(!logging);
    m_logActive->setEnabled(!m_logFileName->text().isEmpty() || logging);
    m_logBrowse->setEnabled(!logging);
}

// --- Samples and the log ------------------------------------------------------------------

void TfrmParamMonitor::DoMsgLogLine() {
    if (m_samplingPaused)
        return;
    // Redraws whose notices reached the main thread together (it was busy)
    // give one sampling: samples and log lines stay at least 50 ms apart.
    const qint64 now = m_clock->MonotonicMs();
    if (m_lastLineMs >= 0 && now - m_lastLineMs < MinSamplingGapMs)
        return;
    m_lastLineMs = now;
    const QList<TInvParam*> rows = RowParams();
    for (TInvParam* p : rows) {
        // The range and lock state the thread draws with.
        const RTrendRange range = p->TrendRange();
        {
            QMutexLocker samples(&MonitorLocks().Sample);
            p->SampleBuffers(0).Range = range;
        }
        TInverter* inv = InverterOf(p);
        if (!inv)
            continue;
        TParamCollection* batch = inv->FindReceptOfKind(erkMonitorSample);
        if (!batch)
            batch = inv->NewRecept(erkMonitorSample);
        if (batch && batch->IndexOf(p) < 0)
            p->QueueRead(batch, 0);
    }
    if (m_logActive->isChecked() && !m_log->WriteLine(rows))
        logFailed();
}

void TfrmParamMonitor::cbLogActiveClick() {
    if (m_logActive->isChecked()) {
        m_log->FileName = m_logFileName->text();
        if (!m_log->Activate(RowParams()))
            logFailed();
    }
    updateActions();
}

void TfrmParamMonitor::logFailed() {
    m_logActive->setChecked(false);
    updateActions();
    MainServices().ShowStatusMsg(GetMLText(MLFileWriteFail).replace(QStringLiteral("%s"), m_log->FileName), 1, 4);
}

void TfrmParamMonitor::btLogBrowseClick() {
    const QString folder = m_settings ? m_settings->Option(TOptionKey::MonitorLogFolder).toString() : QString();
    QString chosen = MainServices().AskSaveFileName(
        QString(), folder.isEmpty() ? QString() : folder + QLatin1Char('/'),
        QStringLiteral("csv file (excel compatible) (*.csv)"));
    if (chosen.isEmpty())
        return;
    if (QFileInfo(chosen).suffix().isEmpty())
        chosen += QStringLiteral(".csv");
    if (m_settings)
        m_settings->SetOption(TOptionKey::MonitorLogFolder, QFileInfo(chosen).absolutePath());
    m_logFileName->setText(chosen);
    updateActions();
}
