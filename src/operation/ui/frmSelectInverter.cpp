/*
 * Runs the dialog that lists inverter definition files and detected drives and turns the focused
 * row into an inverter. TInverterDetection owns the rows, progress and probe options; the dialog
 * repaints from it when its Changed signal arrives and writes the check boxes back to it. Showing
 * the window resets its state and posts an event, and the list is filled only when that event is
 * handled. From then on the tree's current item is the selection: a row that was not detected also
 * needs a type from the chooser panel, which moves into that row's cell. Closing by any result
 * passes through done(), which stops the timer and the detection.
 */
#include "operation/ui/frmSelectInverter.h"

#include "ui_frmSelectInverter.h"

#include "comm/PrivInv.h"
#include "comm/Scanables.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/PrivateMessages.h"
#include "common/QvError.h"
#include "common/ui/QvLed.h"
#include "drivemodel/InvClasses.h"
#include "inverter/Inverter.h"
#include "operation/Operation.h"
#include "operation/SMngr.h"
#include "common/ui/TranslateForm.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QShowEvent>
#include <QVBoxLayout>

#include <array>

namespace {

// The stored value is 1 when all models are listed and 0, also the default, when the "current
// classes" box is ticked. Reader and writer must both keep this inverted sense.
constexpr TOptionKey SettingShowAllModels = TOptionKey::AddCurrentClassesOnly;
constexpr int PictureWidth = 64;
constexpr int PictureHeight = 80;
// Blink rhythm of the type chooser's frame.
constexpr int BlinkNormalMs = 180;
// Both limits are tested with ">" after a whole TickInterval is added, so a phase lasts until the
// first tick beyond its limit. Ticks of 50 ms, for example, would give 200 ms normal and 100 ms
// red.
constexpr int BlinkRedMs = 50;

// The model picture of a class: a plate with the class name.
const QPixmap& ClassPicture(int invClass) {
    // One slot per class plus slot 0, which stands in for every number out of range. The array is
    // static, so the returned reference stays valid between calls.
    static std::array<QPixmap, InvClassCount + 1> pictures;
    // Keeps the index inside the array: -1 or InvClassCount + 1 becomes 0 and gets the "?" plate,
    // while InvClassCount itself is still valid.
    const int i = invClass >= 0 && invClass <= InvClassCount ? invClass : 0;
    QPixmap& p = pictures[size_t(i)];
    // A null pixmap means this plate was not drawn yet; later calls for the same class skip the
    // painting.
    if (p.isNull()) {
        p = QPixmap(PictureWidth, PictureHeight);
        p.fill(Qt::transparent);
        QPainter painter(&p);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(0xE4, 0xE8, 0xEE));
        painter.setPen(QColor(0x60, 0x68, 0x78));
        // The half-pixel offset centres the one-pixel pen on a pixel row, so the antialiased
        // outline stays sharp. The plate runs from 4.5 to 59.5 across and to 75.5 down.
        painter.drawRoundedRect(QRectF(4.5, 4.5, PictureWidth - 9, PictureHeight - 9), 5, 5);
        painter.setBrush(QColor(0x30, 0x38, 0x48));
        painter.drawRect(QRectF(14.5, 14.5, PictureWidth - 29, 16));
        QFont f = painter.font();
        f.setPixelSize(10);
        f.setBold(true);
        painter.setFont(f);
        painter.setPen(Qt::black);
        // The text box is 52 by 38 pixels and starts at y = 36, below the dark bar that ends at
        // 30.5. Wrapping anywhere lets a long name without spaces break too.
        painter.drawText(QRect(6, 36, PictureWidth - 12, PictureHeight - 42),
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextWrapAnywhere,
                         i ? InvClassName(i) : QStringLiteral("?"));
    }
    return p;
}

// Builds the cell text from top to bottom: connection if known, bold name, then the detected label
// with its variation or else the class name. The label shows rich text, so each value from outside
// is escaped before tags are added.
QString RowHtml(const TSourceInvData& entry, const RInvListRowData& row) {
    QStringList lines;
    if (!row.ConnectionText.isEmpty())
        lines << row.ConnectionText.toHtmlEscaped();
    QString name = QStringLiteral("<b>") + entry.BaseName().toHtmlEscaped() + QStringLiteral("</b>");
    // A failed check only marks the row in red here; the row is still listed.
    if (!entry.CheckPassed)
        name += QStringLiteral("&nbsp;&nbsp;&nbsp;<span style=\"color:#d00000\">CRC failed</span>");
    lines << name;
    if (row.Detected()) {
        lines << (GetMLText(mlDetectedInv) + QLatin1Char(' ') + row.DetectedLabel).toHtmlEscaped();
        if (!row.VariationText.isEmpty())
            lines << row.VariationText.toHtmlEscaped();
    } else {
        lines << InvClassName(entry.Class).toHtmlEscaped();
    }
    return lines.join(QStringLiteral("<br>"));
}

} // namespace

// The detection is kept by reference and must outlive the dialog. Its signals are connected with
// the dialog as context, so they are disconnected when the dialog is destroyed.
TfrmSelectInverter::TfrmSelectInverter(TInverterDetection& detection, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::frmSelectInverter>()), m_detection(detection) {
    ui->setupUi(this);
    TranslateStartupForm(this);
    setFixedSize(848, 577);
    QTreeWidget* tree = ui->DrawTree;
    tree->setColumnCount(2);
    tree->setHeaderHidden(true);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree->setIconSize(QSize(PictureWidth, PictureHeight));
    tree->header()->setStretchLastSection(true);
    tree->setColumnWidth(0, PictureWidth + 8);

    m_tx = new TQvLed(ui->pnLamps);
    m_tx->SetCaption(QStringLiteral("Tx"));
    m_tx->SetLedType(ltGREEN);
    m_rx = new TQvLed(ui->pnLamps);
    m_rx->SetCaption(QStringLiteral("Rx"));
    m_rx->SetLedType(ltRED);
    m_tx->setObjectName(QStringLiteral("plTx"));
    m_rx->setObjectName(QStringLiteral("plRx"));
    for (TQvLed* lamp : {m_tx, m_rx}) {
        lamp->setFixedSize(70, TQvLed::DefaultHeight);
        ui->layLamps->addWidget(lamp);
    }
    ui->layLamps->addStretch();

    auto* privSerLabel = new QLabel(QStringLiteral("Serial priv sel:"), ui->pnPriv);
    privSerLabel->setObjectName(QStringLiteral("lbPrivSer"));
    auto* privSer = new QComboBox(ui->pnPriv);
    // showEvent looks up this combo and cbPrivUsb by object name to fill them, so the names must
    // match there.
    privSer->setObjectName(QStringLiteral("cbPrivSer"));
    auto* privUsbLabel = new QLabel(QStringLiteral("Usb priv sel:"), ui->pnPriv);
    privUsbLabel->setObjectName(QStringLiteral("lbPrivUsb"));
    auto* privUsb = new QComboBox(ui->pnPriv);
    privUsb->setObjectName(QStringLiteral("cbPrivUsb"));
    ui->layPriv->addWidget(privSerLabel, 0, 0);
    ui->layPriv->addWidget(privSer, 0, 1);
    ui->layPriv->addWidget(privUsbLabel, 1, 0);
    ui->layPriv->addWidget(privUsb, 1, 1);
    ui->pnPriv->hide();

    // The places to detect on are the detection's.
    ui->cbADetectOnUSB->setChecked(m_detection.DetectOnUsb);
    ui->cbADetectOnSerial->setChecked(m_detection.DetectOnSerial);
    // Connected after the boxes got their first state. When showEvent sets them again from the
    // detection, a toggle merely writes the same value back.
    connect(ui->cbADetectOnUSB, &QCheckBox::toggled, this, [this](bool on) { m_detection.DetectOnUsb = on; });
    connect(ui->cbADetectOnSerial, &QCheckBox::toggled, this,
            [this](bool on) { m_detection.DetectOnSerial = on; });
    // The developer's simulated drives for the probes.
    connect(privSer, &QComboBox::currentIndexChanged, this, [this, privSer](int index) {
        // Index 0 is the blank entry that showEvent puts first, and -1 means an empty combo; both
        // clear the choice.
        m_detection.ChosenSerialDrive = index > 0 ? privSer->currentText() : QString();
    });
    connect(privUsb, &QComboBox::currentIndexChanged, this, [this, privUsb](int index) {
        m_detection.ChosenUsbDrive = index > 0 ? privUsb->currentText() : QString();
    });

    // The list is refreshed first so that FocusedRow() speaks of the new rows. The end of a run is
    // seen as ProgressShown falling from true to false, so m_progressWasShown may be updated only
    // after that test.
    connect(&m_detection, &TInverterDetection::Changed, this, [this] {
        RefreshList();
        // At the end of a run the first row found gets the focus.
        if (m_progressWasShown && !m_detection.ProgressShown && FocusedRow() < 0 && isVisible())
            FocusRow(m_detection.FirstVisibleRow());
        m_progressWasShown = m_detection.ProgressShown;
        RefreshProgress();
        ActionListUpdate();
    });
    // A hidden dialog ignores the signal, so a late one cannot set a result for a window that is
    // already closed.
    connect(&m_detection, &TInverterDetection::CloseWithOk, this, [this] {
        if (isVisible())
            accept();
    });
    // The lamps light when the probes sent or received.
    connect(&m_detection, &TInverterDetection::Traffic, this, [this](bool sent, bool received) {
        if (sent)
            m_tx->Blink();
        if (received)
            m_rx->Blink();
    });

    connect(tree, &QTreeWidget::currentItemChanged, this, [this] { RowChanged(); });
    connect(tree, &QTreeWidget::itemDoubleClicked, this, [this] { acOKExecute(); });
    connect(ui->btOK, &QPushButton::clicked, this, [this] { acOKExecute(); });
    connect(ui->btCancel, &QPushButton::clicked, this, [this] {
        m_detection.Services().DebugTrace(QStringLiteral("Pressed button btCloseWindow"));
        // Stops the run and drops the focus before the dialog is rejected.
        btCancelDetectionClick();
        reject();
    });
    connect(ui->btAutodetect, &QPushButton::clicked, this, [this] { StartDetection(false); });
    connect(ui->btAutodetectAndAddAll, &QPushButton::clicked, this, [this] { StartDetection(true); });
    connect(ui->btCancelDetection, &QPushButton::clicked, this, [this] { btCancelDetectionClick(); });
    // Uses clicked, not toggled: showEvent sets this box from code, and that must not save the
    // setting or stop a detection.
    connect(ui->cbShowCurrentInvClasses, &QCheckBox::clicked, this,
            [this] { cbShowCurrentInvClassesClick(); });
    // activated fires only for a choice by the user, so filling the combo in RowChanged does not
    // come through here. ChooseLabel, which sets the index from code, ends the blinking itself.
    connect(ui->cbIdentLabels, &QComboBox::activated, this, [this] { EndBlink(); });
    auto remote = [this] { ui->pnRemoteInvAccessData->setEnabled(ui->rbRemote->isChecked()); };
    connect(ui->rbLocal, &QRadioButton::toggled, this, remote);
    connect(ui->rbRemote, &QRadioButton::toggled, this, remote);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // An exception must not escape into Qt's event loop, so it ends here as a status message.
        try {
            TimerTick();
        } catch (const EQvError& e) {
            m_detection.Services().ShowStatusMsg(e.message(), 1);
        }
    });
}

TfrmSelectInverter::~TfrmSelectInverter() = default;

// Opens the dialog on the rows the detection already holds. The flag has to be set before open(),
// because showEvent reads it and clears it for the next opening.
void TfrmSelectInverter::OpenOnListed() {
    m_keepList = true;
    open();
}

void TfrmSelectInverter::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Spontaneous events come from the window system, for instance when a minimised window is
    // restored. Running the rest for them would empty the list under the user.
    if (e->spontaneous())
        return;
    if (m_firstShow) {
        m_firstShow = false;
        // The caption and button text are saved before a conversion can replace them, so that a
        // later opening for adding can restore them.
        m_addCaption = windowTitle();
        m_addButton = ui->btOK->text();
        // Detection on a remote station is not offered: the local computer only.
        ui->rbLocal->setChecked(true);
        ui->rbLocal->setEnabled(false);
        ui->rbRemote->setEnabled(false);
        ui->pnRemoteInvAccessData->setEnabled(false);
    }
    if (m_detection.DeveloperMode()) {
        ui->pnPriv->show();
        const TSMngr* procedures = m_detection.Procedures();
        const QString dumps = PrivInvDumpFolder(procedures ? procedures->Operation().Settings() : nullptr);
        for (bool usb : {false, true}) {
            auto* combo = findChild<QComboBox*>(usb ? QStringLiteral("cbPrivUsb") : QStringLiteral("cbPrivSer"));
            // Filled once, on the first showing in developer mode; later showings keep the choice
            // made.
            if (combo && combo->count() == 0)
                combo->addItems(QStringList{QString()} + ListPrivInvDumps(usb, dumps));
        }
    }
    // Both requests, keeping the list and converting, hold for one opening: they are copied and
    // cleared here.
    const bool keepList = m_keepList;
    m_keepList = false;
    m_conversion = ConversionRequest;
    ConversionRequest = false;
    ui->pnOptions->setVisible(!m_conversion);
    if (m_conversion) {
        setWindowTitle(ConversionCaption);
        // The same dialog converts: its button says so.
        ui->btOK->setText(QStringLiteral("Convert"));
    } else {
        setWindowTitle(m_addCaption);
        ui->btOK->setText(m_addButton);
    }
    if (!keepList) {
        // A conversion skips PrepareShow: it stops running estADetect procedures, hides the
        // progress and frees the temporary inverters itself.
        if (m_conversion) {
            if (TSMngr* manager = m_detection.Procedures())
                manager->StopAndFreeType(estADetect);
            m_detection.ProgressShown = false;
            m_detection.FreeTemporaryInverters();
        } else {
            m_detection.PrepareShow();
        }
        const TSMngr* procedures = m_detection.Procedures();
        // Without a procedure manager there are no settings to read, and ShowAll becomes false.
        m_detection.ShowAll = procedures && procedures->Operation().SettingInt(SettingShowAllModels, 0) != 0;
    }
    ui->pnBlink_IdentLabel->hide();
    // The buttons stay disabled until AfterShow has the list and ActionListUpdate decides.
    ui->btAutodetect->setEnabled(false);
    ui->btAutodetectAndAddAll->setEnabled(false);
    ui->btOK->setEnabled(false);
    ui->cbShowCurrentInvClasses->setChecked(!m_detection.ShowAll);
    ui->cbADetectOnUSB->setChecked(m_detection.DetectOnUsb);
    ui->cbADetectOnSerial->setChecked(m_detection.DetectOnSerial);
    m_timer.setInterval(TickInterval);
    m_timer.start();
    ui->DrawTree->clear();
    LastAdded = nullptr;
    m_listKept = keepList;
    // Posted, not called, so that showEvent returns before the list is loaded. The event queue
    // takes ownership of the event, which is why it is created with new.
    QCoreApplication::postEvent(this, new QEvent(WM_MYMSG_SELINVSHOWN));
}

// Handles the event posted by showEvent. Errors from listing the files become a status message,
// and the event counts as handled either way.
bool TfrmSelectInverter::event(QEvent* e) {
    if (e->type() == WM_MYMSG_SELINVSHOWN) {
        try {
            AfterShow();
        } catch (const EQvError& error) {
            m_detection.Services().ShowStatusMsg(error.message(), 1);
        }
        return true;
    }
    return QDialog::event(e);
}

// Second half of the opening. A kept list is only drawn again; otherwise the files are listed for
// the regions given by the Regions callback, or for a default choice if none is set.
void TfrmSelectInverter::AfterShow() {
    if (m_listKept)
        RefreshList();
    else
        m_detection.ListDefinitionFiles(Regions ? Regions() : TRegionChoice());
    RefreshProgress();
    ActionListUpdate();
}

void TfrmSelectInverter::closeEvent(QCloseEvent* e) { QDialog::closeEvent(e); }

// accept() and reject() both end here. The timer stops first so that no tick can paint the chooser
// again, and the detection is stopped before the base class hides the window and reports the
// result.
void TfrmSelectInverter::done(int result) {
    m_timer.stop();
    EndBlink();
    TakeChooserBack();
    m_detection.StopForClose();
    QDialog::done(result);
}

// --- The list -----------------------------------------------------------------------------

void TfrmSelectInverter::RefreshList() {
    if (m_refreshing)
        return;
    // While this is set RowChanged returns at once, so the signals sent by clearing and refilling
    // the tree have no effect. The flag also stops a nested refresh.
    m_refreshing = true;
    QTreeWidget* tree = ui->DrawTree;
    const auto& rows = m_detection.Rows();
    // Rebuilt only when the visible rows changed: the focus stays put.
    QList<int> visible;
    for (int i = 0; i < int(rows.size()); ++i)
        if (!rows[size_t(i)].Hidden)
            visible << i;
    // Compares row indices, not texts: if row 1 of four becomes hidden, visible is 0, 2, 3 against
    // 0, 1, 2, 3 shown, and the tree is rebuilt.
    QList<int> shown;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        shown << tree->topLevelItem(i)->data(0, Qt::UserRole).toInt();
    if (visible != shown || tree->topLevelItemCount() == 0) {
        const int focused = FocusedRow();
        // The chooser may be sitting in a cell, and clear() deletes the cells with their children.
        // It has to be moved out first or the form's pointer to it would dangle.
        TakeChooserBack();
        tree->clear();
        for (int r : visible) {
            const RInvListRowData& row = rows[size_t(r)];
            const TSourceInvData& entry = *m_detection.Entries().at(size_t(row.Entry));
            auto* item = new QTreeWidgetItem(tree);
            // Stores the index into Rows(), since hidden rows make it differ from the tree
            // position: with row 1 hidden, row 2 is the second item.
            item->setData(0, Qt::UserRole, r);
            item->setIcon(0, QIcon(ClassPicture(entry.Class)));
            item->setSizeHint(0, QSize(PictureWidth, NodeHeight));
            item->setToolTip(1, entry.Path);
            // The row's text; the focused plain row takes the type chooser
            // below it.
            auto* cell = new QWidget;
            cell->setObjectName(QStringLiteral("pnRow"));
            auto* cellLayout = new QVBoxLayout(cell);
            cellLayout->setContentsMargins(0, 0, 10, 4);
            cellLayout->setSpacing(0);
            auto* text = new QLabel(RowHtml(entry, row), cell);
            text->setObjectName(QStringLiteral("lbRow"));
            text->setTextFormat(Qt::RichText);
            text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            text->setContentsMargins(3, 4, 3, 0);
            text->setWordWrap(true);
            // Clicks pass through the label, so the tree can select the row.
            text->setAttribute(Qt::WA_TransparentForMouseEvents);
            cellLayout->addWidget(text);
            // The stretch keeps the text at the top; RowChanged inserts the chooser between the
            // two, at index 1.
            cellLayout->addStretch();
            tree->setItemWidget(item, 1, cell);
        }
        if (focused >= 0 && visible.contains(focused))
            FocusRow(focused);
    }
    m_refreshing = false;
    // Catches up on a focus change that RowChanged ignored during the rebuild. If row 2 had the
    // focus and is now hidden, FocusedRow() gives -1 and RowChanged runs.
    if (FocusedRow() != m_lastFocusedRow)
        RowChanged();
}

void TfrmSelectInverter::RefreshProgress() {
    const bool shown = m_detection.ProgressShown;
    ui->lbProgressInfo->setVisible(shown);
    ui->pbProgress->setVisible(shown);
    ui->pnLamps->setVisible(shown);
    // A maximum of 0 would turn the bar into a busy indicator, so it is at least 1. The value is
    // capped to match: progress 3 with maximum 0 shows as 1 of 1.
    ui->pbProgress->setMaximum(std::max(1, m_detection.ProgressMax));
    ui->pbProgress->setValue(std::min(m_detection.Progress, ui->pbProgress->maximum()));
    ui->lbProgressInfo->setText(m_detection.ProgressText);
    auto detail = [](const QString& caption, const QString& info) {
        return info.isEmpty() ? caption : caption + QStringLiteral(" (") + info + QLatin1Char(')');
    };
    ui->cbADetectOnUSB->setText(detail(QStringLiteral("Detect on USB ports"), m_detection.UsbDetectInfo));
    ui->cbADetectOnSerial->setText(
        detail(QStringLiteral("Detect on Serial ports"), m_detection.SerialDetectInfo));
}

// Gives an index into Rows(), not a tree position, or -1 when no item is current.
int TfrmSelectInverter::FocusedRow() const {
    const QTreeWidgetItem* item = ui->DrawTree->currentItem();
    return item ? item->data(0, Qt::UserRole).toInt() : -1;
}

// Making the item current triggers RowChanged unless a refresh is under way. A row that is not in
// the tree, -1 included, leaves the focus as it is.
void TfrmSelectInverter::FocusRow(int row) {
    QTreeWidget* tree = ui->DrawTree;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->data(0, Qt::UserRole).toInt() == row) {
            tree->setCurrentItem(tree->topLevelItem(i));
            return;
        }
}

// Compares only the file name, without folder and case, and skips hidden rows. The first match
// wins; -1 means none.
int TfrmSelectInverter::RowOfFile(const QString& fileName) const {
    const auto& rows = m_detection.Rows();
    for (int i = 0; i < int(rows.size()); ++i) {
        const RInvListRowData& row = rows[size_t(i)];
        if (!row.Hidden && QFileInfo(m_detection.Entries().at(size_t(row.Entry))->Path)
                                   .fileName()
                                   .compare(fileName, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Searches by the stored value, not the text. An unknown value returns false and leaves the
// current choice alone.
bool TfrmSelectInverter::ChooseLabel(qint32 value) {
    const int index = ui->cbIdentLabels->findData(value);
    if (index < 0)
        return false;
    ui->cbIdentLabels->setCurrentIndex(index);
    EndBlink();
    return true;
}

// Makes the dialog the chooser's parent again, so that it survives the deletion of the cell it was
// in. Calling it twice does no harm.
void TfrmSelectInverter::TakeChooserBack() {
    QWidget* chooser = ui->pnBlink_IdentLabel;
    if (chooser->parentWidget() == this)
        return;
    chooser->hide();
    chooser->setParent(this);
}

// Adapts the chooser and the row colours to the new focus. It runs from the tree's signal and,
// after a rebuild, from RefreshList.
void TfrmSelectInverter::RowChanged() {
    if (m_refreshing)
        return;
    const int row = FocusedRow();
    m_lastFocusedRow = row;
    ui->cbIdentLabels->clear();
    EndBlink();
    // Only a row that was not detected needs a type from the user; a detected one hides the
    // chooser.
    const bool plain = row >= 0 && !m_detection.Rows().at(size_t(row)).Detected();
    if (plain) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        const QList<TIdentChoice> choices = m_detection.LoadTypeChoices(row);
        QGuiApplication::restoreOverrideCursor();
        for (const TIdentChoice& c : choices)
            ui->cbIdentLabels->addItem(c.Text, c.Value);
        ui->cbIdentLabels->setEnabled(ui->cbIdentLabels->count() > 0);
        // Entry 0 counts as no choice yet: acOKExecute accepts only a higher index.
        ui->cbIdentLabels->setCurrentIndex(0);
    }
    TakeChooserBack();
    if (plain)
        if (QTreeWidgetItem* item = ui->DrawTree->currentItem())
            if (QWidget* cell = ui->DrawTree->itemWidget(item, 1)) {
                // The cast relies on RefreshList giving each cell a QVBoxLayout. Changing the
                // parent hides the panel, so setVisible must come afterwards.
                ui->pnBlink_IdentLabel->setParent(cell);
                static_cast<QBoxLayout*>(cell->layout())->insertWidget(1, ui->pnBlink_IdentLabel);
            }
    ui->pnBlink_IdentLabel->setVisible(plain);
    // The focused row's text in the highlight text colour.
    QTreeWidget* tree = ui->DrawTree;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree->topLevelItem(i);
        QWidget* cell = tree->itemWidget(item, 1);
        auto* text = cell ? cell->findChild<QLabel*>(QStringLiteral("lbRow")) : nullptr;
        if (!text)
            continue;
        // The tree's selection colours do not reach the label in the cell, so the colour is set by
        // hand; an empty style sheet returns the other rows to normal.
        text->setStyleSheet(item == tree->currentItem()
                                ? QStringLiteral("QLabel { color: %1; }")
                                      .arg(palette().color(QPalette::HighlightedText).name())
                                : QString());
    }
    ActionListUpdate();
}

void TfrmSelectInverter::cbShowCurrentInvClassesClick() {
    if (const TSMngr* procedures = m_detection.Procedures())
        procedures->Operation().SetSetting(SettingShowAllModels, ui->cbShowCurrentInvClasses->isChecked() ? 0 : 1);
    // Set before the cancel call below, which stops the run and refreshes the list. It also
    // applies when there is no manager to save the setting through.
    m_detection.ShowAll = !ui->cbShowCurrentInvClasses->isChecked();
    btCancelDetectionClick();
    ui->DrawTree->setFocus();
}

// --- Detection ----------------------------------------------------------------------------

bool TfrmSelectInverter::StartDetection(bool addAll) {
    // USB counts only with the local computer selected; the serial box is passed on as it stands.
    const bool usb = ui->rbLocal->isChecked() && ui->cbADetectOnUSB->isChecked();
    const bool started = m_detection.StartDetection(addAll, usb, ui->cbADetectOnSerial->isChecked());
    ActionListUpdate();
    return started;
}

void TfrmSelectInverter::btCancelDetectionClick() {
    m_detection.Services().DebugTrace(QStringLiteral("Pressed button btCancelDetection"));
    m_detection.StopDetection();
    // Dropping the current item before the refresh keeps RefreshList from restoring the old focus.
    ui->DrawTree->setCurrentItem(nullptr);
    RefreshList();
    RefreshProgress();
    ActionListUpdate();
}

// --- Adding -------------------------------------------------------------------------------

void TfrmSelectInverter::acOKExecute() {
    const int row = FocusedRow();
    if (row < 0)
        return;
    qint32 chosen = -1;
    if (!m_detection.Rows().at(size_t(row)).Detected()) {
        // Without a real choice (index 0, or -1 in an empty combo) the chooser starts to blink and
        // the dialog stays open.
        if (ui->cbIdentLabels->count() == 0 || ui->cbIdentLabels->currentIndex() <= 0) {
            StartBlink();
            return;
        }
        // The value stored with the entry goes on, not its index; for a detected row chosen stays
        // -1.
        chosen = ui->cbIdentLabels->currentData().toInt();
    }
    TInverter* inv = m_conversion ? m_detection.CreateSelectedInverter(row, chosen)
                                  : m_detection.AddSelectedInverter(row, chosen);
    // No inverter was made: the dialog stays open and LastAdded stays unset.
    if (!inv)
        return;
    // Set before accept(), so that whoever reacts to the closing can already read it.
    LastAdded = inv;
    accept();
}

// --- Actions and drawing ------------------------------------------------------------------

void TfrmSelectInverter::ActionListUpdate() {
    const bool running = m_detection.Running();
    // Detection can start only with a visible list, at least one entry and no run in progress.
    const bool detectable = ui->DrawTree->isVisible() && !running && !m_detection.Entries().empty();
    ui->btAutodetect->setEnabled(detectable);
    ui->btAutodetectAndAddAll->setEnabled(detectable);
    ui->btOK->setEnabled(FocusedRow() >= 0);
    // The button outlasts the run as long as detected rows are visible.
    ui->btCancelDetection->setVisible(m_detection.ProgressShown ||
                                      m_detection.VisibleDetectedRows() > 0);
}

// Only sets the counters; TimerTick does the painting, and the first red appears after the normal
// phase.
void TfrmSelectInverter::StartBlink() {
    m_blinkLeftMs = BlinkMs;
    m_blinkPhaseMs = 0;
    m_blinkRed = false;
}

// With no time left TimerTick no longer touches the palette, so the normal one is put back here,
// also after the frame had stayed red.
void TfrmSelectInverter::EndBlink() {
    m_blinkLeftMs = 0;
    m_blinkPhaseMs = 0;
    m_blinkRed = false;
    ui->pnBlink_IdentLabel->setPalette(palette());
}

void TfrmSelectInverter::TimerTick() {
    // The lamps lit by the detection's Traffic go out again.
    m_tx->BlinkTick();
    m_rx->BlinkTick();

    if (m_blinkLeftMs > 0) {
        // When the time reaches zero this block runs to its end once more, painting red; later
        // ticks skip it, so that colour remains.
        m_blinkLeftMs -= TickInterval;
        m_blinkPhaseMs += TickInterval;
        if (!m_blinkRed && m_blinkPhaseMs > BlinkNormalMs) {
            m_blinkRed = true;
            m_blinkPhaseMs = 0;
        } else if (m_blinkRed && m_blinkPhaseMs > BlinkRedMs) {
            m_blinkRed = false;
            m_blinkPhaseMs = 0;
        }
        // Once the time is up the frame stays red until the chooser is used.
        if (m_blinkLeftMs <= 0)
            m_blinkRed = true;
        // Starts from the dialog's own palette on each tick, so a normal phase needs no separate
        // step to remove the red.
        QPalette p = palette();
        if (m_blinkRed)
            p.setColor(QPalette::Window, QColor(0xE0, 0x20, 0x20));
        ui->pnBlink_IdentLabel->setPalette(p);
    }
}
