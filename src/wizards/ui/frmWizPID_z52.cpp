#include "wizards/ui/frmWizPID_z52.h"

#include "common/ui/TranslateForm.h"
#include "common/ui/UpDownEdit.h"
#include "common/ui/pointgraph/QvPointGraph.h"

#include "common/Common.h"
#include "common/ExecFlow.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/ValString.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/InverterNotifier.h"
#include "drivemodel/ParamCollection.h"
#include "inverter/Inverter.h"
#include "project/Template.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>

#include <array>
#include <cmath>

namespace {

constexpr qint32 FnPIDDisable = 23;
constexpr qint32 FnPIDReset = 24;
constexpr qint32 FnFBV = 7;
constexpr qint32 FnOD = 4;

// Tabs of the steps 2 to 5, with the description at each tab's foot.
struct TTabText {
    int Step;
    const char* Caption;
    const char* Description;
};
constexpr std::array StepTabs{
    TTabText{2, "Input selection",
             "Choose where the setpoint and the feedback of the PID control come from."},
    TTabText{
        2, "[O] Calibration",
        "Scale the [O] input (0...10V): start and end of the input range and the output there."},
    TTabText{
        2, "[OI] Calibration",
        "Scale the [OI] input (4...20mA): start and end of the input range and the output there."},
    TTabText{
        2, "Calc function",
        "Both inputs are combined by the calculating function into the setpoint or the feedback."},
    TTabText{3, "Limiter settings",
             "The PID output stays within these limits of the inverter output."},
    TTabText{3, "Result simulation", "How the limits act on the inverter output."},
    TTabText{4, "Limits Settings",
             "Digital outputs switch external devices on and off and signal the PID error."},
    TTabText{4, "Result Simulation", "How the outputs follow the feedback."},
    TTabText{5, "Digital Inputs", "Digital inputs that disable or reset the PID function."},
    TTabText{5, "Misc",
             "The PID setpoint that a virtual setpoint gives with the PID-Scale Conversion."},
};

void SetRed(QWidget* control, bool red) {
    QPalette palette = control->palette();
    palette.setColor(QPalette::Base,
                     red ? QColor(Qt::red) : QApplication::palette(control).color(QPalette::Base));
    control->setPalette(palette);
}

// Selects an item without running the combo's change handler.
void SelectQuietly(QComboBox* combo, int index) {
    const QSignalBlocker quiet(combo);
    combo->setCurrentIndex(index);
}

QLabel* NewLabel(const QString& name, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

QString FixedText(double value, int decimals) {
    return QLocale().toString(value, 'f', decimals);
}

} // namespace

TfrmWizPID_z52::TfrmWizPID_z52(TContext context, QWidget* parent, const TPIDWizardProfile& profile)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      m_context(std::move(context)),
      m_services(m_context.Services ? *m_context.Services : MainServices()), m_profile(profile) {
    setObjectName(QLatin1String(profile.WindowName));
    setModal(true);
    BuildForm();
}

TfrmWizPID_z52::~TfrmWizPID_z52() {
    if (m_template)
        m_template->Reset();
}

// --- The form ---------------------------------------------------------------------

void TfrmWizPID_z52::BuildForm() {
    resize(640, 480);
    auto* main = new QVBoxLayout(this);
    auto* pnCaption = new QWidget(this);
    pnCaption->setObjectName(QStringLiteral("pnCaption"));
    auto* captionLayout = new QHBoxLayout(pnCaption);
    lbHeading = NewLabel(QStringLiteral("lbHeading"), QLatin1String(m_profile.Heading), pnCaption);
    QFont headingFont = lbHeading->font();
    headingFont.setBold(true);
    lbHeading->setFont(headingFont);
    captionLayout->addWidget(lbHeading);
    main->addWidget(pnCaption);

    for (int i = 0; i < 5; ++i) {
        pnSteps[i] = new QWidget(this);
        pnSteps[i]->setObjectName(QStringLiteral("pn%1").arg(i + 1));
        new QVBoxLayout(pnSteps[i]);
        main->addWidget(pnSteps[i], 1);
        // One step shows at a time: the window is sized for the shown one,
        // not for all five stacked.
        pnSteps[i]->setVisible(i == 0);
        if (i > 0) {
            pcSteps[i] = new QTabWidget(pnSteps[i]);
            pcSteps[i]->setObjectName(QStringLiteral("pcStep%1").arg(i + 1));
            pnSteps[i]->layout()->addWidget(pcSteps[i]);
        }
    }
    // The tabs, each with its description at the foot.
    QHash<QString, QWidget*> tabs;
    int tabNo = 0;
    for (const TTabText& t : StepTabs) {
        auto* page = new QWidget(pcSteps[t.Step - 1]);
        page->setObjectName(QStringLiteral("tsStep%1_%2").arg(t.Step).arg(++tabNo));
        auto* layout = new QVBoxLayout(page);
        auto* body = new QWidget(page);
        body->setObjectName(page->objectName() + QStringLiteral("Body"));
        layout->addWidget(body, 1);
        auto* desc =
            NewLabel(QStringLiteral("lbDesc%1").arg(tabNo), QLatin1String(t.Description), page);
        desc->setWordWrap(true);
        desc->setAutoFillBackground(true);
        desc->setProperty("qvDescription", true);
        layout->addWidget(desc);
        pcSteps[t.Step - 1]->addTab(page, QLatin1String(t.Caption));
        tabs.insert(QLatin1String(t.Caption), body);
    }

    // Step 1: the system's direction and the PID function.
    {
        auto* grid = new QGridLayout();
        static_cast<QVBoxLayout*>(pnSteps[0]->layout())->addLayout(grid);
        grid->addWidget(NewLabel(QStringLiteral("lbStep1"),
                                 QStringLiteral("Select your main system characteristics"),
                                 pnSteps[0]),
                        0, 0, 1, 2);
        rbA077_std = new QRadioButton(QStringLiteral("Standard system"), pnSteps[0]);
        rbA077_std->setObjectName(QStringLiteral("rbA077_std"));
        rbA077_inv = new QRadioButton(QStringLiteral("Inverse system"), pnSteps[0]);
        rbA077_inv->setObjectName(QStringLiteral("rbA077_inv"));
        cbA071 = new QCheckBox(QStringLiteral("PID Control"), pnSteps[0]);
        cbA071->setObjectName(QStringLiteral("cbA071"));
        cbA071->setChecked(true);
        grid->addWidget(rbA077_std, 1, 0);
        grid->addWidget(
            NewLabel(QStringLiteral("lbStdText"),
                     QStringLiteral("Increase of feedback, results in decrease of output power"),
                     pnSteps[0]),
            2, 0);
        grid->addWidget(rbA077_inv, 3, 0);
        grid->addWidget(
            NewLabel(QStringLiteral("lbInvText"),
                     QStringLiteral("Increase of feedback, results in increase of output power"),
                     pnSteps[0]),
            4, 0);
        grid->addWidget(cbA071, 5, 0);
        grid->addWidget(
            NewLabel(QStringLiteral("lbA071Text"),
                     QStringLiteral("After finishing this step, PID control will be activated"),
                     pnSteps[0]),
            6, 0);
        imExample1 =
            NewLabel(QStringLiteral("imExample1"),
                     QStringLiteral("Example application:\nfeedback up, output down"), pnSteps[0]);
        imExample2 =
            NewLabel(QStringLiteral("imExample2"),
                     QStringLiteral("Example application:\nfeedback up, output up"), pnSteps[0]);
        imExample2->hide();
        grid->addWidget(imExample1, 1, 1, 6, 1);
        grid->addWidget(imExample2, 1, 1, 6, 1);
        static_cast<QVBoxLayout*>(pnSteps[0]->layout())->addStretch(1);
    }

    // Step 2: inputs, their diagram, calibration and the calculating function.
    {
        QWidget* body = tabs.value(QStringLiteral("Input selection"));
        auto* grid = new QGridLayout(body);
        grid->addWidget(NewLabel(QStringLiteral("lbStep2"),
                                 QStringLiteral("Define your setpoint and feedback sensor source"),
                                 body),
                        0, 0, 1, 4);
        cbWizA001 = new QComboBox(body);
        cbWizA001->setObjectName(QStringLiteral("cbWizA001"));
        cbWizA076 = new QComboBox(body);
        cbWizA076->setObjectName(QStringLiteral("cbWizA076"));
        grid->addWidget(
            NewLabel(QStringLiteral("lbA001"), QStringLiteral("Setpoint Input (A001):"), body), 1,
            0);
        grid->addWidget(cbWizA001, 1, 1, 1, 3);
        grid->addWidget(
            NewLabel(QStringLiteral("lbA076"), QStringLiteral("Feedback Input (A076)"), body), 2,
            0);
        grid->addWidget(cbWizA076, 2, 1, 1, 3);
        lbSP1 = NewLabel(QStringLiteral("lbSP1"), {}, body);
        lbSPcollect = NewLabel(QStringLiteral("lbSPcollect"), {}, body);
        lbSP2 = NewLabel(QStringLiteral("lbSP2"), {}, body);
        lbPV1 = NewLabel(QStringLiteral("lbPV1"), {}, body);
        lbPVCollect = NewLabel(QStringLiteral("lbPVCollect"), {}, body);
        lbPV2 = NewLabel(QStringLiteral("lbPV2"), {}, body);
        lbDirectionTop = NewLabel(QStringLiteral("lbDirectionTop"), QStringLiteral("+"), body);
        lbDirectionBottom =
            NewLabel(QStringLiteral("lbDirectionBottom"), QStringLiteral("-"), body);
        for (QLabel* box : {lbSP1, lbSP2, lbPV1, lbPV2})
            box->setFrameShape(QFrame::Box);
        grid->addWidget(lbSP1, 3, 0);
        grid->addWidget(lbSPcollect, 3, 1);
        grid->addWidget(lbSP2, 3, 2);
        grid->addWidget(lbDirectionTop, 3, 3);
        grid->addWidget(
            NewLabel(QStringLiteral("lbDifference"), QStringLiteral("PID-DIFFERENCE"), body), 4, 3);
        grid->addWidget(lbPV1, 5, 0);
        grid->addWidget(lbPVCollect, 5, 1);
        grid->addWidget(lbPV2, 5, 2);
        grid->addWidget(lbDirectionBottom, 5, 3);
        grid->setRowStretch(6, 1);

        const auto calibration = [this](QWidget* tab, const QString& prefix,
                                        const QString& graphName, const QStringList& items,
                                        QComboBox*& offset, TQvPointGraph*& graph) {
            auto* grid = new QGridLayout(tab);
            const QStringList texts{QStringLiteral("y-Scale calibration START"),
                                    QStringLiteral("y-Scale calibration END"),
                                    QStringLiteral("x-Scale calibration START"),
                                    QStringLiteral("x-Scale calibration END")};
            for (int i = 0; i < 4; ++i) {
                const QString code = prefix + QString::number(i + 1);
                auto* edit = new TUpDownEdit(tab);
                edit->setObjectName(QStringLiteral("ue") + code);
                m_edits.insert(code, edit);
                grid->addWidget(
                    NewLabel(QStringLiteral("lb") + code,
                             texts[i] + QStringLiteral(" (") + code + QStringLiteral("):"), tab),
                    i, 0);
                grid->addWidget(edit, i, 1);
            }
            offset = new QComboBox(tab);
            offset->setObjectName(QStringLiteral("cb") + prefix + QStringLiteral("5"));
            offset->addItems(items);
            grid->addWidget(offset, 4, 0, 1, 2);
            auto* panel = new QWidget(tab);
            panel->setObjectName(QStringLiteral("pn") + graphName.mid(2));
            auto* panelLayout = new QVBoxLayout(panel);
            panelLayout->setContentsMargins(0, 0, 0, 0);
            graph = new TQvPointGraph(panel);
            graph->setObjectName(graphName);
            graph->setMinimumSize(240, 160);
            panelLayout->addWidget(graph);
            grid->addWidget(panel, 0, 2, 6, 1);
            grid->setRowStretch(5, 1);
        };
        calibration(tabs.value(QStringLiteral("[O] Calibration")), QStringLiteral("A01"),
                    QStringLiteral("imGraphV"),
                    {QStringLiteral("No output till min. voltage"),
                     QStringLiteral("Minumum output till min. voltage")},
                    cbA015, m_graphV);
        calibration(tabs.value(QStringLiteral("[OI] Calibration")), QStringLiteral("A10"),
                    QStringLiteral("imGraphI"),
                    {QStringLiteral("No output till min. current"),
                     QStringLiteral("Minumum output till min. current")},
                    cbA105, m_graphI);

        QWidget* calc = tabs.value(QStringLiteral("Calc function"));
        auto* form = new QFormLayout(calc);
        cbA141 = new QComboBox(calc);
        cbA141->setObjectName(QStringLiteral("cbA141"));
        cbA142 = new QComboBox(calc);
        cbA142->setObjectName(QStringLiteral("cbA142"));
        cbA143 = new QComboBox(calc);
        cbA143->setObjectName(QStringLiteral("cbA143"));
        cbA143->addItems({QStringLiteral("0-Add (+)"), QStringLiteral("1-Subtract (-)"),
                          QStringLiteral("2-Multiply (*)")});
        form->addRow(QStringLiteral("Calculating input 1 (A141)"), cbA141);
        form->addRow(QStringLiteral("Calculating input 2 (A142)"), cbA142);
        form->addRow(QStringLiteral("Calculating function (A143)"), cbA143);
        form->addRow(QString(), NewLabel(QStringLiteral("lbCalcResult"),
                                         QStringLiteral("= Calc result"), calc));
    }

    const auto addEdit = [this](QFormLayout* form, QWidget* parent, const QString& code,
                                const QString& text) {
        auto* edit = new TUpDownEdit(parent);
        edit->setObjectName(QStringLiteral("ue") + code);
        m_edits.insert(code, edit);
        form->addRow(text, edit);
    };
    // Step 3: output limits and their meaning in Hz.
    {
        QWidget* body = tabs.value(QStringLiteral("Limiter settings"));
        auto* layout = new QVBoxLayout(body);
        layout->addWidget(NewLabel(
            QStringLiteral("lbStep3"),
            QStringLiteral("Define output limits and deviation error to protect your equipment"),
            body));
        auto* form = new QFormLayout();
        layout->addLayout(form);
        addEdit(form, body, QStringLiteral("A061"),
                QStringLiteral("Total maximum value for Inverter output (A061):"));
        addEdit(form, body, QStringLiteral("A078"),
                QStringLiteral("Maximum speed fluctation at output (A078):"));
        addEdit(form, body, QStringLiteral("A062"),
                QStringLiteral("Total minimum value for Inverter output (A062):"));
        // Each result stands 2 pixels right of the text before it.
        const auto sentence = [&](const QString& name, const QString& before, QLabel*& result,
                                  const QString& after) {
            auto* row = new QHBoxLayout();
            row->setSpacing(2);
            row->addWidget(NewLabel(name + QStringLiteral("Before"), before, body));
            result = NewLabel(name, {}, body);
            QFont bold = result->font();
            bold.setBold(true);
            result->setFont(bold);
            row->addWidget(result);
            row->addWidget(NewLabel(name + QStringLiteral("After"), after, body));
            row->addStretch(1);
            layout->addLayout(row);
        };
        sentence(QStringLiteral("lbA004"), QStringLiteral("Your system maximum frequency is"),
                 lbA004, QStringLiteral("Hz,"));
        sentence(QStringLiteral("lbA061"),
                 QStringLiteral("based on your settings the maximum output will not exceed"),
                 lbA061, QStringLiteral("Hz,"));
        sentence(QStringLiteral("lbA062"), QStringLiteral("and will not be lower then"), lbA062,
                 QStringLiteral("Hz."));
        sentence(QStringLiteral("lbA078"),
                 QStringLiteral("Duo to the fluctation limit the Inverter has an area of "), lbA078,
                 QStringLiteral("Hz to react to the PID error."));
        layout->addStretch(1);
    }
    // Step 4: digital outputs.
    {
        QWidget* body = tabs.value(QStringLiteral("Limits Settings"));
        auto* layout = new QVBoxLayout(body);
        layout->addWidget(NewLabel(
            QStringLiteral("lbStep4"),
            QStringLiteral("Define digital output signals to activate external devices"), body));
        auto* form = new QFormLayout();
        layout->addLayout(form);
        addEdit(form, body, QStringLiteral("C052"),
                QStringLiteral("Switch ON limit for external device (C052):"));
        addEdit(form, body, QStringLiteral("C053"),
                QStringLiteral("Switch OFF limit for external device (C053):"));
        addEdit(form, body, QStringLiteral("C044"),
                QStringLiteral("PID error warning level (C044):"));
        const QStringList outputs{
            GetMLText(mlWizPIDDigTermNotUsed), QStringLiteral("Digital output 11"),
            QStringLiteral("Digital output 12"), QStringLiteral("Alarm relay")};
        cbSelDigOutFBV = new QComboBox(body);
        cbSelDigOutFBV->setObjectName(QStringLiteral("cbSelDigOutFBV"));
        cbSelDigOutFBV->addItems(outputs);
        cbSelDigOutOD = new QComboBox(body);
        cbSelDigOutOD->setObjectName(QStringLiteral("cbSelDigOutOD"));
        cbSelDigOutOD->addItems(outputs);
        form->addRow(QStringLiteral("Assign FBV (07) to:"), cbSelDigOutFBV);
        form->addRow(QStringLiteral("Assign OD (04) to:"), cbSelDigOutOD);
        layout->addStretch(1);
    }
    // Step 5: digital inputs and the virtual setpoint.
    {
        QWidget* body = tabs.value(QStringLiteral("Digital Inputs"));
        auto* grid = new QGridLayout(body);
        cbDigInPIDDisable = new QCheckBox(QStringLiteral("PID disable function:"), body);
        cbDigInPIDDisable->setObjectName(QStringLiteral("cbDigInPIDDisable"));
        cbDigInSelPIDDisable = new QComboBox(body);
        cbDigInSelPIDDisable->setObjectName(QStringLiteral("cbDigInSelPIDDisable"));
        cbDigInPIDreset = new QCheckBox(QStringLiteral("PID reset:"), body);
        cbDigInPIDreset->setObjectName(QStringLiteral("cbDigInPIDreset"));
        cbDigInSelPIDReset = new QComboBox(body);
        cbDigInSelPIDReset->setObjectName(QStringLiteral("cbDigInSelPIDReset"));
        grid->addWidget(cbDigInPIDDisable, 0, 0, 1, 3);
        grid->addWidget(cbDigInSelPIDDisable, 0, 3, 1, 3);
        grid->addWidget(cbDigInPIDreset, 1, 0, 1, 3);
        grid->addWidget(cbDigInSelPIDReset, 1, 3, 1, 3);
        grid->addWidget(NewLabel(QStringLiteral("lbInCurrent"),
                                 QStringLiteral("Digital inputs current value"), body),
                        2, 0, 1, 6);
        for (int i = 0; i < 6; ++i) {
            grid->addWidget(
                NewLabel(QStringLiteral("lbInNo%1").arg(i + 1), QString::number(i + 1), body), 3,
                i);
            lbIn[i] = NewLabel(QStringLiteral("lbIn%1").arg(i + 1), {}, body);
            grid->addWidget(lbIn[i], 4, i);
        }
        grid->setRowStretch(5, 1);

        QWidget* misc = tabs.value(QStringLiteral("Misc"));
        auto* form = new QFormLayout(misc);
        ueVirtualSP = new QLineEdit(QStringLiteral("0"), misc);
        ueVirtualSP->setObjectName(QStringLiteral("ueVirtualSP"));
        form->addRow(QStringLiteral("Virtual Setpoint"), ueVirtualSP);
        addEdit(form, misc, QStringLiteral("A075"), QStringLiteral("PID-Scale Conversion (A075)"));
        lbRF001 = NewLabel(QStringLiteral("lbRF001"), {}, misc);
        lbRA020 = NewLabel(QStringLiteral("lbRA020"), {}, misc);
        lbRA035 = NewLabel(QStringLiteral("lbRA035"), {}, misc);
        lbRD004 = NewLabel(QStringLiteral("lbRD004"), {}, misc);
        form->addRow(QStringLiteral("PID Setpoint (F001)"), lbRF001);
        form->addRow(QStringLiteral("Multispeed 1 (A020)"), lbRA020);
        form->addRow(QStringLiteral("Multispeed 15 (A035)"), lbRA035);
        form->addRow(QStringLiteral("Feedback monitor (d004)"), lbRD004);
    }

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    const auto button = [&](QPushButton*& b, const char* name, const char* text) {
        b = new QPushButton(QLatin1String(text), this);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        buttons->addWidget(b);
    };
    button(btFinish, "btFinish", "Finish...");
    button(btBack, "btBack", "Back");
    button(btNext, "btNext", "Next");
    button(btCancel, "btCancel", "Cancel");
    btBack->setEnabled(false);
    main->addLayout(buttons);

    // User actions.
    connect(btNext, &QPushButton::clicked, this, [this] { btNextClick(); });
    connect(btBack, &QPushButton::clicked, this, [this] { btBackClick(); });
    connect(btCancel, &QPushButton::clicked, this, [this] { btCancelClick(); });
    connect(btFinish, &QPushButton::clicked, this, [this] { btFinishClick(); });
    // Radio buttons and check boxes: their click handlers also run when code
    // changes their state (a radio button only when it becomes ticked).
    connect(rbA077_std, &QRadioButton::toggled, this, [this](bool on) {
        if (!on)
            return;
        rbA077_inv->setChecked(false);
        ShowExamplePicture(false);
        SetRowValue(QStringLiteral("A077"), 0);
    });
    connect(rbA077_inv, &QRadioButton::toggled, this, [this](bool on) {
        if (!on)
            return;
        rbA077_std->setChecked(false);
        ShowExamplePicture(true);
        SetRowValue(QStringLiteral("A077"), 1);
    });
    connect(cbA071, &QCheckBox::toggled, this, [this](bool on) {
        if (!on)
            cbA071->setChecked(true);
    });
    connect(cbDigInPIDDisable, &QCheckBox::toggled, this, [this] { InputBoxClick(FnPIDDisable); });
    connect(cbDigInPIDreset, &QCheckBox::toggled, this, [this] { InputBoxClick(FnPIDReset); });
    // Combo boxes and edits: the user's changes only (code sets them quietly).
    connect(cbWizA001, &QComboBox::currentIndexChanged, this,
            [this] { MenuComboChange(cbWizA001, QStringLiteral("A001")); });
    connect(cbWizA076, &QComboBox::currentIndexChanged, this,
            [this] { MenuComboChange(cbWizA076, QStringLiteral("A076")); });
    connect(cbA015, &QComboBox::currentIndexChanged, this,
            [this] { ItemComboChange(cbA015, QStringLiteral("A015")); });
    connect(cbA105, &QComboBox::currentIndexChanged, this,
            [this] { ItemComboChange(cbA105, QStringLiteral("A105")); });
    connect(cbA143, &QComboBox::currentIndexChanged, this,
            [this] { ItemComboChange(cbA143, QStringLiteral("A143")); });
    // A141 and A142 store the chosen menu entry's value, as their combos
    // list and select by value (their position differs where a menu has gaps).
    connect(cbA141, &QComboBox::currentIndexChanged, this,
            [this] { MenuComboChange(cbA141, QStringLiteral("A141")); });
    connect(cbA142, &QComboBox::currentIndexChanged, this,
            [this] { MenuComboChange(cbA142, QStringLiteral("A142")); });
    connect(cbDigInSelPIDDisable, &QComboBox::currentIndexChanged, this,
            [this] { InputComboChange(FnPIDDisable); });
    connect(cbDigInSelPIDReset, &QComboBox::currentIndexChanged, this,
            [this] { InputComboChange(FnPIDReset); });
    connect(cbSelDigOutFBV, &QComboBox::currentIndexChanged, this,
            [this] { OutputComboChange(FnFBV); });
    connect(cbSelDigOutOD, &QComboBox::currentIndexChanged, this,
            [this] { OutputComboChange(FnOD); });
    for (auto it = m_edits.cbegin(); it != m_edits.cend(); ++it) {
        const QString code = it.key();
        TUpDownEdit* edit = it.value();
        connect(edit, &TUpDownEdit::OnChange, this,
                [this, code, edit] { SetRowValue(code, edit->GetIntValue()); });
    }
    connect(ueVirtualSP, &QLineEdit::textEdited, this,
            [this] { RowChanged(QStringLiteral("A075")); });

    TranslateForm(this);
}

// --- Show -------------------------------------------------------------------------

void TfrmWizPID_z52::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous())
        TntFormShow();
}

void TfrmWizPID_z52::TntFormShow() {
    Rejected = false;
    m_reported.clear();
    m_boxShown = false;
    m_inverter = m_context.ActiveInverter ? m_context.ActiveInverter() : nullptr;
    if (!m_inverter || !m_profile.Serves(int(m_inverter->InvClass()))) {
        Rejected = true;
        m_services.QueueProc(
            this, [this](QObject*) { RejectInverter(); }, TCallGuard(this));
        if (!m_inverter)
            return;
    }
    StepNo = 1;
    StepCount = 5;
    if (m_template) {
        m_template->Reset();
        m_template.reset();
    }
    m_rows.clear();
    m_template = TTemplate::Create(nullptr, m_inverter);
    m_template->WizardTemplate = true;
    m_template->TName = QStringLiteral("PID Wizard result");
    m_templateClass = int(m_inverter->InvClass());
    MultiChange = false;
    if (!Initialised) {
        CaptionPrefix = GetMLText(mlWizPIDGenericCapt);
        for (QLabel* desc : findChildren<QLabel*>())
            if (desc->property("qvDescription").toBool()) {
                QPalette palette = desc->palette();
                palette.setColor(QPalette::Window, palette.color(QPalette::Base));
                desc->setPalette(palette);
            }
        // The calibration graphs: four points each (offset, start, end, full
        // scale) in per mille of the plot; the axes label the input range.
        m_graphV->OnPointMoved = nullptr;
        for (QPoint p : {QPoint(0, 0), QPoint(0, 0), QPoint(0, 0), QPoint(0, 0)})
            m_graphV->AddPoint(p);
        m_graphV->XMin = 0;
        m_graphV->XMax = 10;
        m_graphV->XStep = 1;
        m_graphV->YStep = 20;
        m_graphV->Paint();
        for (QPoint p : {QPoint(0, 0), QPoint(0, 0), QPoint(1000, 0), QPoint(1000, 0)})
            m_graphI->AddPoint(p);
        m_graphI->XMin = 4;
        m_graphI->XMax = 20;
        m_graphI->XStep = 2;
        m_graphI->YStep = 20;
        m_graphI->Paint();
        Initialised = true;
    }

    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    {
        // Controls showing several rows (the terminals) read rows not added
        // yet: those are no missing parameters.
        m_addingRows = true;
        const auto added = qScopeGuard([this] { m_addingRows = false; });
        for (const char* code : m_profile.RowCodes)
            AddWizardRow(QLatin1String(code));
    }

    FillMenuCombo(cbWizA001, QStringLiteral("A001"));
    FillMenuCombo(cbWizA076, QStringLiteral("A076"));
    SetRowValue(QStringLiteral("A071"), 1);
    for (const char* code : {"A077", "A011", "A012", "A013", "A014", "A015"})
        RowToControls(QLatin1String(code));
    RowChanged(QStringLiteral("A011"));
    for (const char* code : {"A101", "A102", "A103", "A104", "A105"})
        RowToControls(QLatin1String(code));
    RowChanged(QStringLiteral("A101"));
    FillMenuCombo(cbA141, QStringLiteral("A141"));
    FillMenuCombo(cbA142, QStringLiteral("A142"));
    for (const char* code : {"A143", "A061", "A062", "A078"})
        RowToControls(QLatin1String(code));
    for (const char* code : {"A004", "A061", "A062", "A078"})
        RowChanged(QLatin1String(code));
    for (const char* code : {"C021", "C052", "C053", "C044"})
        RowToControls(QLatin1String(code));

    for (QComboBox* combo : {cbDigInSelPIDDisable, cbDigInSelPIDReset}) {
        const QSignalBlocker quiet(combo);
        combo->clear();
        combo->addItem(GetMLText(mlWizPIDDigTermNotUsed));
        for (int i = 1; i <= InputCount(); ++i)
            combo->addItem(FormatMLText(mlWizPIDDigInNum, {QString::number(i)}));
    }
    RowToControls(QStringLiteral("C001"));
    RowChanged(QStringLiteral("C001"));
    RowToControls(QStringLiteral("A075"));
    cbDigInPIDDisable->setChecked(cbDigInSelPIDDisable->currentIndex() > 0);
    cbDigInPIDreset->setChecked(cbDigInSelPIDReset->currentIndex() > 0);
    ShowPage();
}

TTemplateData* TfrmWizPID_z52::AddWizardRow(const QString& code) {
    if (!m_inverter || !m_template)
        return nullptr;
    TInvParam* param = m_inverter->Params.FindByIdentOrCode(code);
    if (!param)
        return nullptr;
    TTemplateData* row = m_template->AddParam(0, param);
    if (row)
        m_rows.insert(code, row);
    RowToControls(code);
    return row;
}

// --- Rows ---------------------------------------------------------------------------

void TfrmWizPID_z52::ShowStatusError(const QString& key, const QString& text) {
    // Once per row and show in the log; at most one box per show.
    if (m_addingRows || m_reported.contains(key))
        return;
    m_reported.insert(key);
    m_services.ShowStatusMsg(text, 1, m_boxShown ? 0 : 4);
    m_boxShown = true;
}

qint32 TfrmWizPID_z52::RowInt(const QString& code) {
    const TTemplateData* row = Row(code);
    if (row && row->Value.Valid)
        return row->Value.Value;
    ShowStatusError(code, row ? QStringLiteral("Value not inited") : QStringLiteral("Value nil"));
    return 0;
}

float TfrmWizPID_z52::RowValue(const QString& code) {
    const TTemplateData* row = Row(code);
    if (!row)
        return 0;
    return float(RowInt(code)) / float(qMax(1, row->Magnifier));
}

void TfrmWizPID_z52::SetRowValue(const QString& code, qint32 value) {
    TTemplateData* row = Row(code);
    if (!row || Rejected)
        return;
    row->PrevValue = row->Value;
    row->Value = RInverterValue::Of(value);
    m_template->ExecChangeUS(NewFlow(eecGuiderSetsSingleVal), *row);
    if (!MultiChange)
        RowChanged(code);
}

void TfrmWizPID_z52::SetRowScaled(const QString& code, double value) {
    if (const TTemplateData* row = Row(code))
        SetRowValue(code, qint32(value * row->Magnifier));
}

qint32 TfrmWizPID_z52::MenuValueAt(const QString& code, int position) {
    const TTemplateData* row = Row(code);
    if (!row || !row->Param) {
        ShowStatusError(QStringLiteral("menu ") + code,
                        row ? QStringLiteral("Error: Combo editing unexisting parameter")
                            : QStringLiteral("Error: Combo editing unexisting value"));
        return 0;
    }
    const AR_ValStringArray* menu = row->Param->MenuItems;
    if (!menu || position < 0 || position >= menu->size())
        return 0;
    return (*menu)[position].Value;
}

QString TfrmWizPID_z52::InputFunctionText(const QString& code) {
    const TTemplateData* row = Row(code);
    if (!row || Rejected)
        return {};
    const qint32 value = RowInt(code);
    const AR_ValStringArray* menu = row->Param ? row->Param->MenuItems : nullptr;
    if (menu && ValStringIndexOf(*menu, value) >= 0)
        return ValStringValueText(value, row->Magnifier, *menu, false);
    return QString::number(value);
}

void TfrmWizPID_z52::FillMenuCombo(QComboBox* combo, const QString& code) {
    {
        const QSignalBlocker quiet(combo);
        combo->clear();
        if (Rejected)
            return;
        const TTemplateData* row = Row(code);
        if (!row || !row->Param || !row->Param->MenuItems) {
            SetRed(combo, true);
            return;
        }
        const AR_ValStringArray& menu = *row->Param->MenuItems;
        int selected = -1;
        for (int i = 0; i < menu.size(); ++i) {
            combo->addItem(ValStringValueText(menu[i].Value, row->Magnifier, menu, false), i);
            if (row->Value.Valid && menu[i].Value == row->Value.Value && selected < 0)
                selected = i;
        }
        combo->setCurrentIndex(selected);
    }
    // The change handler runs once the combo is filled.
    emit combo->currentIndexChanged(combo->currentIndex());
}

void TfrmWizPID_z52::ConfigureEdit(TUpDownEdit* edit, const QString& code, bool withZero) {
    const TTemplateData* row = Row(code);
    if (!row)
        return;
    edit->SetMagnifier(qMax(1, row->Magnifier));
    edit->SetMaxVal(row->RangeHigh.Value);
    edit->SetMinVal(row->RangeLow.Value);
    if (withZero)
        edit->SetRangeLowWithZero(InvValueIsZero(row->RangeAddOnValue));
}

void TfrmWizPID_z52::ShowEditValue(TUpDownEdit* edit, const QString& code, bool withZero) {
    ConfigureEdit(edit, code, withZero);
    edit->SetValText(MagnifiedIntToStr(RowInt(code), qMax(1, Row(code)->Magnifier)));
}

void TfrmWizPID_z52::ShowExamplePicture(bool inverse) {
    imExample2->setGeometry(imExample1->geometry());
    imExample1->setVisible(!inverse);
    imExample2->setVisible(inverse);
}

void TfrmWizPID_z52::RowToControls(const QString& code) {
    if (!Row(code) || Rejected)
        return;
    if (code == QLatin1String("A077")) {
        const bool inverse = RowInt(code) == 1;
        // Ticking runs the button's click handler, which stores A077 again.
        (inverse ? rbA077_inv : rbA077_std)->setChecked(true);
        (inverse ? rbA077_std : rbA077_inv)->setChecked(false);
        ShowExamplePicture(inverse);
    } else if (code == QLatin1String("A015") || code == QLatin1String("A105") ||
               code == QLatin1String("A143")) {
        QComboBox* combo = code == QLatin1String("A015")   ? cbA015
                           : code == QLatin1String("A105") ? cbA105
                                                           : cbA143;
        const qint32 value = RowInt(code);
        SelectQuietly(combo, value >= 0 && value < combo->count() ? value : -1);
    } else if (code == QLatin1String("A061") || code == QLatin1String("A062")) {
        ShowEditValue(m_edits.value(code), code, true);
    } else if (m_edits.contains(code)) {
        ShowEditValue(m_edits.value(code), code, false);
    } else if (code == QLatin1String("C001")) {
        SelectQuietly(cbDigInSelPIDDisable, FindInputWithFunction(FnPIDDisable));
        cbDigInSelPIDDisable->setEnabled(cbDigInPIDDisable->isChecked());
        SelectQuietly(cbDigInSelPIDReset, FindInputWithFunction(FnPIDReset));
        cbDigInSelPIDReset->setEnabled(cbDigInPIDreset->isChecked());
    } else if (code == QLatin1String("C021")) {
        SelectQuietly(cbSelDigOutFBV, FindOutputWithFunction(FnFBV));
        SelectQuietly(cbSelDigOutOD, FindOutputWithFunction(FnOD));
    }
}

QString TfrmWizPID_z52::HzText(const QString& code) {
    return FixedText(double(RowValue(QStringLiteral("A004"))) * double(RowValue(code)) / 100.0, 1);
}

void TfrmWizPID_z52::RowChanged(const QString& code) {
    if (!Row(code) || Rejected)
        return;
    // A start position above its end drags the end along, an end below its
    // start drags the start along.
    static constexpr std::array<std::pair<const char*, const char*>, 2> Ranges{
        std::pair{"A013", "A014"}, std::pair{"A103", "A104"}};
    for (const auto& [start, end] : Ranges) {
        const QString s = QLatin1String(start), e = QLatin1String(end);
        if (code == s && Row(e) && RowInt(s) > RowInt(e)) {
            SetRowValue(e, RowInt(s));
            RowToControls(e);
        } else if (code == e && Row(s) && RowInt(e) < RowInt(s)) {
            SetRowValue(s, RowInt(e));
            RowToControls(s);
        }
    }
    static const QStringList Inputs{"C001", "C002", "C003", "C004", "C005", "C006"};
    if (code == QLatin1String("A001") || code == QLatin1String("A076")) {
        ShowInputDiagram();
    } else if (code == QLatin1String("A077")) {
        const bool inverse = RowInt(code) == 1;
        lbDirectionTop->setText(inverse ? QStringLiteral("-") : QStringLiteral("+"));
        lbDirectionBottom->setText(inverse ? QStringLiteral("+") : QStringLiteral("-"));
    } else if (code == QLatin1String("A004")) {
        lbA004->setText(QString::number(qint64(std::trunc(RowValue(code)))));
    } else if (code == QLatin1String("A061")) {
        lbA061->setText(HzText(code));
    } else if (code == QLatin1String("A062")) {
        lbA062->setText(HzText(code));
    } else if (code == QLatin1String("A078")) {
        lbA078->setText(HzText(code));
    } else if (code == QLatin1String("C021") || code == QLatin1String("C022") ||
               code == QLatin1String("C026")) {
        RowToControls(QStringLiteral("C021"));
    } else if (Inputs.contains(code)) {
        for (int i = 0; i < 6; ++i)
            lbIn[i]->setText(i < InputCount() ? InputFunctionText(Inputs[i]) : QStringLiteral("-"));
        RowToControls(QStringLiteral("C001"));
    } else if (code == QLatin1String("A075")) {
        ShowVirtualSetpoint();
    }
    UpdateNavigation();
}

void TfrmWizPID_z52::ShowInputDiagram() {
    const QString o = GetMLText(mlWizPIDInputInfo1);
    const QString oi = GetMLText(mlWizPIDInputInfo2);
    const qint32 a001 = RowInt(QStringLiteral("A001"));
    const qint32 a076 = RowInt(QStringLiteral("A076"));
    const auto show = [](QLabel* box1, QLabel* sign, QLabel* box2, const QString& t1,
                         const QString& s, const QString& t2) {
        box1->setText(t1);
        sign->setText(s);
        box2->setText(t2);
    };
    const QString eq = QStringLiteral("=");
    switch (a001) {
    case 0:
        show(lbSP1, lbSPcollect, lbSP2, GetMLText(mlWizPIDInputInfo0), eq, {});
        break;
    case 1:
        show(lbSP1, lbSPcollect, lbSP2, a076 != 0 ? oi : o, eq, {});
        break;
    case 2:
        show(lbSP1, lbSPcollect, lbSP2, GetMLText(mlWizPIDInputInfo3), eq, {});
        break;
    case 3:
        show(lbSP1, lbSPcollect, lbSP2, GetMLText(mlWizPIDInputInfo4), eq, {});
        break;
    case 10:
        show(lbSP1, lbSPcollect, lbSP2, o, QStringLiteral("+"), oi);
        break;
    default:
        show(lbSP1, lbSPcollect, lbSP2, {}, {}, {});
        break;
    }
    switch (a076) {
    case 0:
        show(lbPV1, lbPVCollect, lbPV2, oi, eq, {});
        break;
    case 1:
        show(lbPV1, lbPVCollect, lbPV2, o, eq, {});
        break;
    case 2:
        show(lbPV1, lbPVCollect, lbPV2, GetMLText(mlWizPIDInputInfo4), eq, {});
        break;
    case 10:
        show(lbPV1, lbPVCollect, lbPV2, o, QStringLiteral("+"), oi);
        break;
    default:
        show(lbPV1, lbPVCollect, lbPV2, {}, {}, {});
        break;
    }
    const bool both = a001 == 10 && a076 == 10;
    SetRed(cbWizA001, both);
    SetRed(cbWizA076, both);
    pcSteps[1]->setTabVisible(3, a001 == 10 || a076 == 10);
}

void TfrmWizPID_z52::ShowVirtualSetpoint() {
    bool ok = false;
    double setpoint = QLocale().toDouble(ueVirtualSP->text().trimmed(), &ok);
    if (!ok)
        setpoint = ueVirtualSP->text().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(setpoint))
        setpoint = 0;
    const double product = std::trunc(double(RowValue(QStringLiteral("A075"))) * setpoint * 100.0);
    const qint32 value = product > 2147483647.0 || product < -2147483648.0 ? 0 : qint32(product);
    const QString text = MagnifiedIntToStr(value, 100);
    for (QLabel* label : {lbRF001, lbRA020, lbRA035, lbRD004})
        label->setText(text);
}

// --- Navigation ----------------------------------------------------------------------

void TfrmWizPID_z52::UpdateNavigation() {
    if (StepNo == 2 && RowInt(QStringLiteral("A001")) == 10 &&
        RowInt(QStringLiteral("A076")) == 10) {
        btNext->setEnabled(false);
        btFinish->setEnabled(false);
        return;
    }
    btNext->setEnabled(StepNo < StepCount);
    btFinish->setEnabled(true);
}

void TfrmWizPID_z52::ShowPage() {
    for (int i = 0; i < 5; ++i) {
        pnSteps[i]->setVisible(i == StepNo - 1);
        if (pnSteps[i]->isVisible() && pcSteps[i])
            pcSteps[i]->setCurrentIndex(0);
    }
    // Back follows the step shown, also when a reopened wizard starts again
    // at step 1.
    btBack->setEnabled(StepNo > 1);
    setWindowTitle(
        CaptionPrefix + QStringLiteral(": ") +
        FormatMLText(mlWizCurrenStep, {QString::number(StepNo), QString::number(StepCount)}));
}

void TfrmWizPID_z52::btNextClick() {
    if (StepNo < StepCount) {
        ++StepNo;
        ShowPage();
    }
    btNext->setEnabled(StepNo < StepCount);
    btBack->setEnabled(StepNo > 1);
}

void TfrmWizPID_z52::btBackClick() {
    if (StepNo >= 2) {
        --StepNo;
        ShowPage();
    }
    btNext->setEnabled(StepNo < StepCount);
    btBack->setEnabled(StepNo > 1);
}

void TfrmWizPID_z52::btCancelClick() {
    reject();
}

void TfrmWizPID_z52::btFinishClick() {
    if (!m_template)
        return;
    m_template->View();
    const bool applied = m_context.ShowPreview && m_context.ShowPreview(*m_template);
    TInverter* inv = m_context.ActiveInverter ? m_context.ActiveInverter() : nullptr;
    if (!applied || !inv || !m_template)
        return;
    m_template->ApplyToInverter(false);
    m_template->Reset();
    m_template.reset();
    m_rows.clear();
    emit inv->Notifier()->FocusRequested();
    m_services.ShowStatusMsg(GetMLText(mlWizApplied), 1, 1);
    accept();
}

void TfrmWizPID_z52::RejectInverter() {
    m_services.ShowStatusMsg(FormatMLText(mlWizSuportedInvs, {m_profile.SupportedText}), 0, 4);
    reject();
}

// --- Terminals -----------------------------------------------------------------------

int TfrmWizPID_z52::InputCount() const {
    return m_profile.InputsOf(m_templateClass);
}

int TfrmWizPID_z52::FindInputWithFunction(qint32 function) {
    for (int i = 1; i <= InputCount(); ++i)
        if (RowInt(QStringLiteral("C00%1").arg(i)) == function)
            return i;
    return 0;
}

void TfrmWizPID_z52::ResetInputsWithFunction(qint32 function) {
    for (int i = 1; i <= InputCount(); ++i) {
        const QString code = QStringLiteral("C00%1").arg(i);
        if (RowInt(code) != function)
            continue;
        const TTemplateData* row = Row(code);
        SetRowValue(code, row && row->Param ? row->Param->UserSetting.Value : 0);
    }
}

int TfrmWizPID_z52::FindOutputWithFunction(qint32 function) {
    for (int i = 0; i < int(m_profile.Outputs.size()); ++i)
        if (RowInt(QLatin1String(m_profile.Outputs[size_t(i)])) == function)
            return i + 1;
    return 0;
}

void TfrmWizPID_z52::ResetOutputsWithFunction(qint32 function) {
    for (const char* output : m_profile.Outputs) {
        const QString code = QLatin1String(output);
        if (RowInt(code) != function)
            continue;
        const TTemplateData* row = Row(code);
        SetRowValue(code, row && row->Param ? row->Param->UserSetting.Value : 0);
    }
}

void TfrmWizPID_z52::InputBoxClick(qint32 function) {
    QCheckBox* box = function == FnPIDDisable ? cbDigInPIDDisable : cbDigInPIDreset;
    QComboBox* combo = function == FnPIDDisable ? cbDigInSelPIDDisable : cbDigInSelPIDReset;
    {
        MultiChange = true;
        const auto done = qScopeGuard([this] { MultiChange = false; });
        combo->setEnabled(box->isChecked());
        if (box->isChecked())
            SelectQuietly(combo, FindInputWithFunction(function));
        else
            ResetInputsWithFunction(function);
    }
    RowChanged(QStringLiteral("C001"));
}

void TfrmWizPID_z52::InputComboChange(qint32 function) {
    QComboBox* combo = function == FnPIDDisable ? cbDigInSelPIDDisable : cbDigInSelPIDReset;
    {
        MultiChange = true;
        const auto done = qScopeGuard([this] { MultiChange = false; });
        ResetInputsWithFunction(function);
        const int k = combo->currentIndex();
        if (k >= 1 && k <= InputCount())
            SetRowValue(QStringLiteral("C00%1").arg(k), function);
    }
    RowChanged(QStringLiteral("C001"));
}

void TfrmWizPID_z52::OutputComboChange(qint32 function) {
    QComboBox* combo = function == FnFBV ? cbSelDigOutFBV : cbSelDigOutOD;
    {
        MultiChange = true;
        const auto done = qScopeGuard([this] { MultiChange = false; });
        ResetOutputsWithFunction(function);
        const int k = combo->currentIndex();
        if (k >= 1 && k <= int(m_profile.Outputs.size()))
            SetRowValue(QLatin1String(m_profile.Outputs[size_t(k - 1)]), function);
    }
    RowChanged(QStringLiteral("C021"));
}

void TfrmWizPID_z52::MenuComboChange(QComboBox* combo, const QString& code) {
    if (combo->currentIndex() < 0)
        return;
    SetRowValue(code, MenuValueAt(code, combo->currentData().toInt()));
}

void TfrmWizPID_z52::ItemComboChange(QComboBox* combo, const QString& code) {
    if (combo->currentIndex() < 0)
        return;
    SetRowValue(code, combo->currentIndex());
}
