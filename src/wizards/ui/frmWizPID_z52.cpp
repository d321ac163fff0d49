/*
 * Runs a five-step modal dialog that collects the PID settings of an inverter in a template and
 * applies them when the user finishes. The constructor builds the widgets once; TntFormShow then
 * creates a fresh template, adds a row for each parameter code of the profile and fills the
 * controls. User changes go through SetRowValue into a row, and RowChanged refreshes what depends
 * on it: labels, graphs, partner rows and buttons. RowToControls carries values the other way.
 * MultiChange, m_graphMoving and Rejected hold parts of this cycle back, and one timer feeds the
 * simulation charts.
 */
#include "wizards/ui/frmWizPID_z52.h"

#include "common/ui/QvLed.h"
#include "common/ui/TranslateForm.h"
#include "common/ui/UpDownEdit.h"
#include "common/ui/pointgraph/QvPointGraph.h"

#include "common/Common.h"
#include "common/ExecFlow.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/ValString.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamCollection.h"
#include "inverter/Inverter.h"
#include "project/Template.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QPainter>
#include <QSlider>
#include <QTimer>
#include <QValueAxis>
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
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <array>
#include <cmath>

namespace {

// These numbers are the values stored in the terminal rows: the first two are searched for and
// written in the input rows C001 and up, the last two in the output rows of the profile. A
// terminal has a function when its row equals the number.
constexpr qint32 FnPIDDisable = 23;
constexpr qint32 FnPIDReset = 24;
constexpr qint32 FnFBV = 7;
constexpr qint32 FnOD = 4;

// Tabs of the steps 2 to 5, with the description at each tab's foot; some
// only in the profiles that have their content.
enum ETabOnly : quint8 { AllProfiles, PotiOnly, CalcOnly, OutputsOnly };
// Step counts from 1 as the user sees it, so the tab widget of an entry is pcSteps[Step - 1].
// Entries without a fourth value are shown in all profiles.
struct TTabText {
    int Step;
    const char* Caption;
    const char* Description;
    ETabOnly Only = AllProfiles;
};
// The order here is the order of the tabs. The captions are also the keys under which the Build
// methods look up their tab body, so a caption changed here must be changed there too. The keys
// are case-sensitive: "Result simulation" belongs to step 3 and "Result Simulation" to step 4.
constexpr std::array StepTabs{
    TTabText{2, "Input selection",
             "Choose where the setpoint and the feedback of the PID control come from."},
    TTabText{2, "[O] Calibration",
             "Scale the [O] input: start and end of the input range and the output there."},
    TTabText{2, "[OI] Calibration",
             "Scale the [OI] input: start and end of the input range and the output there."},
    TTabText{2, "Poti calibration",
             "Scale the potentiometer: start and end of its turn and the output there.",
             PotiOnly},
    TTabText{
        2, "Calc function",
        "Both inputs are combined by the calculating function into the setpoint or the feedback.",
        CalcOnly},
    TTabText{3, "Limiter settings",
             "The PID output stays within these limits of the inverter output."},
    TTabText{3, "Result simulation", "How the limits act on the inverter output."},
    TTabText{4, "Limits Settings",
             "Digital outputs switch external devices on and off and signal the PID error."},
    TTabText{4, "Result Simulation", "How the outputs follow the feedback.", OutputsOnly},
    TTabText{5, "Digital Inputs", "Digital inputs that disable or reset the PID function."},
    TTabText{5, "Misc",
             "The PID setpoint that a virtual setpoint gives with the PID-Scale Conversion."},
};

// The series of the simulation charts, in the order the tick fills them.
struct TSeriesText {
    const char* Title;
    QRgb Colour;
};
constexpr QRgb LightYellow = qRgb(255, 255, 128);
// Each tick appends its value i to series i, so entries must not be reordered on their own. The
// last entry, index 5, gets its final colour in BuildLimitsSimulation.
constexpr std::array LimitsSeries{
    TSeriesText{"PID setpoint", qRgb(255, 255, 255)},
    TSeriesText{"Upper output limit", qRgb(255, 0, 0)},
    TSeriesText{"Lower output limit", qRgb(0, 255, 0)},
    TSeriesText{"Upper deviation limit", qRgb(0, 255, 255)},
    TSeriesText{"Lower deviation limit", qRgb(0, 0, 255)},
    TSeriesText{"Virtual output", qRgb(255, 255, 0)},
};
// This table has four entries instead of six, so code that touches series 5 has to rule this chart
// out first.
constexpr std::array Limits63Series{
    TSeriesText{"PID setpoint", qRgb(255, 255, 255)},
    TSeriesText{"Upper output limit", qRgb(255, 0, 0)},
    TSeriesText{"Lower output limit", qRgb(0, 255, 0)},
    TSeriesText{"Virtual output", LightYellow},
};
constexpr std::array OutputsSeries{
    TSeriesText{"PID setpoint", qRgb(255, 255, 255)},
    TSeriesText{"Switch On limit", qRgb(255, 0, 0)},
    TSeriesText{"Switch Off limit", qRgb(0, 255, 0)},
    TSeriesText{"Upper deviation limit", qRgb(0, 255, 255)},
    TSeriesText{"Lower deviation limit", qRgb(0, 0, 255)},
    TSeriesText{"Virtual PID simulation", LightYellow},
};

// The five rows of each calibration graph: start level, end level, start
// position, end position, offset behaviour.
constexpr std::array<const char*, 5> GraphVRows{"A011", "A012", "A013", "A014", "A015"};
constexpr std::array<const char*, 5> GraphIRows{"A101", "A102", "A103", "A104", "A105"};
constexpr std::array<const char*, 5> GraphPRows{"A151", "A152", "A153", "A154", "A155"};
// Indexes into the three row tables above; the enumerators must keep the order of the codes there.
// With the [O] table, StartPos picks A013 and Offset picks A015.
enum ERowOfGraph { StartLevel, EndLevel, StartPos, EndPos, Offset };
// Indexes into TCalibration::P, which in turn holds the index the graph gave to each point: P0 is
// the offset point, P1 the start, P2 the end and P3 the full scale at the right edge.
enum EPointOfGraph { P0, P1, P2, P3 };

// Clearing the mark takes the base colour from the application's palette for this kind of control,
// so no earlier colour has to be remembered and repeated calls do no harm.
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

// Uses the decimal separator of the user's locale: 40 with one decimal is "40.0" or "40,0".
QString FixedText(double value, int decimals) {
    return QLocale().toString(value, 'f', decimals);
}

// A running line chart: black, its left axis fixed at 0 ... 100, at most
// MaxPoints points wide, axes and the chart's own legend hidden; beside it a
// black panel shows a short line in each series' colour with its title.
QWidget* NewSimulationChart(QWidget* parent, const QString& name,
                            std::span<const TSeriesText> texts,
                            std::vector<QLineSeries*>& series) {
    auto* box = new QWidget(parent);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    auto* chart = new QChart();
    chart->legend()->hide();
    chart->setBackgroundBrush(Qt::black);
    chart->setBackgroundRoundness(0);
    chart->setMargins(QMargins(2, 2, 2, 2));
    auto* x = new QValueAxis(chart);
    // Points are appended at x = number of points so far, so the first lies at 0 and point number
    // MaxPoints at the right edge, MaxPoints - 1.
    x->setRange(0, TPIDSimulation::MaxPoints - 1);
    x->setVisible(false);
    auto* y = new QValueAxis(chart);
    y->setRange(0, 100);
    y->setVisible(false);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    auto* legend = new QWidget(box);
    legend->setObjectName(name + QStringLiteral("Legend"));
    legend->setAutoFillBackground(true);
    QPalette black = legend->palette();
    black.setColor(QPalette::Window, Qt::black);
    black.setColor(QPalette::WindowText, Qt::white);
    legend->setPalette(black);
    auto* legendLayout = new QVBoxLayout(legend);
    // The caller's vector receives the series in table order. The pointers are not owned by the
    // vector: the chart takes the series over in addSeries.
    series.clear();
    for (const TSeriesText& t : texts) {
        auto* s = new QLineSeries(chart);
        s->setName(QLatin1String(t.Title));
        s->setColor(QColor::fromRgb(t.Colour));
        // A series can only be attached to axes that belong to the same chart, hence the axes are
        // added before the loop and the series before its attachAxis calls. Without the attachment
        // the points would not be scaled to the fixed ranges.
        chart->addSeries(s);
        s->attachAxis(x);
        s->attachAxis(y);
        series.push_back(s);
        QPixmap line(16, 8);
        line.fill(Qt::black);
        {
            // The inner block ends the painter before the pixmap is handed to the label; a pixmap
            // should not be copied while a painter is still active on it.
            QPainter p(&line);
            p.setPen(QPen(QColor::fromRgb(t.Colour), 2));
            p.drawLine(0, 4, 16, 4);
        }
        auto* entry = new QHBoxLayout();
        auto* mark = new QLabel(legend);
        mark->setPixmap(line);
        entry->addWidget(mark);
        entry->addWidget(new QLabel(QLatin1String(t.Title), legend), 1);
        legendLayout->addLayout(entry);
    }
    legendLayout->addStretch(1);
    // The view takes ownership of the chart, and with the parent chain view, box and tab
    // everything made here is deleted with the dialog.
    auto* view = new QChartView(chart, box);
    view->setObjectName(name);
    view->setMinimumSize(240, 140);
    auto* yCaption = NewLabel(name + QStringLiteral("YCaption"), QStringLiteral("Frequency (%)  "), box);
    grid->addWidget(yCaption, 0, 0);
    grid->addWidget(view, 0, 1);
    grid->addWidget(legend, 0, 2);
    grid->addWidget(NewLabel(name + QStringLiteral("XCaption"), QStringLiteral("Time ->"), box), 1,
                    1, Qt::AlignHCenter);
    grid->setColumnStretch(1, 1);
    return box;
}

// The range 0 to 100 and the middle position are only a start: StartSimulation replaces the range
// with the one that follows from the current rows.
QSlider* NewSetpointSlider(QWidget* parent, const QString& name) {
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(name);
    slider->setRange(0, 100);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setTickInterval(10);
    slider->setValue(50);
    return slider;
}

} // namespace

// Only the widgets are made here. The inverter is not looked at until the dialog is shown, so one
// dialog object can be shown again for another inverter.
TfrmWizPID_z52::TfrmWizPID_z52(TMainServices& services, TContext context, QWidget* parent,
                               const TPIDWizardProfile& profile)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      m_context(std::move(context)), m_services(services), m_profile(profile) {
    setObjectName(QLatin1String(profile.WindowName));
    setModal(true);
    BuildForm();
}

// A template is still held here when the wizard was closed without applying; btFinishClick has
// already reset and released it otherwise.
TfrmWizPID_z52::~TfrmWizPID_z52() {
    if (m_template)
        m_template->Reset();
}

// --- The form ---------------------------------------------------------------------
// Built in the order of the window (which is also the keyboard focus order): the
// caption, the five step panels and their tabs, each step's controls, the
// button bar, then the user actions.

void TfrmWizPID_z52::BuildForm() {
    resize(640, 480);
    auto* main = new QVBoxLayout(this);
    BuildCaption(main);
    BuildStepPanels(main);
    // The map from caption to tab body is needed only while building. Its keys are the captions as
    // written in StepTabs, so the lookups must be done before TranslateForm runs.
    const QHash<QString, QWidget*> tabs = BuildStepTabs();
    BuildSystemStep();
    BuildInputSelection(tabs);
    BuildCalibrations(tabs);
    BuildCalcFunction(tabs);
    BuildLimitSettings(tabs);
    BuildLimitsSimulation(tabs);
    BuildOutputSettings(tabs);
    BuildOutputsSimulation(tabs);
    BuildDigitalInputs(tabs);
    BuildMisc(tabs);
    BuildButtons(main);
    // Signals are connected after all controls exist and have their initial items and ticks.
    // Filling a combo or ticking a button earlier therefore runs no handler, which matters because
    // there are no rows to write to yet.
    ConnectClicks();
    ConnectChanges();

    // Comes last so that it meets every caption the steps above have created.
    TranslateForm(this);
}

void TfrmWizPID_z52::BuildCaption(QVBoxLayout* main) {
    auto* pnCaption = new QWidget(this);
    pnCaption->setObjectName(QStringLiteral("pnCaption"));
    auto* captionLayout = new QHBoxLayout(pnCaption);
    lbHeading = NewLabel(QStringLiteral("lbHeading"), QLatin1String(m_profile.Heading), pnCaption);
    QFont headingFont = lbHeading->font();
    headingFont.setBold(true);
    lbHeading->setFont(headingFont);
    captionLayout->addWidget(lbHeading);
    main->addWidget(pnCaption);
}

void TfrmWizPID_z52::BuildStepPanels(QVBoxLayout* main) {
    for (int i = 0; i < 5; ++i) {
        pnSteps[i] = new QWidget(this);
        pnSteps[i]->setObjectName(QStringLiteral("pn%1").arg(i + 1));
        // The layout attaches itself to the panel through its parent argument; later steps fetch
        // it back with layout() and cast it to QVBoxLayout.
        new QVBoxLayout(pnSteps[i]);
        main->addWidget(pnSteps[i], 1);
        // One step shows at a time: the window is sized for the shown one,
        // not for all five stacked.
        pnSteps[i]->setVisible(i == 0);
        // Step 1 has no tabs, so pcSteps[0] is never assigned here and code looping over the steps
        // must test the pointer before using it.
        if (i > 0) {
            pcSteps[i] = new QTabWidget(pnSteps[i]);
            pcSteps[i]->setObjectName(QStringLiteral("pcStep%1").arg(i + 1));
            pnSteps[i]->layout()->addWidget(pcSteps[i]);
        }
    }
}

// The tabs of steps 2 to 5 by caption: the body above each tab's description.
QHash<QString, QWidget*> TfrmWizPID_z52::BuildStepTabs() {
    // The tabs, each with its description at the foot.
    QHash<QString, QWidget*> tabs;
    // Counts only the tabs that the profile keeps, across all steps, so the object names shift
    // between profiles. With every tab present "Limiter settings" is number 6 and its page
    // tsStep3_6; without the potentiometer and the calculating function it is tsStep3_4.
    int tabNo = 0;
    for (const TTabText& t : StepTabs) {
        if ((t.Only == PotiOnly && !m_profile.PotiGraph) ||
            (t.Only == CalcOnly && !m_profile.CalcFunction) ||
            (t.Only == OutputsOnly && !m_profile.OutputsStep))
            continue;
        auto* page = new QWidget(pcSteps[t.Step - 1]);
        page->setObjectName(QStringLiteral("tsStep%1_%2").arg(t.Step).arg(++tabNo));
        if (t.Only == CalcOnly)
            m_calcTab = page;
        auto* layout = new QVBoxLayout(page);
        // The map hands out this inner widget and not the page, so a step can set its own layout
        // on it while the description stays below. The page is the body's parentWidget().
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
    // The simulation pages are remembered because the tab handlers compare currentWidget(), which
    // is the page and not the body, with them. This tab exists in all profiles, so the lookup
    // needs no null test.
    tbLimitsSim = tabs.value(QStringLiteral("Result simulation"))->parentWidget();
    tbLimitsSim->setObjectName(QStringLiteral("tbLimitsSim"));
    // value() gives null for a caption that was skipped above; tbQxSim is then left alone, and the
    // other methods take a null tbQxSim to mean that step 4 has no simulation.
    if (QWidget* qx = tabs.value(QStringLiteral("Result Simulation"))) {
        tbQxSim = qx->parentWidget();
        tbQxSim->setObjectName(QStringLiteral("tbQxSim"));
    } else {
        // Step 4 is one panel.
        pcSteps[3]->tabBar()->hide();
    }
    return tabs;
}

// Step 1: the system's direction and the PID function.
void TfrmWizPID_z52::BuildSystemStep() {
    auto* grid = new QGridLayout();
    static_cast<QVBoxLayout*>(pnSteps[0]->layout())->addLayout(grid);
    grid->addWidget(NewLabel(QStringLiteral("lbStep1"),
                             QStringLiteral("Select your main system characteristics"), pnSteps[0]),
                    0, 0, 1, 2);
    rbA077_std = new QRadioButton(QStringLiteral("Standard system"), pnSteps[0]);
    rbA077_std->setObjectName(QStringLiteral("rbA077_std"));
    rbA077_inv = new QRadioButton(QStringLiteral("Inverse system"), pnSteps[0]);
    rbA077_inv->setObjectName(QStringLiteral("rbA077_inv"));
    cbA071 = new QCheckBox(QStringLiteral("PID Control"), pnSteps[0]);
    cbA071->setObjectName(QStringLiteral("cbA071"));
    // Ticked before the signals are connected, so that no handler runs. The handler later puts the
    // tick back whenever the user removes it.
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
    // Both pictures share the same grid cells and one of them is hidden at a time;
    // ShowExamplePicture swaps them.
    imExample2->hide();
    grid->addWidget(imExample1, 1, 1, 6, 1);
    grid->addWidget(imExample2, 1, 1, 6, 1);
    static_cast<QVBoxLayout*>(pnSteps[0]->layout())->addStretch(1);
    // Without an inverse system the standard button is the only one shown. It is ticked before
    // ConnectClicks, so this tick stores nothing in A077.
    if (!m_profile.InverseSystem) {
        rbA077_std->setChecked(true);
        rbA077_inv->hide();
        findChild<QLabel*>(QStringLiteral("lbInvText"))->hide();
    }
}

// Step 2: the inputs and their diagram.
void TfrmWizPID_z52::BuildInputSelection(const QHash<QString, QWidget*>& tabs) {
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
        NewLabel(QStringLiteral("lbA001"), QStringLiteral("Setpoint Input (A001):"), body), 1, 0);
    grid->addWidget(cbWizA001, 1, 1, 1, 3);
    grid->addWidget(
        NewLabel(QStringLiteral("lbA076"), QStringLiteral("Feedback Input (A076)"), body), 2, 0);
    grid->addWidget(cbWizA076, 2, 1, 1, 3);
    // The labels start empty; ShowInputDiagram or ShowInputDiagram63 fills them as soon as A001 or
    // A076 has a row. The upper group is the setpoint side, the lower one the feedback side.
    lbSP1 = NewLabel(QStringLiteral("lbSP1"), {}, body);
    lbSPcollect = NewLabel(QStringLiteral("lbSPcollect"), {}, body);
    lbSP2 = NewLabel(QStringLiteral("lbSP2"), {}, body);
    lbPV1 = NewLabel(QStringLiteral("lbPV1"), {}, body);
    lbPVCollect = NewLabel(QStringLiteral("lbPVCollect"), {}, body);
    lbPV2 = NewLabel(QStringLiteral("lbPV2"), {}, body);
    lbDirectionTop = NewLabel(QStringLiteral("lbDirectionTop"), QStringLiteral("+"), body);
    lbDirectionBottom = NewLabel(QStringLiteral("lbDirectionBottom"), QStringLiteral("-"), body);
    for (QLabel* box : {lbSP1, lbSP2, lbPV1, lbPV2})
        box->setFrameShape(QFrame::Box);
    if (!m_profile.CalcFunction) {
        // One box per side, the input's range beside it.
        lbSP1->setObjectName(QStringLiteral("lbSP"));
        lbPV1->setObjectName(QStringLiteral("lbPV"));
        lbSP2->hide();
        lbPV2->hide();
    }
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
}

// A calibration tab: the four scale edits of the prefix, the offset choice and
// the graph.
void TfrmWizPID_z52::AddCalibration(QWidget* tab, const QString& prefix, const QString& graphName,
                                    const QStringList& items, const QString& xCaption,
                                    QComboBox*& offset, TQvPointGraph*& graph) {
    auto* grid = new QGridLayout(tab);
    const QStringList texts{
        QStringLiteral("y-Scale calibration START"), QStringLiteral("y-Scale calibration END"),
        QStringLiteral("x-Scale calibration START"), QStringLiteral("x-Scale calibration END")};
    // The captions stand in the order of the code digits: with the prefix A01, i = 0 makes ueA011
    // for the start level and i = 3 makes ueA014 for the end position. The edits enter m_edits
    // under their code, through which ConnectChanges and RowToControls find them.
    for (int i = 0; i < 4; ++i) {
        const QString code = prefix + QString::number(i + 1);
        auto* edit = new TUpDownEdit(tab);
        edit->setObjectName(QStringLiteral("ue") + code);
        m_edits.insert(code, edit);
        grid->addWidget(NewLabel(QStringLiteral("lb") + code,
                                 texts[i] + QStringLiteral(" (") + code + QStringLiteral("):"),
                                 tab),
                        i, 0);
        grid->addWidget(edit, i, 1);
    }
    // offset and graph are references to the members of the caller, so the assignments here set
    // cbA015, m_graphV and their counterparts. The position of an item is the value that
    // ItemComboChange stores in the row.
    offset = new QComboBox(tab);
    offset->setObjectName(QStringLiteral("cb") + prefix + QStringLiteral("5"));
    offset->addItems(items);
    grid->addWidget(offset, 4, 0, 1, 2);
    auto* panel = new QWidget(tab);
    // The first two characters of the graph's name are replaced: imGraphV gives a panel named
    // pnGraphV.
    panel->setObjectName(QStringLiteral("pn") + graphName.mid(2));
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    graph = new TQvPointGraph(panel);
    graph->setObjectName(graphName);
    graph->setMinimumSize(240, 160);
    auto* graphRow = new QHBoxLayout();
    graphRow->addWidget(
        NewLabel(graphName + QStringLiteral("YCaption"), QStringLiteral("Frequency (%)  "), panel));
    graphRow->addWidget(graph, 1);
    panelLayout->addLayout(graphRow, 1);
    panelLayout->addWidget(NewLabel(graphName + QStringLiteral("XCaption"), xCaption, panel), 0,
                           Qt::AlignHCenter);
    grid->addWidget(panel, 0, 2, 6, 1);
    grid->setRowStretch(5, 1);
}

void TfrmWizPID_z52::BuildCalibrations(const QHash<QString, QWidget*>& tabs) {
    // The offset items stand for the values 0 and 1 in this order: 0
    // gives output at the start level below the start point, 1 no output
    // below the start position, as the graph draws them.
    AddCalibration(tabs.value(QStringLiteral("[O] Calibration")), QStringLiteral("A01"),
                   QStringLiteral("imGraphV"),
                   {QStringLiteral("Minumum output till min. voltage"),
                    QStringLiteral("No output till min. voltage")},
                   QStringLiteral("Input (0...10V)"), cbA015, m_graphV);
    AddCalibration(tabs.value(QStringLiteral("[OI] Calibration")), QStringLiteral("A10"),
                   QStringLiteral("imGraphI"),
                   {QStringLiteral("Minumum output till min. current"),
                    QStringLiteral("No output till min. current")},
                   m_profile.GraphIXMin == 0 ? QStringLiteral("Input (0...20mA)")
                                             : QStringLiteral("Input (4...20mA)"),
                   cbA105, m_graphI);
    if (m_profile.PotiGraph)
        AddCalibration(tabs.value(QStringLiteral("Poti calibration")), QStringLiteral("A15"),
                       QStringLiteral("imGraphP"),
                       {QStringLiteral("Minumum output till min. turn"),
                        QStringLiteral("No output till min. turn")},
                       QStringLiteral("0...180°"), cbA155, m_graphP);
}

// Step 2: the calculating function.
void TfrmWizPID_z52::BuildCalcFunction(const QHash<QString, QWidget*>& tabs) {
    QWidget* calc = tabs.value(QStringLiteral("Calc function"));
    if (!calc)
        calc = new QWidget(this); // never shown: the profile has no calculating function
    // The combos below are created in either case, because ConnectChanges connects them without
    // asking the profile. Without the function they sit in a hidden widget and are never seen.
    calc->setVisible(m_profile.CalcFunction);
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
    form->addRow(QString(),
                 NewLabel(QStringLiteral("lbCalcResult"), QStringLiteral("= Calc result"), calc));
}

// A value edit of the code, in a row of the form.
void TfrmWizPID_z52::AddValueEdit(QFormLayout* form, QWidget* parent, const QString& code,
                                  const QString& text) {
    auto* edit = new TUpDownEdit(parent);
    edit->setObjectName(QStringLiteral("ue") + code);
    // Registering the edit is what makes it work: ConnectChanges walks m_edits to store the user's
    // input, and RowToControls uses the map to decide whether a code has an edit.
    m_edits.insert(code, edit);
    form->addRow(text, edit);
}

// A sentence of the limits tab with its result in bold: each result stands 2
// pixels right of the text before it.
QWidget* TfrmWizPID_z52::AddSentence(QVBoxLayout* layout, QWidget* body, const QString& name,
                                     const QString& before, QLabel*& result, const QString& after) {
    auto* line = new QWidget(body);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    row->addWidget(NewLabel(name + QStringLiteral("Before"), before, line));
    // result refers to a member of the dialog, which RowChanged fills later; until then the
    // sentence has a gap at this place.
    result = NewLabel(name, {}, line);
    QFont bold = result->font();
    bold.setBold(true);
    result->setFont(bold);
    row->addWidget(result);
    row->addWidget(NewLabel(name + QStringLiteral("After"), after, line));
    row->addStretch(1);
    layout->addWidget(line);
    return line;
}

// Step 3: output limits and their meaning in Hz.
void TfrmWizPID_z52::BuildLimitSettings(const QHash<QString, QWidget*>& tabs) {
    QWidget* body = tabs.value(QStringLiteral("Limiter settings"));
    auto* layout = new QVBoxLayout(body);
    layout->addWidget(NewLabel(
        QStringLiteral("lbStep3"),
        QStringLiteral("Define output limits and deviation error to protect your equipment"),
        body));
    auto* form = new QFormLayout();
    layout->addLayout(form);
    AddValueEdit(form, body, QStringLiteral("A061"),
                 QStringLiteral("Total maximum value for Inverter output (A061):"));
    if (m_profile.Deviation)
        AddValueEdit(form, body, QStringLiteral("A078"),
                     QStringLiteral("Maximum speed fluctation at output (A078):"));
    AddValueEdit(form, body, QStringLiteral("A062"),
                 QStringLiteral("Total minimum value for Inverter output (A062):"));
    // The unit after the number has to agree with LimitText: that method gives a percentage for
    // PercentOfMax, so the two sentences for A061 and A062 end in "%" only then.
    const bool percent = m_profile.LimitTexts == EPIDLimitTexts::PercentOfMax;
    AddSentence(layout, body, QStringLiteral("lbA004"),
                QStringLiteral("Your system maximum frequency is"), lbA004, QStringLiteral("Hz,"));
    AddSentence(layout, body, QStringLiteral("lbA061"),
                QStringLiteral("based on your settings the maximum output will not exceed"), lbA061,
                percent ? QStringLiteral("%,") : QStringLiteral("Hz,"));
    AddSentence(layout, body, QStringLiteral("lbA062"),
                QStringLiteral("and will not be lower then"), lbA062,
                percent ? QStringLiteral("% related to the full setpoint. scale.")
                        : QStringLiteral("Hz."));
    // The sentence is built in all profiles and just hidden without a deviation limit, so lbA078
    // always exists when RowChanged writes to it.
    m_a078Sentence =
        AddSentence(layout, body, QStringLiteral("lbA078"),
                    QStringLiteral("Duo to the fluctation limit the Inverter has an area of "),
                    lbA078, QStringLiteral("Hz to react to the PID error."));
    m_a078Sentence->setVisible(m_profile.Deviation);
    layout->addStretch(1);
}

// Step 3: the limits simulation.
void TfrmWizPID_z52::BuildLimitsSimulation(const QHash<QString, QWidget*>& tabs) {
    QWidget* sim = tabs.value(QStringLiteral("Result simulation"));
    auto* simLayout = new QVBoxLayout(sim);
    // The two series tables are arrays of different length and thus different types; the explicit
    // spans give both arms of the choice below one type.
    const bool short63 = m_profile.LimitsSimulation == EPIDSimKind::Limits63;
    simLayout->addWidget(NewSimulationChart(sim, QStringLiteral("ChartLimits"),
                                            short63 ? std::span<const TSeriesText>(Limits63Series)
                                                    : std::span<const TSeriesText>(LimitsSeries),
                                            m_series[0]));
    // Only the six-entry table has an index 5. The Limits63 chart ends at index 3 and must pass
    // both branches untouched.
    if (m_profile.LimitsSimulation == EPIDSimKind::Limits)
        m_series[0][5]->setColor(Qt::yellow);
    else if (!short63)
        m_series[0][5]->setColor(QColor::fromRgb(LightYellow));
    auto* sliderRow = new QHBoxLayout();
    lbSimSPMin = NewLabel(QStringLiteral("lbSimSPMin"), QStringLiteral("0"), sim);
    tbSetpoint = NewSetpointSlider(sim, QStringLiteral("tbSetpoint"));
    lbSimSPMax = NewLabel(QStringLiteral("lbSimSPMax"), QStringLiteral("100"), sim);
    sliderRow->addWidget(lbSimSPMin);
    sliderRow->addWidget(tbSetpoint, 1);
    sliderRow->addWidget(lbSimSPMax);
    simLayout->addLayout(sliderRow);
}

// Step 4: digital outputs.
void TfrmWizPID_z52::BuildOutputSettings(const QHash<QString, QWidget*>& tabs) {
    QWidget* body = tabs.value(QStringLiteral("Limits Settings"));
    auto* layout = new QVBoxLayout(body);
    layout->addWidget(NewLabel(
        QStringLiteral("lbStep4"),
        QStringLiteral("Define digital output signals to activate external devices"), body));
    auto* form = new QFormLayout();
    layout->addLayout(form);
    // The switching limits get no edits without the outputs step, so C052 and C053 are then
    // missing from m_edits and RowToControls does nothing for them.
    if (m_profile.OutputsStep) {
        AddValueEdit(form, body, QStringLiteral("C052"),
                     QStringLiteral("Switch ON limit for external device (C052):"));
        AddValueEdit(form, body, QStringLiteral("C053"),
                     QStringLiteral("Switch OFF limit for external device (C053):"));
    }
    AddValueEdit(form, body, QStringLiteral("C044"),
                 QStringLiteral("PID error warning level (C044):"));
    // Position 0 means that no output is used, and position k stands for the k-th code of
    // Outputs(). Where these fixed items stay in use, the profile's output codes must come in the
    // same order, with the alarm relay third.
    const QStringList outputs{GetMLText(mlWizPIDDigTermNotUsed),
                              QStringLiteral("Digital output 11"),
                              QStringLiteral("Digital output 12"), QStringLiteral("Alarm relay")};
    cbSelDigOutFBV = new QComboBox(body);
    cbSelDigOutFBV->setObjectName(QStringLiteral("cbSelDigOutFBV"));
    cbSelDigOutFBV->addItems(outputs);
    cbSelDigOutOD = new QComboBox(body);
    cbSelDigOutOD->setObjectName(QStringLiteral("cbSelDigOutOD"));
    cbSelDigOutOD->addItems(outputs);
    form->addRow(QStringLiteral("Assign FBV (07) to:"), cbSelDigOutFBV);
    form->addRow(QStringLiteral("Assign OD (04) to:"), cbSelDigOutOD);
    // The combo is hidden together with its caption and not left out, as ConnectChanges and
    // RowToControls use it in all profiles.
    form->setRowVisible(cbSelDigOutFBV, m_profile.OutputsStep);
    layout->addStretch(1);
}

// Step 4: the outputs simulation with its two lamps (where the profile has it).
void TfrmWizPID_z52::BuildOutputsSimulation(const QHash<QString, QWidget*>& tabs) {
    QWidget* sim = tabs.value(QStringLiteral("Result Simulation"));
    if (!sim)
        return;
    auto* simLayout = new QVBoxLayout(sim);
    simLayout->addWidget(
        NewSimulationChart(sim, QStringLiteral("ChartQx"), OutputsSeries, m_series[1]));
    auto* sliderRow = new QHBoxLayout();
    lbSimQxPIDMin = NewLabel(QStringLiteral("lbSimQxPIDMin"), QStringLiteral("0"), sim);
    tbqxPIDSP = NewSetpointSlider(sim, QStringLiteral("tbqxPIDSP"));
    lbSimQxPIDMax = NewLabel(QStringLiteral("lbSimQxPIDMax"), QStringLiteral("100"), sim);
    sliderRow->addWidget(lbSimQxPIDMin);
    sliderRow->addWidget(tbqxPIDSP, 1);
    sliderRow->addWidget(lbSimQxPIDMax);
    simLayout->addLayout(sliderRow);
    // The lamp pointer is passed by reference so that the member is set. Both lamps are switched
    // by the simulation tick alone.
    const auto led = [&](TQvLed*& lamp, const char* name, const char* caption) {
        lamp = new TQvLed(sim);
        lamp->setObjectName(QLatin1String(name));
        lamp->SetLedType(ltGREEN);
        lamp->SetCaption(QLatin1String(caption));
        lamp->setMinimumWidth(300);
        simLayout->addWidget(lamp);
    };
    led(plQx2ndStage, "plQx2ndStage", "Digital output for second stage function");
    led(plQxDevWarn, "plQxDevWarn", "Digital output for deviation warning");
}

// Step 5: digital inputs.
void TfrmWizPID_z52::BuildDigitalInputs(const QHash<QString, QWidget*>& tabs) {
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
    // One column is made for each input the profile can have. A given inverter class may have
    // fewer; RowChanged puts a dash in the columns left over.
    for (int i = 0; i < m_profile.InputCount; ++i) {
        grid->addWidget(
            NewLabel(QStringLiteral("lbInNo%1").arg(i + 1), QString::number(i + 1), body), 3, i);
        lbIn[i] = NewLabel(QStringLiteral("lbIn%1").arg(i + 1), {}, body);
        grid->addWidget(lbIn[i], 4, i);
    }
    grid->setRowStretch(5, 1);
}

// Step 5: the virtual setpoint and the values it gives.
void TfrmWizPID_z52::BuildMisc(const QHash<QString, QWidget*>& tabs) {
    QWidget* misc = tabs.value(QStringLiteral("Misc"));
    auto* form = new QFormLayout(misc);
    // This is a plain line edit without a row behind it: its text is only multiplied with A075 for
    // the display and is never stored in the template.
    ueVirtualSP = new QLineEdit(QStringLiteral("0"), misc);
    ueVirtualSP->setObjectName(QStringLiteral("ueVirtualSP"));
    form->addRow(QStringLiteral("Virtual Setpoint"), ueVirtualSP);
    AddValueEdit(form, misc, QStringLiteral("A075"), QStringLiteral("PID-Scale Conversion (A075)"));
    // The four labels show the same number, as ShowVirtualSetpoint writes one text to all of them.
    lbRF001 = NewLabel(QStringLiteral("lbRF001"), {}, misc);
    lbRA020 = NewLabel(QStringLiteral("lbRA020"), {}, misc);
    lbRA035 = NewLabel(QStringLiteral("lbRA035"), {}, misc);
    lbRD004 = NewLabel(QStringLiteral("lbRD004"), {}, misc);
    form->addRow(QStringLiteral("PID Setpoint (F001)"), lbRF001);
    form->addRow(QStringLiteral("Multispeed 1 (A020)"), lbRA020);
    form->addRow(QStringLiteral("Multispeed 15 (A035)"), lbRA035);
    form->addRow(QStringLiteral("Feedback monitor (d004)"), lbRD004);
}

// The button bar (and the simulation timer, made before the buttons).
void TfrmWizPID_z52::BuildButtons(QVBoxLayout* main) {
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    const auto button = [&](QPushButton*& b, const char* name, const char* text) {
        b = new QPushButton(QLatin1String(text), this);
        b->setObjectName(QLatin1String(name));
        // A dialog presses an auto-default button on Enter. Turning this off keeps Enter in a
        // value edit from also pressing Finish or Next.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    };
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // A tick every 20 ms at most, which is up to 50 new points per second. The timer is not
    // started here but by StartSimulation.
    Timer1->setInterval(20);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    // Connected only now because adding the first tab already changes the current tab, and the
    // handlers use Timer1, which did not exist while the tabs were built.
    connect(pcSteps[2], &QTabWidget::currentChanged, this, [this] { pcStep3Change(); });
    connect(pcSteps[3], &QTabWidget::currentChanged, this, [this] { pcStep4Change(); });

    button(btFinish, "btFinish", "Finish...");
    button(btBack, "btBack", "Back");
    button(btNext, "btNext", "Next");
    button(btCancel, "btCancel", "Cancel");
    btBack->setEnabled(false);
    main->addLayout(buttons);
}

void TfrmWizPID_z52::ConnectClicks() {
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
        // The other button is cleared first and its handler returns at once when it becomes
        // unticked, so one click stores A077 exactly once. SetRowValue then leads to RowChanged,
        // which swaps the plus and minus signs of the diagram.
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
    // The box cannot be cleared: unticking it ticks it again, and that second signal arrives with
    // on = true and ends there. The tick thus agrees with the 1 that TntFormShow stores in A071.
    connect(cbA071, &QCheckBox::toggled, this, [this](bool on) {
        if (!on)
            cbA071->setChecked(true);
    });
    connect(cbDigInPIDDisable, &QCheckBox::toggled, this, [this] { InputBoxClick(FnPIDDisable); });
    connect(cbDigInPIDreset, &QCheckBox::toggled, this, [this] { InputBoxClick(FnPIDReset); });
}

void TfrmWizPID_z52::ConnectChanges() {
    // Combo boxes and edits: the user's changes only (code sets them quietly).
    connect(cbWizA001, &QComboBox::currentIndexChanged, this,
            [this] { MenuComboChange(cbWizA001, QStringLiteral("A001")); });
    connect(cbWizA076, &QComboBox::currentIndexChanged, this,
            [this] { MenuComboChange(cbWizA076, QStringLiteral("A076")); });
    connect(cbA015, &QComboBox::currentIndexChanged, this,
            [this] { ItemComboChange(cbA015, QStringLiteral("A015")); });
    connect(cbA105, &QComboBox::currentIndexChanged, this,
            [this] { ItemComboChange(cbA105, QStringLiteral("A105")); });
    // cbA155 is only created with the potentiometer tab, so it is the one offset combo that may be
    // null.
    if (cbA155)
        connect(cbA155, &QComboBox::currentIndexChanged, this,
                [this] { ItemComboChange(cbA155, QStringLiteral("A155")); });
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
    // The code and the pointer are captured by copy, since the loop variables are gone when the
    // signal arrives. GetIntValue is stored as it is, without scaling, so the edit must use the
    // same magnifier as the row; ConfigureEdit sets it.
    for (auto it = m_edits.cbegin(); it != m_edits.cend(); ++it) {
        const QString code = it.key();
        TUpDownEdit* edit = it.value();
        connect(edit, &TUpDownEdit::OnChange, this,
                [this, code, edit] { SetRowValue(code, edit->GetIntValue()); });
    }
    // textEdited is sent for typing and not for setText. The call stores nothing; it reaches
    // ShowVirtualSetpoint through the A075 branch of RowChanged, and therefore needs an A075 row
    // to have an effect.
    connect(ueVirtualSP, &QLineEdit::textEdited, this,
            [this] { RowChanged(QStringLiteral("A075")); });
}

// --- Show -------------------------------------------------------------------------

void TfrmWizPID_z52::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, for instance when a minimised window is
    // restored. Running TntFormShow for those would replace the template and lose what the user
    // has entered.
    if (!event->spontaneous())
        TntFormShow();
}

// Starts the wizard afresh for the active inverter. The order matters: state and template first,
// then the graphs, then all rows, then the controls. Many controls depend on several rows, so they
// are filled only when every row has been added.
void TfrmWizPID_z52::TntFormShow() {
    Rejected = false;
    m_reported.clear();
    m_boxShown = false;
    m_missing.Clear();
    m_inverter = m_context.ActiveInverter ? m_context.ActiveInverter() : nullptr;
    // An inverter of an unsupported class does not end the method. It runs on with Rejected set,
    // and SetRowValue, RowChanged and RowToControls then return at once, so nothing is stored
    // until the queued rejection closes the dialog. Without an inverter there is nothing to build
    // a template from, hence the return.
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
    // The map holds pointers to rows of the template just released, so it must be emptied before
    // anything calls Row().
    m_rows.clear();
    m_template = TTemplate::Create(nullptr, m_inverter);
    m_template->WizardTemplate = true;
    m_template->TName = QStringLiteral("PID Wizard result");
    // InputCount and Outputs choose their terminals by this class, so it has to be set before any
    // combo is filled or searched.
    m_templateClass = int(m_inverter->InvClass());
    MultiChange = false;
    // This part must run once per dialog: MakeGraph adds four points to a graph at each call, so a
    // second show would otherwise leave eight.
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
        m_calibrations[0].Graph = m_graphV;
        m_calibrations[0].Rows = GraphVRows;
        MakeGraph(m_calibrations[0], {QPoint(0, 0), QPoint(0, 0), QPoint(0, 0), QPoint(0, 0)}, 0,
                  10, 1);
        m_calibrations[1].Graph = m_graphI;
        m_calibrations[1].Rows = GraphIRows;
        MakeGraph(m_calibrations[1],
                  {QPoint(0, 0), QPoint(0, 0), QPoint(1000, 0), QPoint(1000, 0)},
                  m_profile.GraphIXMin, 20, 2);
        if (m_graphP) {
            m_calibrations[2].Graph = m_graphP;
            m_calibrations[2].Rows = GraphPRows;
            MakeGraph(m_calibrations[2],
                      {QPoint(0, 0), QPoint(0, 0), QPoint(1000, 0), QPoint(1000, 0)}, 0, 180, 20);
        }
        Initialised = true;
    }

    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The guard restores the cursor on every way out of the method, as override cursors are
    // stacked and one left behind would stay for the whole application.
    const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    {
        // Controls showing several rows (the terminals) read rows not added
        // yet: those are no missing parameters.
        m_addingRows = true;
        const auto added = qScopeGuard([this] { m_addingRows = false; });
        // A code the inverter does not know gets no entry in m_rows. The remaining code must cope
        // with that: Row() then gives null and the methods that take a code fall back to zero or
        // do nothing.
        for (const char* code : m_profile.RowCodes)
            if (!AddWizardRow(QLatin1String(code)))
                m_missing.Note(QLatin1String(code));
    }
    // One box names every parameter the inverter lacks, before the reads
    // below would report them one by one; a rejected inverter was told why
    // already.
    if (const QString text = m_missing.TakeReport(); !text.isEmpty() && !Rejected) {
        m_services.ShowStatusMsg(text, 1, 4);
        // From here on ShowStatusError no longer asks for a box, so an incomplete inverter leads
        // to one box and further lines without one.
        m_boxShown = true;
    }

    FillMenuCombo(cbWizA001, QStringLiteral("A001"));
    FillMenuCombo(cbWizA076, QStringLiteral("A076"));
    // Stored without looking at the value read from the inverter: applying the result of this
    // wizard turns PID control on.
    SetRowValue(QStringLiteral("A071"), 1);
    for (const char* code : {"A077", "A011", "A012", "A013", "A014", "A015"})
        RowToControls(QLatin1String(code));
    // One call is enough for the whole graph, because RowsToGraph reads all five rows of the
    // calibration whichever of them is named. The same holds for A101 and A151 below.
    RowChanged(QStringLiteral("A011"));
    for (const char* code : {"A101", "A102", "A103", "A104", "A105"})
        RowToControls(QLatin1String(code));
    RowChanged(QStringLiteral("A101"));
    if (m_profile.PotiGraph) {
        for (const char* code : GraphPRows)
            RowToControls(QLatin1String(code));
        RowChanged(QStringLiteral("A151"));
    }
    if (m_profile.CalcFunction) {
        FillMenuCombo(cbA141, QStringLiteral("A141"));
        FillMenuCombo(cbA142, QStringLiteral("A142"));
    }
    for (const char* code : {"A143", "A061", "A062", "A078"})
        RowToControls(QLatin1String(code));
    // A004 has no control in this dialog, so its label and those of the limits that are worked out
    // from it are brought up to date by hand here.
    for (const char* code : {"A004", "A061", "A062", "A078"})
        RowChanged(QLatin1String(code));
    FillOutputCombo();
    for (const char* code : {"C021", "C052", "C053", "C044"})
        RowToControls(QLatin1String(code));

    for (QComboBox* combo : {cbDigInSelPIDDisable, cbDigInSelPIDReset}) {
        // The first item added to an empty combo becomes the current one. With signals on, that
        // would run InputComboChange, which takes the function away from the input that has it.
        const QSignalBlocker quiet(combo);
        combo->clear();
        combo->addItem(GetMLText(mlWizPIDDigTermNotUsed));
        for (int i = 1; i <= InputCount(); ++i)
            combo->addItem(FormatMLText(mlWizPIDDigInNum, {QString::number(i)}));
    }
    RowToControls(QStringLiteral("C001"));
    RowChanged(QStringLiteral("C001"));
    RowToControls(QStringLiteral("A075"));
    // Read after RowToControls has placed the combos: index 0 means that no input has the
    // function. Where the tick changes, InputBoxClick runs and also enables or disables the combo.
    cbDigInPIDDisable->setChecked(cbDigInSelPIDDisable->currentIndex() > 0);
    cbDigInPIDreset->setChecked(cbDigInSelPIDReset->currentIndex() > 0);
    ShowPage();
}

// Position k in the combo must stand for output k of Outputs(), as OutputComboChange and
// FindOutputWithFunction count that way. The last output gets the alarm text and the others are
// numbered from 11: three outputs give 11, 12 and the alarm relay.
void TfrmWizPID_z52::FillOutputCombo() {
    if (m_profile.OutputsStep)
        return; // the form's fixed items
    // The outputs of the inverter's class; the alarm relay last.
    const std::span<const char* const> outputs = Outputs();
    // Blocked for the same reason as the input combos: refilling would otherwise count as a choice
    // and reset the output that has the function.
    const QSignalBlocker quiet(cbSelDigOutOD);
    cbSelDigOutOD->clear();
    cbSelDigOutOD->addItem(GetMLText(mlWizPIDDigTermNotUsed));
    // Written as i + 1 < size() because size() is unsigned: size() - 1 would wrap to a huge number
    // for an empty list.
    for (size_t i = 0; i + 1 < outputs.size(); ++i)
        cbSelDigOutOD->addItem(
            FormatMLText(mlWizPIDDigOutNumber, {QString::number(11 + int(i))}));
    cbSelDigOutOD->addItem(GetMLText(mlWizPIDDigOutAlarm));
}

// The start coordinates only hold until the first RowsToGraph call. What lasts are the indexes
// from AddPoint, kept in calibration.P, by which later code finds each point again.
// calibration.Graph must be set before the call.
void TfrmWizPID_z52::MakeGraph(TCalibration& calibration, std::array<QPoint, 4> start, int xMin,
                               int xMax, int xStep) {
    TQvPointGraph& graph = *calibration.Graph;
    graph.OnPointMoved = [this](TQvPointGraph& g, int index) {
        GraphPointMoved(g, index);
    };
    for (int i = 0; i < 4; ++i)
        calibration.P[size_t(i)] = graph.AddPoint(start[size_t(i)]);
    graph.XMin = xMin;
    graph.XMax = xMax;
    graph.XStep = xStep;
    graph.YStep = 20;
    graph.Paint();
}

// Gives null when the inverter has no such parameter, which the caller notes as missing. The row
// goes into m_rows before RowToControls is called, as that method looks the row up there.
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
    // The key is usually the parameter code; MenuValueAt adds a prefix so that its message and
    // that of RowInt for the same code are both shown once.
    m_reported.insert(key);
    m_services.ShowStatusMsg(text, 1, m_boxShown ? 0 : 4);
    m_boxShown = true;
}

// Gives the stored integer, still multiplied by the magnifier. A missing or unset value reads as
// 0, so callers that must tell it from a real 0 have to test Row() first.
qint32 TfrmWizPID_z52::RowInt(const QString& code) {
    const TTemplateData* row = Row(code);
    if (row && row->Value.Valid)
        return row->Value.Value;
    // A row the show's box named already reads as 0 without a word.
    if (!row && m_missing.Named(code))
        return 0;
    ShowStatusError(code, row ? QStringLiteral("Value not inited") : TMissingParams::Text());
    return 0;
}

// The value in its unit: 455 with a magnifier of 10 gives 45.5. A magnifier below 1 counts as 1 to
// avoid a division by zero. Unlike RowInt, a missing row gives 0 without any message.
float TfrmWizPID_z52::RowValue(const QString& code) {
    const TTemplateData* row = Row(code);
    if (!row)
        return 0;
    return float(RowInt(code)) / float(qMax(1, row->Magnifier));
}

// The one place where a row's value is changed. The value is the raw integer, not the scaled
// number. With MultiChange set, the follow-up in RowChanged is left to the caller, who must call
// it when the group of changes is complete. The control of the row is not updated; callers do that
// with RowToControls.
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

// Converts a number in its unit to the raw integer of the row, cutting off the rest: 43 with a
// magnifier of 10 is stored as 430.
void TfrmWizPID_z52::SetRowScaled(const QString& code, double value) {
    if (const TTemplateData* row = Row(code))
        SetRowValue(code, qint32(value * row->Magnifier));
}

// Turns a position in the parameter's menu into the value there. The two differ where a menu has
// gaps: with the values 0, 1, 2, 3 and 10, position 4 gives 10. A position outside the menu gives
// 0.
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

// A value that the menu does not list is shown as its plain number, so an unusual setting of a
// terminal stays visible.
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
        // Without the blocker the first item added would become current and be stored in the row
        // at once, overwriting the value that the loop is about to look for.
        const QSignalBlocker quiet(combo);
        combo->clear();
        if (Rejected)
            return;
        const TTemplateData* row = Row(code);
        if (!row || !row->Param || !row->Param->MenuItems) {
            // A parameter without a row or a menu leaves the combo empty and red, and the change
            // handler is not run for it.
            SetRed(combo, true);
            return;
        }
        const AR_ValStringArray& menu = *row->Param->MenuItems;
        int selected = -1;
        for (int i = 0; i < menu.size(); ++i) {
            // Each item carries its menu position as data, which MenuComboChange hands to
            // MenuValueAt. The test selected < 0 keeps the first match when a value is listed
            // twice.
            combo->addItem(ValStringValueText(menu[i].Value, row->Magnifier, menu, false), i);
            if (row->Value.Valid && menu[i].Value == row->Value.Value && selected < 0)
                selected = i;
        }
        // Stays at -1 when the value is unset or not in the menu. MenuComboChange ignores that
        // index, so the row keeps its value; otherwise the signal sent below stores the same value
        // again and so refreshes the diagram through RowChanged.
        combo->setCurrentIndex(selected);
    }
    // The change handler runs once the combo is filled.
    emit combo->currentIndexChanged(combo->currentIndex());
}

// Takes magnifier and range from the row, as raw integers like the values themselves. withZero
// lets the edit take the additional range value of the row into account; without it that setting
// of the edit is not touched.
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
    // Reads the row without a null test, so callers must have checked that it exists;
    // RowToControls does so in its first line.
    edit->SetValText(MagnifiedIntToStr(RowInt(code), qMax(1, Row(code)->Magnifier)));
}

void TfrmWizPID_z52::ShowExamplePicture(bool inverse) {
    // The second picture is given the place of the first before the swap, so that both appear at
    // the same spot whether or not the layout has placed the hidden one.
    imExample2->setGeometry(imExample1->geometry());
    imExample1->setVisible(!inverse);
    imExample2->setVisible(inverse);
}

// Brings the control of a row in line with its value. Combos are set quietly, since a change
// signal would write the value back. C001 stands for all inputs and C021 for all outputs: a
// terminal combo depends on every terminal row, so these two codes search them all. Codes without
// a control fall through.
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
               code == QLatin1String("A143") || (cbA155 && code == QLatin1String("A155"))) {
        QComboBox* combo = code == QLatin1String("A015")   ? cbA015
                           : code == QLatin1String("A105") ? cbA105
                           : code == QLatin1String("A155") ? cbA155
                                                           : cbA143;
        // The item position is the value for these combos. A value without an item, such as 2 for
        // an offset with two items, clears the selection instead of showing a wrong one.
        const qint32 value = RowInt(code);
        SelectQuietly(combo, value >= 0 && value < combo->count() ? value : -1);
    } else if (m_edits.contains(code)) {
        const bool limit = code == QLatin1String("A061") || code == QLatin1String("A062");
        const bool withZero = m_profile.EditConfig == EPIDEditConfig::AllWithZero ||
                              (limit && m_profile.EditConfig == EPIDEditConfig::LimitsWithZero);
        ShowEditValue(m_edits.value(code), code, withZero);
    } else if (code == QLatin1String("C001")) {
        // FindInputWithFunction returns 0 when no input has the function, and 0 is also the
        // position of the "not used" item, so the result can be selected directly.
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
    // The row is a percentage of the maximum frequency: with A004 at 50 Hz and a limit of 80 % the
    // text is 40.0.
    return FixedText(double(RowValue(QStringLiteral("A004"))) * double(RowValue(code)) / 100.0, 1);
}

// For PercentOfMax the row holds a frequency and the calculation runs the other way from HzText:
// 40 Hz with A004 at 50 Hz gives 80.0. Plain shows the row's own number.
QString TfrmWizPID_z52::LimitText(const QString& code) {
    switch (m_profile.LimitTexts) {
    case EPIDLimitTexts::Hz:
        return HzText(code);
    case EPIDLimitTexts::PercentOfMax: {
        // Percent of the maximum frequency; an unknown or unset maximum
        // gives no percentage.
        const float a004 = RowValue(QStringLiteral("A004"));
        if (!(a004 > 0))
            return QStringLiteral("-");
        return FixedText(double(RowValue(code) * 100 / a004), 1);
    }
    case EPIDLimitTexts::Plain:
        break;
    }
    return FixedText(double(RowValue(code)), 1);
}

// Follows up a stored change: it corrects the partner row, then updates the labels, the diagram or
// the graph that depend on the code, and at last the buttons. It never writes the row it was
// called for, only the partner, so it is also used to refresh the display when nothing was
// changed.
void TfrmWizPID_z52::RowChanged(const QString& code) {
    if (!Row(code) || Rejected)
        return;
    // A start position above its end drags the end along, an end below its
    // start drags the start along.
    static constexpr std::array<std::pair<const char*, const char*>, 3> Ranges{
        std::pair{"A013", "A014"}, std::pair{"A103", "A104"}, std::pair{"A153", "A154"}};
    // With A013 raised to 60 while A014 is 50, A014 is stored as 60 too. That store calls
    // RowChanged for A014, where both are now equal, so the recursion ends after one round. Raw
    // integers are compared and copied, which presumes the same magnifier for both rows of a pair.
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
    static const QStringList Inputs{"C001", "C002", "C003", "C004",
                                    "C005", "C006", "C007", "C008"};
    // Both sources are drawn together, since the setpoint box depends on the feedback source as
    // well.
    if (code == QLatin1String("A001") || code == QLatin1String("A076")) {
        if (m_profile.CalcFunction)
            ShowInputDiagram();
        else
            ShowInputDiagram63();
    } else if (code == QLatin1String("A077")) {
        const bool inverse = RowInt(code) == 1;
        lbDirectionTop->setText(inverse ? QStringLiteral("-") : QStringLiteral("+"));
        lbDirectionBottom->setText(inverse ? QStringLiteral("+") : QStringLiteral("-"));
    } else if (TCalibration* calibration = CalibrationOfRow(code)) {
        RowsToGraph(*calibration);
    } else if (code == QLatin1String("A004")) {
        lbA004->setText(QString::number(qint64(std::trunc(RowValue(code)))));
        // The range of a set point that is no analogue input follows it.
        if (!m_profile.CalcFunction)
            ShowInputDiagram63();
    } else if (code == QLatin1String("A061")) {
        lbA061->setText(LimitText(code));
    } else if (code == QLatin1String("A062")) {
        lbA062->setText(LimitText(code));
    } else if (code == QLatin1String("A078")) {
        lbA078->setText(HzText(code));
    } else if (code.startsWith(QLatin1String("C02")) && code.size() == 4 && code[3] >= u'1' &&
               code[3] <= u'6') {
        // The codes C021 to C026 all lead here, as moving a function from one output to another
        // changes two rows but only one selection.
        RowToControls(QStringLiteral("C021"));
    } else if (Inputs.contains(code)) {
        // The profile decides how many labels exist, the class of the inverter how many inputs it
        // really has. All labels are rewritten, so any one input code refreshes the whole line.
        for (int i = 0; i < m_profile.InputCount; ++i)
            lbIn[i]->setText(i < InputCount() ? InputFunctionText(Inputs[i]) : QStringLiteral("-"));
        RowToControls(QStringLiteral("C001"));
    } else if (code == QLatin1String("A075")) {
        ShowVirtualSetpoint();
    }
    // Reached for every code with a row, so the lock on Next and Finish follows a change of A001
    // or A076 at once.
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
        // The setpoint comes from an analogue input and takes the one that the feedback leaves
        // free: A076 = 0 uses [OI] for the feedback, so the setpoint shows [O]; A076 = 1 gives the
        // reverse.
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
    // The value 10 means that the calculated result of both inputs is used. Only one side may have
    // it; UpdateNavigation blocks the way on under the same condition, so the two tests must stay
    // in step.
    const bool both = a001 == 10 && a076 == 10;
    SetRed(cbWizA001, both);
    SetRed(cbWizA076, both);
    // The tab of the calculating function is offered only while one side uses its result. The
    // lookup relies on m_calcTab, so this method is for profiles with that function; RowChanged
    // makes the choice.
    pcSteps[1]->setTabVisible(pcSteps[1]->indexOf(m_calcTab), a001 == 10 || a076 == 10);
}

// The boxes name the source, and the "collect" labels, which hold a sign in the other diagram,
// show its range here.
void TfrmWizPID_z52::ShowInputDiagram63() {
    // One box per side with the input's range beside it. A source that is no
    // analogue input (potentiometer, F001, RS485, expansion card) gives the
    // frequency itself: its range runs up to the maximum frequency A004.
    const QString o = GetMLText(mlWizPIDInputInfo1);
    const QString oi = GetMLText(mlWizPIDInputInfo2);
    const QString volts = QStringLiteral("0...10V");
    const QString amps = QStringLiteral("4...20mA");
    // The Row() test leaves the range empty when the inverter has no A004, where reading it would
    // give a misleading 0 Hz. Fractions are cut off: 50.5 gives "0...50Hz".
    const QString frequency =
        Row(QStringLiteral("A004"))
            ? QStringLiteral("0...%1Hz").arg(qint64(std::trunc(RowValue(QStringLiteral("A004")))))
            : QString();
    const qint32 a001 = RowInt(QStringLiteral("A001"));
    const qint32 a076 = RowInt(QStringLiteral("A076"));
    QString box, range;
    switch (a001) {
    case 0:
        box = GetMLText(mlWizPID63InputInfo0);
        range = frequency;
        break;
    case 1:
        // Again the setpoint gets the input that the feedback does not use, and the range text has
        // to change with it: with A076 = 1 it is [OI] with the current range.
        box = a076 == 1 ? oi : o;
        range = a076 == 1 ? amps : volts;
        break;
    case 2:
        box = GetMLText(mlWizPIDInputInfo3);
        range = frequency;
        break;
    case 3:
        box = QStringLiteral("RS485");
        range = frequency;
        break;
    case 4:
        box = GetMLText(mlWizPID63InputInfo5);
        range = frequency;
        break;
    case 5:
        box = GetMLText(mlWizPID63InputInfo6);
        range = frequency;
        break;
    default:
        break;
    }
    lbSP1->setText(box);
    lbSPcollect->setText(range);
    switch (a076) {
    case 0:
        lbPV1->setText(oi);
        lbPVCollect->setText(amps);
        break;
    case 1:
        lbPV1->setText(o);
        lbPVCollect->setText(volts);
        break;
    default:
        lbPV1->clear();
        lbPVCollect->clear();
        break;
    }
}

// --- Calibration graphs ----------------------------------------------------------------

TfrmWizPID_z52::TCalibration* TfrmWizPID_z52::CalibrationOf(const TQvPointGraph* graph) {
    // Graph stays null for a calibration that the profile does not have, so a null argument must
    // not count as a match.
    for (TCalibration& c : m_calibrations)
        if (graph && c.Graph == graph)
            return &c;
    return nullptr;
}

// Unused calibrations are skipped because their Rows are not filled. A null result tells
// RowChanged that the code belongs to no graph, and it goes on to its other cases.
TfrmWizPID_z52::TCalibration* TfrmWizPID_z52::CalibrationOfRow(const QString& code) {
    for (TCalibration& c : m_calibrations)
        if (c.Graph)
            for (const char* row : c.Rows)
                if (code == QLatin1String(row))
                    return &c;
    return nullptr;
}

std::array<int, 4> TfrmWizPID_z52::GraphPoints(const TQvPointGraph& graph) const {
    for (const TCalibration& c : m_calibrations)
        if (c.Graph == &graph)
            return c.P;
    // An unknown graph gives four times -1, which is no valid point index; callers must not use
    // the result unchecked.
    return {-1, -1, -1, -1};
}

qint32 TfrmWizPID_z52::RowCoordinate(const QString& code) {
    // Per mille of the axis from the row's integer: value x 10 without
    // going through single precision, so that the coordinate is the one the
    // row's text shows (0.7 gives 7, not 6).
    const TTemplateData* row = Row(code);
    if (!row)
        return 0;
    // The product is formed in 64 bits so that a large raw value cannot overflow before the
    // division. With a magnifier of 10, the raw value 455 for 45.5 gives 455 per mille.
    return qint32(qint64(RowInt(code)) * 10 / qMax(1, row->Magnifier));
}

// Places all four points from the five rows. P1 and P2 come from the rows directly, while P0 and
// P3 are derived: P0 lies at the left edge or at the foot of the start point, P3 at the right edge
// on the end level.
void TfrmWizPID_z52::RowsToGraph(TCalibration& c) {
    TQvPointGraph& graph = *c.Graph;
    // The points wait for the end of a drag, and for the rows the graph
    // writes itself.
    if (graph.DragIndex >= 0 || m_graphMoving)
        return;
    auto& points = graph.Points;
    const QPoint start(RowCoordinate(QLatin1String(c.Rows[StartPos])),
                       RowCoordinate(QLatin1String(c.Rows[StartLevel])));
    points[size_t(c.P[P1])] = start;
    const QString offset = QLatin1String(c.Rows[Offset]);
    const bool noOutput = Row(offset) && RowInt(offset) != 0;
    // For a start at (200, 300) a set offset puts P0 at (200, 0), which draws a vertical step;
    // otherwise it lies at (0, 300), which draws a level line up to the start.
    points[size_t(c.P[P0])] = noOutput ? QPoint(start.x(), 0) : QPoint(0, start.y());
    const QPoint end(RowCoordinate(QLatin1String(c.Rows[EndPos])),
                     RowCoordinate(QLatin1String(c.Rows[EndLevel])));
    points[size_t(c.P[P2])] = end;
    points[size_t(c.P[P3])] = QPoint(1000, end.y());
    graph.Paint();
}

// Keeps a dragged point inside the plot of 0 to 1000 per mille on both axes. An index the graph
// does not have is ignored.
void TfrmWizPID_z52::ClampGraphPoint(TQvPointGraph& graph, int index) {
    if (index < 0 || index >= graph.PointCount())
        return;
    QPoint& p = graph.Points[size_t(index)];
    p = QPoint(qBound(0, p.x(), 1000), qBound(0, p.y(), 1000));
}

// Takes a dragged point over into the rows. The points are first brought into a valid shape among
// themselves, then all rows are written, and the edits follow at the end because SetRowValue does
// not touch them.
void TfrmWizPID_z52::GraphPointMoved(TQvPointGraph& graph, int index) {
    TCalibration* c = CalibrationOf(&graph);
    if (!c)
        return;
    auto& points = graph.Points;
    const auto at = [&](int which) -> QPoint& {
        return points[size_t(c->P[size_t(which)])];
    };
    const auto row = [&](int which) {
        return QLatin1String(c->Rows[size_t(which)]);
    };
    // The rows written here wait with the points until the move is done.
    m_graphMoving = true;
    // The guard clears the flag on all ways out, including the early return for a point that
    // belongs to none of the four. Left set, it would stop the graph from following the edits.
    const auto done = qScopeGuard([this] { m_graphMoving = false; });
    if (index == c->P[P3]) {
        ClampGraphPoint(graph, index);
        // The full scale point moves up and down only and takes the end point with it, so the line
        // between them stays level.
        at(P3).setX(1000);
        at(P2).setY(at(P3).y());
        // Both operands are integers, so dragging works in whole units: 875 per mille is stored as
        // 87, while finer values can be typed into the edit.
        SetRowScaled(row(EndLevel), at(P2).y() / 10);
    } else if (index == c->P[P0] || index == c->P[P1] || index == c->P[P2]) {
        ClampGraphPoint(graph, index);
        // Start and end keep their order.
        if (index == c->P[P1] && at(P2).x() < at(P1).x())
            at(P2).setX(at(P1).x());
        if (index == c->P[P2] && at(P2).x() < at(P1).x())
            at(P1).setX(at(P2).x());
        SetRowScaled(row(StartPos), at(P1).x() / 10);
        SetRowScaled(row(StartLevel), at(P1).y() / 10);
        // The offset point to the upper left: output at the start level
        // below the start point; to the lower right: none below the start.
        if (at(P0).x() < at(P0).y()) {
            at(P0) = QPoint(0, at(P1).y());
            SetRowValue(row(Offset), 0);
        } else {
            at(P0) = QPoint(at(P1).x(), 0);
            SetRowValue(row(Offset), 1);
        }
        SetRowScaled(row(EndPos), at(P2).x() / 10);
        SetRowScaled(row(EndLevel), at(P2).y() / 10);
        at(P3) = QPoint(1000, at(P2).y());
    } else {
        return;
    }
    // Shows the stored values in the edits and the offset combo, rounding to whole units included.
    for (int which : {StartLevel, EndLevel, StartPos, EndPos, Offset})
        RowToControls(row(which));
}

// --- Result simulations ------------------------------------------------------------------

TPIDSimState TfrmWizPID_z52::SimState(int step) const {
    // The cast is needed because RowValue is not const: reading a row may report an unset value
    // and record that report. The rows themselves are not changed.
    auto* self = const_cast<TfrmWizPID_z52*>(this);
    const auto value = [self](const char* code) {
        return self->RowValue(QLatin1String(code));
    };
    TPIDSimState state;
    const std::vector<QLineSeries*>& series = m_series[step == 4 ? 1 : 0];
    // One series is enough to count, as each tick appends to the series of a chart together.
    state.Points = series.empty() ? 0 : int(series.front()->count());
    if (step == 4) {
        state.Kind = EPIDSimKind::Outputs;
        state.Setpoint = tbqxPIDSP ? tbqxPIDSP->value() : 0;
        state.C044 = value("C044");
        state.C052 = value("C052");
        state.C053 = value("C053");
        // The lamps hold the previous switching state, which goes into the next tick; this is how
        // the simulation remembers it between ticks. The null tests cover profiles without the
        // lamps.
        state.SecondStage = plQx2ndStage && plQx2ndStage->ONOFF();
        state.DeviationWarning = plQxDevWarn && plQxDevWarn->ONOFF();
    } else {
        state.Kind = m_profile.LimitsSimulation;
        state.Setpoint = tbSetpoint->value();
        state.A004 = value("A004");
        state.A061 = value("A061");
        state.A062 = value("A062");
        // Without a deviation limit A078 is not read and the field keeps its default.
        if (m_profile.Deviation)
            state.A078 = value("A078");
    }
    return state;
}

void TfrmWizPID_z52::StartSimulation(int step) {
    // The series are emptied before SimState is called, so the state counts no points and the
    // chart begins again at the left.
    for (QLineSeries* s : m_series[step == 4 ? 1 : 0])
        s->clear();
    QSlider* slider = step == 4 ? tbqxPIDSP : tbSetpoint;
    QLabel* low = step == 4 ? lbSimQxPIDMin : lbSimSPMin;
    QLabel* high = step == 4 ? lbSimQxPIDMax : lbSimSPMax;
    const std::array<int, 2> range = TPIDSimulation::SliderRange(SimState(step));
    // QSlider keeps its limits in order and pulls the value into the new range, so the slider
    // stays valid between the two calls. The labels are read back from the slider and show what it
    // really uses.
    slider->setMaximum(range[1]);
    slider->setMinimum(range[0]);
    low->setText(QString::number(slider->minimum()));
    high->setText(QString::number(slider->maximum()));
    // Step 4 begins in the middle, for example at 50 for a range of 20 to 80, while step 3 keeps
    // the position the user left as far as the range allows.
    if (step == 4)
        slider->setValue(slider->minimum() + (slider->maximum() - slider->minimum()) / 2);
    Timer1->start();
}

void TfrmWizPID_z52::pcStep3Change() {
    // StepNo is tested as well because ShowPage sets the tabs back to the first one, which may run
    // this handler for a step in transition. Any other tab stops the timer, so no points are added
    // out of sight.
    if (StepNo == 3 && pcSteps[2]->currentWidget() == tbLimitsSim)
        StartSimulation(3);
    else
        Timer1->stop();
}

void TfrmWizPID_z52::pcStep4Change() {
    // The test of tbQxSim protects StartSimulation(4), whose slider and labels exist only together
    // with that tab.
    if (StepNo == 4 && tbQxSim && pcSteps[3]->currentWidget() == tbQxSim)
        StartSimulation(4);
    else
        Timer1->stop();
}

void TfrmWizPID_z52::Timer1Timer() {
    // Stopped while the tick runs, so that a slow tick never piles up ticks.
    Timer1->stop();
    int step = 0;
    if (StepNo == 3 || m_profile.LimitsSimulation == EPIDSimKind::Limits63)
        step = 3;
    else if (StepNo == 4 && tbQxSim)
        step = 4;
    // With no matching step the tick only restarts the timer. A simulation ends when ShowPage or a
    // tab handler stops the timer from outside.
    if (step) {
        const TPIDSimStep tick = TPIDSimulation::Tick(SimState(step));
        std::vector<QLineSeries*>& series = m_series[step == 4 ? 1 : 0];
        // The old points go before the new ones are appended, so the curve starts again at x = 0
        // after the chart has run full or was reset.
        if (tick.Empty)
            for (QLineSeries* s : series)
                s->clear();
        // Bounded by both counts, as a tick may carry fewer or more values than the chart has
        // series. x is the number of points already there, so the points follow each other at a
        // distance of 1.
        for (int i = 0; i < tick.SeriesCount && i < int(series.size()); ++i)
            series[size_t(i)]->append(series[size_t(i)]->count(), tick.Values[size_t(i)]);
        if (step == 4) {
            // Kept for the next tick as well as for the eye, since SimState reads the lamps back.
            plQx2ndStage->SetONOFF(tick.SecondStage);
            plQxDevWarn->SetONOFF(tick.DeviationWarning);
        }
    }
    Timer1->start();
}

std::vector<int> TfrmWizPID_z52::SeriesCounts(int step) const {
    std::vector<int> counts;
    for (const QLineSeries* s : m_series[step == 4 ? 1 : 0])
        counts.push_back(int(s->count()));
    return counts;
}

// A series without points contributes 0, so the result has one entry per series and the positions
// match the chart's table.
std::vector<float> TfrmWizPID_z52::LastValues(int step) const {
    std::vector<float> values;
    for (const QLineSeries* s : m_series[step == 4 ? 1 : 0])
        values.push_back(s->count() ? float(s->at(s->count() - 1).y()) : 0.0f);
    return values;
}

void TfrmWizPID_z52::ShowVirtualSetpoint() {
    bool ok = false;
    // The text is read in the user's locale first; what that refuses is tried with a decimal
    // point. Anything else, and also "inf" or "nan", which can be read as numbers, counts as 0.
    double setpoint = QLocale().toDouble(ueVirtualSP->text().trimmed(), &ok);
    if (!ok)
        setpoint = ueVirtualSP->text().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(setpoint))
        setpoint = 0;
    // Calculated in hundredths and cut off there: A075 = 1.5 and a setpoint of 20 give 3000, which
    // the magnifier 100 below turns back into 30.
    const double product = std::trunc(double(RowValue(QStringLiteral("A075"))) * setpoint * 100.0);
    // A double beyond the 32-bit range must not be converted to an integer, as the result is
    // undefined in C++; such a product is shown as 0.
    const qint32 value = product > 2147483647.0 || product < -2147483648.0 ? 0 : qint32(product);
    const QString text = MagnifiedIntToStr(value, 100);
    for (QLabel* label : {lbRF001, lbRA020, lbRA035, lbRD004})
        label->setText(text);
}

// --- Navigation ----------------------------------------------------------------------

void TfrmWizPID_z52::UpdateNavigation() {
    // Both inputs on the calculated result is a setting the wizard does not accept, so the user
    // has to change one of them before going on or finishing. Back is not touched, and the lock is
    // left as soon as one source differs.
    if (m_profile.CalcFunction && StepNo == 2 && RowInt(QStringLiteral("A001")) == 10 &&
        RowInt(QStringLiteral("A076")) == 10) {
        btNext->setEnabled(false);
        btFinish->setEnabled(false);
        return;
    }
    btNext->setEnabled(StepNo < StepCount);
    btFinish->setEnabled(true);
}

void TfrmWizPID_z52::ShowPage() {
    Timer1->stop();
    // In these profiles the two limits are configured again at each entry to step 3, so that range
    // and magnifier come from the rows as they are now. An edit without a row is passed over.
    if (StepNo == 3 && m_profile.EditConfig == EPIDEditConfig::AllWithZero)
        for (const char* code : {"A061", "A062"})
            if (Row(QLatin1String(code)))
                ConfigureEdit(m_edits.value(QLatin1String(code)), QLatin1String(code), true);
    for (int i = 0; i < 5; ++i) {
        pnSteps[i]->setVisible(i == StepNo - 1);
        // Every step opens on its first tab. Where that changes the tab, the tab handlers run and
        // leave the timer stopped, so a simulation starts only when the user selects its tab.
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

// The buttons are set after ShowPage because that method handles Back but not Next. At the last
// step the click changes nothing and Next is disabled.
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
    // An unset ShowPreview counts as a refusal. In that case the template is kept and the dialog
    // stays open, so the user can go on editing.
    const bool applied = m_context.ShowPreview && m_context.ShowPreview(*m_template);
    // The active inverter is fetched again after the preview, because the one from the show may no
    // longer be the active one by then.
    TInverter* inv = m_context.ActiveInverter ? m_context.ActiveInverter() : nullptr;
    if (!applied || !inv || !m_template)
        return;
    m_template->ApplyToInverter();
    // Applied first, then released: m_rows points into the template and has to be emptied with it.
    // The later calls of Row() give null, and the destructor finds nothing left to reset.
    m_template->Reset();
    m_template.reset();
    m_rows.clear();
    if (TInverterHost* host = inv->Host())
        host->FocusInverter(inv);
    m_services.ShowStatusMsg(GetMLText(mlWizApplied), 1, 1);
    accept();
}

void TfrmWizPID_z52::RejectInverter() {
    // The text names the inverters that the profile supports; only then is the dialog closed, as
    // after Cancel.
    m_services.ShowStatusMsg(FormatMLText(mlWizSuportedInvs, {m_profile.SupportedText}), 0, 4);
    reject();
}

// --- Terminals -----------------------------------------------------------------------

int TfrmWizPID_z52::InputCount() const {
    // Depends on m_templateClass and is therefore meaningful only after TntFormShow has set it. It
    // may be smaller than m_profile.InputCount, which sizes the label row.
    return m_profile.InputsOf(m_templateClass);
}

// Counts from 1 like the terminal codes and the combo positions, so 3 means C003 and item 3; 0
// means none. With several matches the lowest number wins. The code is built with one digit, which
// suits up to nine inputs.
int TfrmWizPID_z52::FindInputWithFunction(qint32 function) {
    for (int i = 1; i <= InputCount(); ++i)
        if (RowInt(QStringLiteral("C00%1").arg(i)) == function)
            return i;
    return 0;
}

// Every input that has the function is released, not just the first, and goes back to the
// UserSetting value of its parameter, or to 0 without one. Callers set MultiChange around it and
// refresh once afterwards.
void TfrmWizPID_z52::ResetInputsWithFunction(qint32 function) {
    for (int i = 1; i <= InputCount(); ++i) {
        const QString code = QStringLiteral("C00%1").arg(i);
        if (RowInt(code) != function)
            continue;
        const TTemplateData* row = Row(code);
        SetRowValue(code, row && row->Param ? row->Param->UserSetting.Value : 0);
    }
}

std::span<const char* const> TfrmWizPID_z52::Outputs() const {
    return m_profile.OutputsOf(m_templateClass);
}

// The result is the position in the list plus 1, not the number in the code, so that 0 stays free
// for "none" and the value fits the output combos.
int TfrmWizPID_z52::FindOutputWithFunction(qint32 function) {
    const std::span<const char* const> outputs = Outputs();
    for (int i = 0; i < int(outputs.size()); ++i)
        if (RowInt(QLatin1String(outputs[size_t(i)])) == function)
            return i + 1;
    return 0;
}

// Works like ResetInputsWithFunction on the codes of Outputs(). Other functions on the same
// terminals are left alone.
void TfrmWizPID_z52::ResetOutputsWithFunction(qint32 function) {
    for (const char* output : Outputs()) {
        const QString code = QLatin1String(output);
        if (RowInt(code) != function)
            continue;
        const TTemplateData* row = Row(code);
        SetRowValue(code, row && row->Param ? row->Param->UserSetting.Value : 0);
    }
}

// Ticking the box only enables the combo and shows the current input; the function is assigned
// when the user picks one. Clearing the box takes the function away from the inputs at once.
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
    // Catches up on what MultiChange held back: it rewrites the texts of all inputs and places
    // both combos again, the other one included.
    RowChanged(QStringLiteral("C001"));
}

void TfrmWizPID_z52::InputComboChange(qint32 function) {
    QComboBox* combo = function == FnPIDDisable ? cbDigInSelPIDDisable : cbDigInSelPIDReset;
    {
        // MultiChange is essential here. Without it, resetting the old input would run RowChanged,
        // which selects "not used" in this very combo, and the index read below would be 0 instead
        // of the user's choice.
        MultiChange = true;
        const auto done = qScopeGuard([this] { MultiChange = false; });
        ResetInputsWithFunction(function);
        const int k = combo->currentIndex();
        // Position 0 assigns nothing, so choosing "not used" ends with the reset. Moving function
        // 23 from input 3 to input 5 resets C003 and then stores 23 in C005, replacing whatever
        // C005 held.
        if (k >= 1 && k <= InputCount())
            SetRowValue(QStringLiteral("C00%1").arg(k), function);
    }
    RowChanged(QStringLiteral("C001"));
}

void TfrmWizPID_z52::OutputComboChange(qint32 function) {
    QComboBox* combo = function == FnFBV ? cbSelDigOutFBV : cbSelDigOutOD;
    {
        // Held back for the same reason as with the inputs: the reset would lead through
        // RowChanged to a new selection in this combo before its index is read.
        MultiChange = true;
        const auto done = qScopeGuard([this] { MultiChange = false; });
        ResetOutputsWithFunction(function);
        const int k = combo->currentIndex();
        const std::span<const char* const> outputs = Outputs();
        // The combo counts from 1 and the list from 0: position 3 stores the function in
        // outputs[2]. The upper bound matters where the combo offers more items than the class has
        // outputs.
        if (k >= 1 && k <= int(outputs.size()))
            SetRowValue(QLatin1String(outputs[size_t(k - 1)]), function);
    }
    RowChanged(QStringLiteral("C021"));
}

void TfrmWizPID_z52::MenuComboChange(QComboBox* combo, const QString& code) {
    if (combo->currentIndex() < 0)
        return;
    // The item's data is a menu position, which is translated to the value at that place. The
    // combo's own index is used only to rule out an empty selection.
    SetRowValue(code, MenuValueAt(code, combo->currentData().toInt()));
}

void TfrmWizPID_z52::ItemComboChange(QComboBox* combo, const QString& code) {
    if (combo->currentIndex() < 0)
        return;
    // These combos have fixed items in the order of their values, so the position is stored as it
    // is. An index of -1, set when a value has no item, is refused above and never reaches the
    // row.
    SetRowValue(code, combo->currentIndex());
}
