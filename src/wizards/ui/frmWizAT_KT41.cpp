/*
 * Leads the user through the auto-tuning of a motor and shows what was measured. Each showing by
 * the program starts afresh in FormShow, which checks the inverter, gets a procedure from the
 * owner, makes a new template and fills the controls from its rows. From then on the rows are the
 * truth: a control writes to its row through SetRowValue, and code that changes a row brings the
 * control up to date with RowToControls. START copies the rows into a setup for the procedure,
 * whose signals bring back progress and result. Closing runs through reject and done, and waits
 * while the procedure is still stopping the drive.
 */
#include "wizards/ui/frmWizAT_KT41.h"

#include "common/Common.h"
#include "common/ExecFlow.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/ValString.h"
#include "common/ui/TranslateForm.h"
#include "common/ui/UpDownEdit.h"
#include "drivemodel/HeaderID.h"
#include "drivemodel/InvClasses.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/InverterNotifier.h"
#include "inverter/Inverter.h"
#include "project/Template.h"
#include "wizards/WizAT_KT41Steps.h"

#include <QApplication>
#include <QCheckBox>
#include <QShowEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The parameters that get a row in the template. ListCodes names those of them that are chosen
// from a list; the others have a number editor. A code added here also needs its control in Build,
// registered under the same code.
constexpr const char* RowCodes[] = {"A04", "A03", "H03", "H04", "A82", "A20", "F02", "F03", "F04"};
constexpr const char* ListCodes[] = {"F04", "H03", "H04", "A82"};
// Runs in parallel with MeasuredCodes and with the names in Build: index 0 is R1 with H20 and H30,
// index 4 is J with H24 and H34. The three must keep the same length and order.
constexpr const char* StandardCodes[] = {"H20", "H21", "H22", "H23", "H24"};
constexpr const char* MeasuredCodes[] = {"H30", "H31", "H32", "H33", "H34"};

// Hands the widget back, so that it can be created, named and stored in one expression.
template <class T> T* Named(T* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

} // namespace

// The services are kept by reference and must outlive the window. Build comes before TranslateForm
// because the widgets have to exist to be translated.
TfrmWizAT_KT41::TfrmWizAT_KT41(TMainServices& services, TContext context, QWidget* parent)
    : QDialog(parent), m_services(services), m_context(std::move(context)) {
    setObjectName(QStringLiteral("frmWizAT_KT41"));
    setWindowTitle(QStringLiteral("Autotuning Wizard"));
    Build();
    TranslateForm(this);
}

TfrmWizAT_KT41::~TfrmWizAT_KT41() {
    // The procedure stays with its owner; its pending wait goes with the window.
    if (m_steps) {
        m_steps->disconnect(this);
        m_steps->DropTimer();
    }
    if (m_template)
        m_template->Reset();
}

// Creates all three pages at once in one layout; ShowPage later leaves one of them visible. There
// are no rows yet at this time, so a change signal raised while building ends in SetRowValue
// without effect.
void TfrmWizAT_KT41::Build() {
    auto* outer = new QVBoxLayout(this);
    lbCaption = Named(new QLabel(QStringLiteral("Autotuning Wizard KT41"), this), "pnCaption");
    outer->addWidget(lbCaption);

    // Page 1: the method.
    pn1 = Named(new QWidget(this), "pn1");
    auto* l1 = new QVBoxLayout(pn1);
    l1->addWidget(new QLabel(QStringLiteral("Select the autotuning method:"), pn1));
    rbWithoutRotation = Named(new QRadioButton(QStringLiteral("Without rotation (H01)"), pn1), "rbWithoutRotation");
    rbWithRotation = Named(new QRadioButton(QStringLiteral("With rotation (H01)"), pn1), "rbWithRotation");
    l1->addWidget(rbWithoutRotation);
    l1->addWidget(rbWithRotation);
    auto* initial = new QGroupBox(QStringLiteral("Select initial setting"), pn1);
    cbFullReset = Named(new QCheckBox(QStringLiteral("Full reset to default"), initial), "cbFullReset");
    (new QVBoxLayout(initial))->addWidget(cbFullReset);
    l1->addWidget(initial);
    auto* sequence = new QGroupBox(QStringLiteral("Wizard sequence control"), pn1);
    cbSkipSettingPart = Named(new QCheckBox(QStringLiteral("Skip setting part"), sequence), "cbSkipSettingPart");
    (new QVBoxLayout(sequence))->addWidget(cbSkipSettingPart);
    l1->addWidget(sequence);
    l1->addWidget(Named(new QLabel(pn1), "lbDescS1"));
    l1->addStretch();
    outer->addWidget(pn1, 1);

    // Page 2: motor data and rotation data.
    pn2 = Named(new QWidget(this), "pn2");
    auto* l2 = new QVBoxLayout(pn2);
    pcStep2 = Named(new QTabWidget(pn2), "pcStep2");
    auto* motor = Named(new QWidget(pcStep2), "tabMotorData");
    auto* motorForm = new QFormLayout(motor);
    // Creates a number editor and registers it under its parameter code, by which RowToControls
    // and RefreshInfo find it again. The editor's integer goes into the row as it is, without
    // scaling.
    auto edit = [this](QWidget* parent, const char* code, const char* name) {
        auto* e = Named(new TUpDownEdit(parent), name);
        m_edits.insert(QLatin1String(code), e);
        const QString key = QLatin1String(code);
        connect(e, &TUpDownEdit::OnChange, this, [this, key, e] {
            SetRowValue(key, e->GetIntValue());
            if (key == QLatin1String("F02") || key == QLatin1String("F03")) {
                // Acceleration and deceleration go together.
                const QString other = key == QLatin1String("F02") ? QStringLiteral("F03") : QStringLiteral("F02");
                // The row is written first because RowToControls reads it. RowToControls blocks
                // the signals of the other editor, so the change does not bounce back: a new F02
                // sets F03 once and it ends there.
                SetRowValue(other, e->GetIntValue());
                RowToControls(other);
            }
        });
        return e;
    };
    auto list = [this](QWidget* parent, const char* code, const char* name) {
        auto* c = Named(new QComboBox(parent), name);
        m_lists.insert(QLatin1String(code), c);
        const QString key = QLatin1String(code);
        // An index of -1 means that nothing is selected, and the row then keeps its value.
        // Otherwise the raw value stored with the entry is written, not its text.
        connect(c, &QComboBox::currentIndexChanged, this, [this, key, c](int index) {
            if (index >= 0)
                SetRowValue(key, c->itemData(index).toInt());
        });
        return c;
    };
    motorForm->addRow(QStringLiteral("Maximum frequency (A04)"), edit(motor, "A04", "ueA04"));
    motorForm->addRow(QStringLiteral("Base frequency (A03)"), edit(motor, "A03", "ueA03"));
    motorForm->addRow(QStringLiteral("Motor capacity (H03)"), list(motor, "H03", "cbH03"));
    motorForm->addRow(QStringLiteral("Number of motor poles (H04)"), list(motor, "H04", "cbH04"));
    motorForm->addRow(QStringLiteral("Motor voltage (A82)"), list(motor, "A82", "cbA82"));
    auto* speedRow = new QHBoxLayout;
    lbInfoRatedSpeed = Named(new QLabel(QStringLiteral("-"), motor), "lbInfoRatedSpeed");
    speedRow->addWidget(lbInfoRatedSpeed);
    speedRow->addWidget(new QLabel(QStringLiteral("U/min"), motor));
    motorForm->addRow(QStringLiteral("Rated speed"), speedRow);
    pcStep2->addTab(motor, QStringLiteral("Motor data"));
    tabRotationData = Named(new QWidget(pcStep2), "tabRotationData");
    auto* rotationForm = new QFormLayout(tabRotationData);
    rotationForm->addRow(QStringLiteral("Output frequency (A20)"), edit(tabRotationData, "A20", "ueA20"));
    rotationForm->addRow(QStringLiteral("Acceleration time (F02)"), edit(tabRotationData, "F02", "ueF02"));
    rotationForm->addRow(QStringLiteral("Decelation time (F03)"), edit(tabRotationData, "F03", "ueF03"));
    rotationForm->addRow(QStringLiteral("Rotation orientation (F04)"), list(tabRotationData, "F04", "cbF04"));
    // The two %s stay in the text until RefreshInfo fills them. FormShow keeps the unfilled text
    // as the pattern, so a translation has to carry both, in the same order.
    lbS2Info = Named(new QLabel(QStringLiteral("The first run goes at %s Hz, the second at %s Hz."),
                                tabRotationData),
                     "lbS2Info");
    lbS2Info->setWordWrap(true);
    rotationForm->addRow(lbS2Info);
    pcStep2->addTab(tabRotationData, QStringLiteral("Rotation control data"));
    l2->addWidget(pcStep2);
    outer->addWidget(pn2, 1);

    // Page 3: the procedure and its result.
    pn3 = Named(new QWidget(this), "pn3");
    auto* l3 = new QVBoxLayout(pn3);
    btStart = Named(new QPushButton(QStringLiteral("START"), pn3), "btStart");
    l3->addWidget(btStart);
    pbProgress = Named(new QProgressBar(pn3), "pbProgress");
    pbProgress->setRange(0, 100);
    l3->addWidget(pbProgress);
    lbProgressText = Named(new QLabel(pn3), "lbProgressText");
    l3->addWidget(lbProgressText);
    pnResultFail = Named(new QWidget(pn3), "pnResultFail");
    auto* lf = new QVBoxLayout(pnResultFail);
    lf->addWidget(new QLabel(QStringLiteral("The measurenment terminated without success. Please check your system "
                                            "connections, or try with different settings"),
                             pnResultFail));
    lf->addWidget(new QLabel(QStringLiteral("In certain systems, like 87Hz applications, it may help to reduce H06 "
                                            "to a very small value"),
                             pnResultFail));
    auto* tryFail = Named(new QPushButton(QStringLiteral("Try again"), pnResultFail), "btTryAgain");
    lf->addWidget(tryFail);
    l3->addWidget(pnResultFail);
    pnResultSuccess = Named(new QWidget(pn3), "pnResultSuccess");
    auto* ls = new QGridLayout(pnResultSuccess);
    ls->addWidget(new QLabel(QStringLiteral("The measurenment terminated with success"), pnResultSuccess), 0, 0, 1, 3);
    ls->addWidget(new QLabel(QStringLiteral("standard data"), pnResultSuccess), 1, 1);
    ls->addWidget(new QLabel(QStringLiteral("measured data"), pnResultSuccess), 1, 2);
    const char* names[] = {"R1", "R2", "L", "Io", "J"};
    for (int i = 0; i < 5; ++i) {
        ls->addWidget(new QLabel(QLatin1String(names[i]), pnResultSuccess), 2 + i, 0);
        // Gives each quantity one line with its standard value in column 1 and its measured value
        // in column 2. For i = 1 these are the labels lbH21 and lbH31 in grid row 3. StepsFinished
        // fills them through m_resultLabels, with the parameter code as the key.
        for (const auto& [code, column] : {std::pair{StandardCodes[i], 1}, std::pair{MeasuredCodes[i], 2}}) {
            auto* value = new QLabel(pnResultSuccess);
            value->setObjectName(QStringLiteral("lb%1").arg(QLatin1String(code)));
            m_resultLabels.insert(QLatin1String(code), value);
            ls->addWidget(value, 2 + i, column);
        }
    }
    auto* trySuccess = Named(new QPushButton(QStringLiteral("Try again"), pnResultSuccess), "btTryAgain2");
    ls->addWidget(trySuccess, 7, 0);
    l3->addWidget(pnResultSuccess);
    l3->addStretch();
    outer->addWidget(pn3, 1);

    auto* buttons = new QHBoxLayout;
    btClose = Named(new QPushButton(QStringLiteral("Close"), this), "btClose");
    btBack = Named(new QPushButton(QStringLiteral("Back"), this), "btBack");
    btNext = Named(new QPushButton(QStringLiteral("Next"), this), "btNext");
    btCancel = Named(new QPushButton(QStringLiteral("Cancel"), this), "btCancel");
    buttons->addWidget(btClose);
    buttons->addStretch();
    buttons->addWidget(btBack);
    buttons->addWidget(btNext);
    buttons->addWidget(btCancel);
    outer->addLayout(buttons);

    connect(btNext, &QPushButton::clicked, this, &TfrmWizAT_KT41::btNextClick);
    connect(btBack, &QPushButton::clicked, this, &TfrmWizAT_KT41::btBackClick);
    connect(btCancel, &QPushButton::clicked, this, &TfrmWizAT_KT41::btCancelClick);
    // Closing a visible dialog makes Qt call reject(), so this button also passes through
    // HoldForRestore.
    connect(btClose, &QPushButton::clicked, this, &QDialog::close);
    connect(btStart, &QPushButton::clicked, this, &TfrmWizAT_KT41::btStartClick);
    connect(tryFail, &QPushButton::clicked, this, &TfrmWizAT_KT41::btTryAgainClick);
    connect(trySuccess, &QPushButton::clicked, this, &TfrmWizAT_KT41::btTryAgainClick);
    connect(rbWithoutRotation, &QRadioButton::clicked, this, [this] { rbWithRotation->setChecked(false); });
    connect(rbWithRotation, &QRadioButton::clicked, this, [this] { rbWithoutRotation->setChecked(false); });
}

void TfrmWizAT_KT41::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. They must not start the wizard over and lose the values entered.
    if (!event->spontaneous())
        FormShow();
}

// Sets the window up for the inverter that is active now. The window can be shown repeatedly, so
// whatever an earlier showing left behind is replaced here. Rejected is cleared first, because
// SetRowValue, FillMenuList and RowToControls do nothing useful while it is set.
void TfrmWizAT_KT41::FormShow() {
    Rejected = false;
    m_closeWhenStopped = false;
    m_inverter = m_context.ActiveInverter ? m_context.ActiveInverter() : nullptr;
    // Family 0 stands for no inverter. Only families 2 and 7 go on; the others are turned down
    // before a procedure or a template is made for them.
    const int family = m_inverter ? InvClassRowOf(int(m_inverter->InvClass())).Family : 0;
    if (!m_inverter || (family != 2 && family != 7)) {
        Rejected = true;
        // The refusal is queued instead of made here, since the show event is still being handled
        // and the dialog would be closed in the middle of its own showing.
        m_services.QueueProc(
            this, [this](QObject*) { RejectInverter(); }, TCallGuard(this));
        return;
    }
    // Cuts the earlier procedure off from the window's slots before the pointer is replaced.
    // Otherwise a late Finished or Stopped of it would change the look of this showing.
    if (m_steps)
        m_steps->disconnect(this);
    m_steps = m_context.NewProcedure ? m_context.NewProcedure(m_inverter) : nullptr;
    if (m_steps) {
        connect(m_steps, &TWizAT_KT41Steps::ProgressChanged, lbProgressText, &QLabel::setText);
        connect(m_steps, &TWizAT_KT41Steps::Message, this,
                [this](const QString& text) { m_services.ShowStatusMsg(text, 1, 4); });
        connect(m_steps, &TWizAT_KT41Steps::Finished, this, &TfrmWizAT_KT41::StepsFinished);
        connect(m_steps, &TWizAT_KT41Steps::Stopped, this, &TfrmWizAT_KT41::StepsStopped);
    }
    // The last showing may have been for another inverter, whose end must no longer close this
    // window.
    disconnect(m_destroyConnection);
    // The pointers are cleared before closing because done() runs inside QDialog::reject() and
    // would otherwise still use the procedure. There is no drive left to restore, so the window
    // closes at once.
    m_destroyConnection = connect(m_inverter->Notifier(), &TInverterNotifier::Destroying, this, [this] {
        m_steps = nullptr;
        m_inverter = nullptr;
        QDialog::reject();
    });

    // m_page may still hold the page of the last showing here. ShowPage at the end sets the Back
    // button for page 1.
    IdleLook();
    lbProgressText->clear();
    cbFullReset->setChecked(false);
    cbSkipSettingPart->setChecked(false);
    rbWithoutRotation->setChecked(true);
    rbWithRotation->setChecked(false);
    btClose->setEnabled(true);
    btCancel->setEnabled(true);
    // Pairs with the call in done(), which takes the flag back while the window is still visible.
    if (m_context.SetWizardRunning)
        m_context.SetWizardRunning(true);
    m_page = 1;

    if (m_template)
        m_template->Reset();
    // The map holds bare pointers to rows that the old template handed out, so it is emptied
    // before a new template takes its place.
    m_rows.clear();
    m_template = TTemplate::Create(nullptr, m_inverter);
    m_template->WizardTemplate = true;
    m_template->TName = QStringLiteral("Autotuning Wizard result");
    // Done once only: after the first RefreshInfo the label holds numbers in place of the %s, and
    // a second reading would lose the pattern.
    if (!m_initialised) {
        m_captionPrefix = GetMLText(mlWizATCaption);
        m_s2InfoFormat = lbS2Info->text();
        m_initialised = true;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    // The order of the three loops matters. Filling a list can write a row and refresh texts that
    // depend on A03 and H04, so all rows are added first. The controls come last and take over the
    // rows as the lists left them.
    for (const char* code : RowCodes)
        AddRow(QLatin1String(code));
    for (const char* code : ListCodes)
        FillMenuList(m_lists.value(QLatin1String(code)), QLatin1String(code));
    for (const char* code : RowCodes)
        RowToControls(QLatin1String(code));
    ShowPage();
}

// Calls the base class directly and so passes by this class's reject() with its wait for a running
// procedure.
void TfrmWizAT_KT41::RejectInverter() {
    m_services.ShowStatusMsg(FormatMLText(mlWizSuportedInvs, {QStringLiteral("KT41")}), 0, 4);
    QDialog::reject();
}

// A parameter the inverter does not have gets no row. Row() then gives nullptr for its code, which
// the users of the rows have to expect.
void TfrmWizAT_KT41::AddRow(const QString& code) {
    TInvParam* param = m_inverter ? m_inverter->Params.FindByIdentifier(code) : nullptr;
    if (!param || !m_template)
        return;
    if (TTemplateData* row = m_template->AddParam(0, param))
        m_rows.insert(code, row);
}

// Returns the raw value of a row. A missing row and a row without a valid value both give 0, so a
// caller can tell them from a real 0 only by the status message.
qint32 TfrmWizAT_KT41::RowInt(const QString& code) {
    const TTemplateData* row = Row(code);
    if (row && row->Value.Valid)
        return row->Value.Value;
    m_services.ShowStatusMsg(row ? QStringLiteral("Value not inited") : QStringLiteral("Value nil"),
                             0, 4);
    return 0;
}

// The one way by which this window changes a row's value. The old value is kept in PrevValue
// before the template is told of the change, and the dependent texts follow last, when the
// template has dealt with it. The control itself is not touched: code that calls this from outside
// a control's handler must call RowToControls afterwards.
void TfrmWizAT_KT41::SetRowValue(const QString& code, qint32 value) {
    TTemplateData* row = Row(code);
    if (!row || Rejected)
        return;
    row->PrevValue = row->Value;
    row->Value = RInverterValue::Of(value);
    m_template->ExecChangeUS(NewFlow(eecGuiderSetsSingleVal), *row);
    RefreshInfo(code);
}

void TfrmWizAT_KT41::FillMenuList(QComboBox* list, const QString& code) {
    if (!list)
        return;
    {
        // Adding the first entry to an empty combo box selects it. Without the blocker the change
        // handler would then write that entry into the row and overwrite the value still to be
        // looked up below.
        const QSignalBlocker quiet(list);
        list->clear();
        if (Rejected)
            return;
        const TTemplateData* row = Row(code);
        // Without a menu there is nothing to choose from; the list stays empty with a red base,
        // and the row keeps its value.
        if (!row || !row->Param || !row->Param->MenuItems) {
            QPalette red = list->palette();
            red.setColor(QPalette::Base, Qt::red);
            list->setPalette(red);
            return;
        }
        const AR_ValStringArray& menu = *row->Param->MenuItems;
        int selected = -1;
        for (const RValString& entry : menu) {
            if (entry.Deactivated)
                continue;
            // Both limits are inclusive and an invalid limit does not filter. With a low of 2 and
            // a high of 6, the entries 2 to 6 are offered, while 1 and 7 are left out.
            if (row->RangeLow.Valid && entry.Value < row->RangeLow.Value)
                continue;
            if (row->RangeHigh.Valid && entry.Value > row->RangeHigh.Value)
                continue;
            list->addItem(ValStringValueText(entry.Value, row->Magnifier, menu, false), entry.Value);
            if (row->Value.Valid && entry.Value == row->Value.Value)
                selected = list->count() - 1;
        }
        // Stays -1 when the row's value is not among the entries offered. The list then shows no
        // selection, and the row is not written below.
        list->setCurrentIndex(selected);
    }
    // The list's change handler writes the selected value into the row.
    if (list->currentIndex() >= 0)
        SetRowValue(code, list->currentData().toInt());
}

// Carries a row to its control, the opposite way to SetRowValue. Signals are blocked so that
// showing a value does not count as an entry by the user. The magnifier is held to at least 1, and
// a list value that is not offered leaves the list without a selection.
void TfrmWizAT_KT41::RowToControls(const QString& code) {
    const TTemplateData* row = Row(code);
    if (!row || Rejected)
        return;
    if (TUpDownEdit* e = m_edits.value(code)) {
        const QSignalBlocker quiet(e);
        e->SetMagnifier(qMax(1, row->Magnifier));
        e->SetMaxVal(row->RangeHigh.Value);
        e->SetMinVal(row->RangeLow.Value);
        e->SetRangeLowWithZero(InvValueIsZero(row->RangeAddOnValue));
        e->SetValText(MagnifiedIntToStr(row->Value.Valid ? row->Value.Value : 0, qMax(1, row->Magnifier)));
    } else if (QComboBox* list = m_lists.value(code)) {
        const QSignalBlocker quiet(list);
        list->setCurrentIndex(row->Value.Valid ? list->findData(row->Value.Value) : -1);
    }
}

// Brings up to date what hangs on the changed parameter. After A04 the limits of A03 are read
// again from its row and given to its editor; the value shown there stays as it is.
void TfrmWizAT_KT41::RefreshInfo(const QString& code) {
    if (code == QLatin1String("A04")) {
        if (const TTemplateData* a03 = Row(QStringLiteral("A03")))
            if (TUpDownEdit* e = m_edits.value(QStringLiteral("A03"))) {
                e->SetMaxVal(a03->RangeHigh.Value);
                e->SetMinVal(a03->RangeLow.Value);
            }
    }
    const TTemplateData* a03 = Row(QStringLiteral("A03"));
    if (code == QLatin1String("A20") || code == QLatin1String("A03")) {
        const TTemplateData* a20 = Row(QStringLiteral("A20"));
        const auto hertz = [](const TTemplateData* row) {
            return row && row->Value.Valid ? double(row->Value.Value) / double(qMax(1, row->Magnifier)) : 0.0;
        };
        QString text = m_s2InfoFormat;
        // The first run is given as 80 % of the base frequency, cut to whole hertz. A raw A03 of
        // 500 with magnifier 10 is 50 Hz and gives 40; 87 Hz gives 69.6 and shows as 69. Filling
        // the first %s lets the next search find the second.
        text.replace(text.indexOf(QLatin1String("%s")), 2, QString::number(qint64(hertz(a03) * 0.8)));
        const qsizetype second = text.indexOf(QLatin1String("%s"));
        if (second >= 0)
            text.replace(second, 2, QString::number(qint64(hertz(a20))));
        lbS2Info->setText(text);
    }
    if (code == QLatin1String("A03") || code == QLatin1String("H04")) {
        const TTemplateData* h04 = Row(QStringLiteral("H04"));
        // Zero stands in for a missing value, so the validity of H04 is passed on separately.
        lbInfoRatedSpeed->setText(TWizAT_KT41Steps::RatedSpeedText(
            a03 && a03->Value.Valid ? a03->Value.Value : 0, a03 ? a03->Magnifier : 1,
            h04 && h04->Value.Valid ? h04->Value.Value : 0, h04 && h04->Value.Valid));
    }
}

void TfrmWizAT_KT41::ShowPage() {
    pn1->setVisible(m_page == 1);
    pn2->setVisible(m_page == 2);
    pn3->setVisible(m_page == 3);
    pcStep2->setCurrentIndex(0);
    setWindowTitle(m_captionPrefix + QStringLiteral(": ") +
                   FormatMLText(mlWizCurrenStep, {QString::number(m_page), QString::number(PageCount)}));
    btNext->setEnabled(m_page < PageCount);
    btBack->setEnabled(m_page > 1);
}

// Moves one page on, or from 1 to 3 when the setting part is skipped. Page 2 is entered from here
// only by way of page 1, and each time the presets below are written again over earlier entries.
// Coming back from page 3 leaves the entries alone, and skipping passes the presets by.
void TfrmWizAT_KT41::btNextClick() {
    if (m_page >= PageCount)
        return;
    m_page = m_page == 1 && cbSkipSettingPart->isChecked() ? 3 : m_page + 1;
    if (m_page == 2) {
        const bool rotation = rbWithRotation->isChecked();
        // Hiding the tab does not remove its rows. They still go into the setup, where
        // WithRotation tells which method was chosen.
        pcStep2->setTabVisible(pcStep2->indexOf(tabRotationData), rotation);
        if (cbFullReset->isChecked()) {
            for (const char* code : {"A04", "A03", "H03", "H04", "A82"}) {
                TTemplateData* row = Row(QLatin1String(code));
                if (!row || !row->Param)
                    continue;
                // A parameter without a default is reported and keeps its present value; the loop
                // goes on with the others.
                if (!row->Param->DefaultValue.Valid) {
                    m_services.ShowStatusMsg(QStringLiteral("Wizard warning: parameter ") +
                                                 QLatin1String(code) +
                                                 QStringLiteral(" has no default value"),
                                             0, 4);
                    continue;
                }
                SetRowValue(QLatin1String(code), row->Param->DefaultValue.Value);
                RowToControls(QLatin1String(code));
            }
        }
        if (rotation) {
            // Turns a plain number into the row's raw value: 30 with a magnifier of 100 is written
            // as 3000. F02 and F03 are both set by hand, because their coupling sits in the
            // editors' change handler, which RowToControls keeps quiet.
            const auto scaled = [this](const char* code, qint32 value) {
                if (const TTemplateData* row = Row(QLatin1String(code))) {
                    SetRowValue(QLatin1String(code), value * qMax(1, row->Magnifier));
                    RowToControls(QLatin1String(code));
                }
            };
            scaled("A20", 30);
            scaled("F02", 10);
            scaled("F03", 10);
            if (Row(QStringLiteral("F04"))) {
                // F04 is a menu value and not a quantity, so it is written without the magnifier.
                SetRowValue(QStringLiteral("F04"), 1);
                RowToControls(QStringLiteral("F04"));
            }
        }
    }
    ShowPage();
}

void TfrmWizAT_KT41::btBackClick() {
    if (m_page < 2)
        return;
    // Mirrors the jump in btNextClick. The check box sits on page 1, so the user cannot change it
    // between going forward and coming back.
    m_page = m_page == 3 && cbSkipSettingPart->isChecked() ? 1 : m_page - 1;
    ShowPage();
}

// Cancel is left alone on purpose of use: it has to stay reachable while the procedure runs. Back
// depends on the page as well, so m_page must be right when this is called.
void TfrmWizAT_KT41::SetBusy(bool busy) {
    btStart->setEnabled(!busy);
    btBack->setEnabled(!busy && m_page > 1);
    btClose->setEnabled(!busy);
    if (busy) {
        pbProgress->setRange(0, 0); // animates
    } else {
        pbProgress->setRange(0, 100);
        pbProgress->setValue(1);
    }
}

void TfrmWizAT_KT41::IdleLook() {
    pnResultFail->hide();
    pnResultSuccess->hide();
    SetBusy(false);
}

void TfrmWizAT_KT41::btStartClick() {
    if (!m_steps || Rejected)
        return;
    TWizAT_KT41Steps::RSetup setup;
    setup.WithRotation = rbWithRotation->isChecked();
    setup.FullReset = cbFullReset->isChecked();
    // Rows without a valid value are left out of the setup instead of being passed as 0.
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it)
        if (it.value()->Value.Valid)
            setup.Rows.insert(it.key(), it.value()->Value.Value);
    // Set before Start, so that it cannot undo the look left by a signal raised inside Start.
    // Afterwards Busy() decides: if the procedure is not running when Start returns, the buttons
    // are released again.
    SetBusy(true);
    m_steps->Start(setup);
    SetBusy(m_steps->Busy());
}

void TfrmWizAT_KT41::StepsFinished(bool success) {
    btCancel->setEnabled(false);
    SetBusy(false);
    if (success) {
        // The values are read from the inverter's parameters at this moment. One that the inverter
        // lacks leaves its label empty.
        for (auto it = m_resultLabels.cbegin(); it != m_resultLabels.cend(); ++it) {
            TInvParam* p = m_inverter ? m_inverter->Params.FindByIdentifier(it.key()) : nullptr;
            it.value()->setText(p ? p->GetColumnText(ehiActualValue) : QString());
        }
        pnResultSuccess->show();
    } else {
        pnResultFail->show();
    }
    btClose->setEnabled(true);
}

void TfrmWizAT_KT41::StepsStopped() {
    SetBusy(false);
    if (m_closeWhenStopped) {
        // The flag is cleared before closing, so that it cannot close a later showing.
        m_closeWhenStopped = false;
        QDialog::reject();
    }
}

void TfrmWizAT_KT41::btTryAgainClick() {
    IdleLook();
    btCancel->setEnabled(true);
    // Has to follow IdleLook, whose SetBusy(false) enables Close. Cancel takes over as the button
    // for leaving, the reverse of what StepsFinished sets.
    btClose->setEnabled(false);
}

// Tells whether closing has to wait. An idle procedure does not hold the window, nor does one that
// Cancel ends at once, which is why Busy() is asked twice. The flag is set only after Cancel, so a
// Stopped raised inside that call does not close the window on its own; the caller does.
bool TfrmWizAT_KT41::HoldForRestore() {
    if (!m_steps || !m_steps->Busy())
        return false;
    m_steps->Cancel();
    if (!m_steps->Busy())
        return false;
    // The drive is being stopped and restored; the window closes then.
    m_closeWhenStopped = true;
    btCancel->setEnabled(false);
    return true;
}

void TfrmWizAT_KT41::btCancelClick() {
    reject();
}

// When the window is held, this returns with it still open, and StepsStopped closes it later
// through the base class.
void TfrmWizAT_KT41::reject() {
    if (HoldForRestore())
        return;
    QDialog::reject();
}

// QDialog::reject() ends here too, so the clean-up also covers the direct calls of the base class.
// The visibility is tested before QDialog::done() because that call hides the window, after which
// the running flag would stay set.
void TfrmWizAT_KT41::done(int result) {
    if (m_steps)
        m_steps->DropTimer();
    if (isVisible() && m_context.SetWizardRunning)
        m_context.SetWizardRunning(false);
    QDialog::done(result);
}
