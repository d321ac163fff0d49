/*
 * Builds the two-step wizard window from a build profile and keeps its controls in step with the
 * parameters in the session. Controls are found by parameter code through two maps, one for edits
 * and one for menus. A user's change goes to the session's SetParamValue; its ParameterChanged
 * signal comes back here and refreshes what depends on that parameter, reading the values from the
 * session again. The first show starts the session and creates the graph points; a later show by
 * code reloads texts, records and values while the engine still exists.
 */
#include "gswizard/ui/frmGSWizard.h"

#include "common/Common.h"
#include "common/MainServices.h"
#include "common/ui/QvRotoLabel.h"
#include "common/ui/TranslateForm.h"
#include "common/ui/UpDownEdit.h"
#include "common/ui/pointgraph/QvPointGraph.h"
#include "gswizard/OPCServerLink.h"
#include "gswizard/WizBuildProfile.h"
#include "gswizard/WizFormTexts.h"
#include "gswizard/WizGraphCalc.h"
#include "gswizard/WizLanguage.h"
#include "gswizard/WizardSession.h"
#include "gswizard/ui/WizLanguageForms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QShortcut>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <span>

using namespace GsWizard;

namespace {

constexpr int ClientWidth = 625;
constexpr int ClientHeight = 497;
constexpr int HeaderHeight = 59;
constexpr int ButtonBarHeight = 40;
// X positions of the setting-range caption on the limits page. The picture starts at 336 and its
// green bar ends 100 pixels further, so 436 puts the 20 pixel wide caption directly beside the
// bar, ending at 456, before the A061 and A062 texts that start at 460. Without those marks the
// caption stands at 484.
constexpr int SettingRangeReducedX = 436;
constexpr int SettingRangeFullX = 484;

// The parameters whose ramps the ramp graph draws.
constexpr std::array<const char*, 8> RampCodes{"F002", "F003", "A092", "A093",
                                               "A094", "A095", "A004", "A096"};
// The ranges that depend on the maximum frequency, in the order they are
// reloaded.
constexpr std::array<const char*, 6> A004Ranges{"A003", "A061", "A062", "A095", "A096", "A020"};

// The summary texts of the calculating inputs (builds with the calculation page).
constexpr std::array<RWizValueText, 5> A141Texts{{{0, mlA141A001info0},
                                                 {1, mlA141A001info1},
                                                 {2, mlA141A001info2},
                                                 {3, mlA141A001info3},
                                                 {4, mlA141A001info4}}};
// Indexed by the raw value of A143, so the order is fixed: 0 is "+", 1 is "-", 2 is "*".
constexpr std::array<const char*, 3> A143Operators{"+", "-", "*"};
// The value of A001 that makes the calculation the frequency source. It has this meaning only in
// builds with the calculation page.
constexpr qint32 A001Calc = 10;

// The summary text of a menu value: a form text, or "?" for other values.
QString TextOf(std::span<const RWizValueText> texts, qint32 value) {
    // The first entry with the value wins, and its text is looked up at the time of the call, so a
    // language file loaded meanwhile takes effect.
    for (const RWizValueText& t : texts)
        if (t.Value == value)
            return WizFormTexts().GetFormText(t.Text);
    return QStringLiteral("?");
}

// The magnifiers a value edit is given: powers of ten from 1 to 10000. Others, 0 included, make
// ApplyParamRange and ShowParameter leave the edit as it is.
bool IsEditMagnifier(qint32 magnifier) {
    return magnifier == 1 || magnifier == 10 || magnifier == 100 || magnifier == 1000 ||
           magnifier == 10000;
}

QLabel* NewLabel(const QString& name, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

QPushButton* NewButton(const QString& name, const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

// The frequency scale of the limits page: a vertical scale with the
// setting range as a green bar, spanning the whole scale or between an
// upper and a lower limit mark.
QPixmap RangePicture(bool reduced) {
    QPixmap picture(257, 258);
    picture.fill(Qt::white);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing, false);
    const int scaleX = 60, top = 20, bottom = 238;
    p.setPen(QPen(Qt::black, 2));
    p.drawLine(scaleX, top, scaleX, bottom);
    // The step is an integer division, 218 / 10 = 21 pixels, which gives eleven ticks from y 20 to
    // y 230.
    for (int y = top; y <= bottom; y += 218 / 10)
        p.drawLine(scaleX - 6, y, scaleX, y);
    // The picture is a scheme and not to scale: the reduced bar runs from 70 to 178 whatever A061
    // and A062 hold, the full one from 20 to 238. That is why two ready pictures are enough and
    // ShowLimitPicture just switches between them.
    const int barTop = reduced ? top + 50 : top;
    const int barBottom = reduced ? bottom - 60 : bottom;
    p.fillRect(QRect(scaleX + 10, barTop, 30, barBottom - barTop), QColor(0, 160, 0));
    if (reduced) {
        p.setPen(QPen(Qt::red, 2));
        p.drawLine(scaleX - 12, barTop, scaleX + 60, barTop);
        p.drawLine(scaleX - 12, barBottom, scaleX + 60, barBottom);
        p.drawText(QPoint(scaleX + 64, barTop + 4), QStringLiteral("A061"));
        p.drawText(QPoint(scaleX + 64, barBottom + 4), QStringLiteral("A062"));
    }
    return picture;
}

} // namespace

TfrmGSWizard::TfrmGSWizard(TMainServices& services, const TWizBuildProfile& profile,
                           TLinkFactory linkFactory, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      m_services(services), m_profile(profile), m_linkFactory(std::move(linkFactory)),
      m_session(std::make_unique<TWizardSession>(services)) {
    setObjectName(QLatin1String(profile.FormName));
    // Replaces the shared form texts with those of the build. This has to come before the title is
    // set, as the title is taken from them.
    WizFormTexts() = TWizFormTexts(profile.FormTexts);
    if (profile.FixedNotReadyText)
        m_session->FixedNotReadyText = QLatin1String(profile.FixedNotReadyText);
    setWindowTitle(WizFormTexts().GetFormText(mlCaption));
    BuildForm();
    // Closes the loop of a change: a control writes through the session, the session signals, and
    // ParameterChanged refreshes the dependent controls. Connected after BuildForm, because the
    // handler works on the controls made there.
    connect(m_session.get(), &TWizardSession::ParameterChanged, this, &TfrmGSWizard::ParameterChanged);
    connect(m_session.get(), &TWizardSession::CloseRequested, this, &QWidget::close);
    // Comes last, since the controls have to exist before their texts can be translated.
    TranslateForm(this);
}

TfrmGSWizard::~TfrmGSWizard() = default;

// Null for a code the profile does not list, and for any code until TntFormShow has filled the
// map. The records belong to the session; the map holds plain pointers to them.
RWizParam* TfrmGSWizard::Param(const QString& code) const { return m_params.value(code); }

// --- The form --------------------------------------------------------------------------
// The controls are made in the order of the window: header, step 1, step 2,
// the button bar; that order is also the keyboard focus order.

namespace {

// A turned caption along the side of a graph or scale.
TQvRotoLabel* NewRotoCaption(const QString& name, const QString& caption, QWidget* parent) {
    auto* label = new TQvRotoLabel(parent);
    label->setObjectName(name);
    label->SetAngle(ag90);
    label->SetTransparent(true);
    label->SetFontColor(Qt::black);
    label->SetCaption(caption);
    return label;
}

// A label in a box frame: the cells and headings of the ramp table.
QLabel* NewBoxLabel(const char* name, const QString& text, QWidget* parent) {
    QLabel* label = NewLabel(QLatin1String(name), text, parent);
    label->setFrameShape(QFrame::Box);
    return label;
}

// One of the command-source presets: a bold radio button with its
// explanation below, in a group box added to `presets`.
QRadioButton* AddSourcePreset(QVBoxLayout* presets, QWidget* page, const QFont& bold, const char* name,
                              const char* text, const char* explanation) {
    // Each preset gets a group box of its own. Qt makes radio buttons exclude one another only
    // among children of the same parent, so these three do not, and ApplyPreset unchecks the other
    // two itself.
    auto* box = new QGroupBox(page);
    // The group box takes the radio button's name with another prefix: rbS1Combine becomes
    // gbS1Combine.
    box->setObjectName(QStringLiteral("gb") + QLatin1String(name).mid(2));
    auto* layout = new QVBoxLayout(box);
    // Tight: the three choices with two lines of explanation each
    // must fit the fixed page without cutting a line.
    layout->setContentsMargins(8, 2, 8, 4);
    layout->setSpacing(0);
    auto* radio = new QRadioButton(QLatin1String(text), box);
    radio->setObjectName(QLatin1String(name));
    radio->setFont(bold);
    layout->addWidget(radio);
    QLabel* info = NewLabel(QLatin1String(name) + QStringLiteral("Info"), QLatin1String(explanation), box);
    info->setWordWrap(true);
    layout->addWidget(info);
    presets->addWidget(box);
    return radio;
}

// The names and captions of a graph panel.
struct RGraphPanel {
    // Panel, YCaption, Graph and XCaption become object names, by which a language file finds its
    // components; YText and XText are the English captions shown. A changed object name would cut
    // the link to existing language files.
    const char* Panel;
    const char* YCaption;
    const char* YText;
    const char* Graph;
    QSize MinimumSize;
    const char* XCaption;
    const char* XText;
};

// A graph with its axis captions: the vertical one turned along the left
// side, the horizontal one centred below.
QWidget* NewGraphPanel(const RGraphPanel& names, TQvPointGraph*& graph, QWidget* parent) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(QLatin1String(names.Panel));
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);
    TQvRotoLabel* yCaption = NewRotoCaption(QLatin1String(names.YCaption), QLatin1String(names.YText), panel);
    yCaption->setFixedWidth(20);
    // Handed back through the reference parameter, so that the caller's member points to the
    // graph; the panel owns it.
    graph = new TQvPointGraph(panel);
    graph->setObjectName(QLatin1String(names.Graph));
    graph->setMinimumSize(names.MinimumSize);
    grid->addWidget(yCaption, 0, 0);
    grid->addWidget(graph, 0, 1);
    grid->addWidget(NewLabel(QLatin1String(names.XCaption), QLatin1String(names.XText), panel), 1, 1,
                    Qt::AlignHCenter);
    return panel;
}

} // namespace

void TfrmGSWizard::BuildForm() {
    // The size is fixed, so the header, the button bar and the limits page can be placed by pixel
    // positions without handling a resize.
    setFixedSize(ClientWidth, ClientHeight);
    BuildHeader();
    BuildStep1();
    BuildStep2();
    // Both step panels stay hidden until ShowStep lays one of them out, which happens at the end
    // of a successful TntFormShow.
    pn1->hide();
    pn2->hide();
    BuildButtons();
    // Has to follow the page builders: it walks the two maps they fill, and a control made later
    // would get no handler.
    ConnectActions();
}

void TfrmGSWizard::BuildHeader() {
    pnHeader = new QWidget(this);
    pnHeader->setObjectName(QStringLiteral("pnHeader"));
    pnHeader->setGeometry(0, 0, ClientWidth, HeaderHeight);
    // A plain child widget paints no background of its own; without this the white of the palette
    // would not be seen.
    pnHeader->setAutoFillBackground(true);
    QPalette white = pnHeader->palette();
    white.setColor(QPalette::Window, Qt::white);
    pnHeader->setPalette(white);
    TntLabel1 = NewLabel(QStringLiteral("TntLabel1"), QLatin1String(m_profile.HeaderCaption), pnHeader);
    QFont headerFont = TntLabel1->font();
    headerFont.setPixelSize(20);
    TntLabel1->setFont(headerFont);
    TntLabel1->setGeometry(12, 0, ClientWidth - 24, HeaderHeight);
}

// A word-wrapped explanation with a filled background. The olive colour is temporary: the label is
// noted in m_descriptions, and the first successful show changes those labels to the palette's
// base colour.
QLabel* TfrmGSWizard::NewDescription(const QString& name, const QString& text, QWidget* parent) {
    QLabel* label = NewLabel(name, text, parent);
    label->setWordWrap(true);
    label->setAutoFillBackground(true);
    QPalette olive = label->palette();
    olive.setColor(QPalette::Window, QColor(128, 128, 0));
    label->setPalette(olive);
    m_descriptions << label;
    return label;
}

// Makes the edit of one parameter and enters it under its code. That entry is what connects it:
// ConnectActions finds it there to write changes, ShowParameter to display the value and
// ApplyParamRange's callers to set the limits. A second edit for the same code would replace the
// first in the map.
TUpDownEdit* TfrmGSWizard::NewValueEdit(const QString& code, QWidget* parent) {
    auto* e = new TUpDownEdit(parent);
    e->setObjectName(QStringLiteral("ue") + code);
    e->Edit()->setText(QStringLiteral("0"));
    m_edits.insert(code, e);
    return e;
}

// The counterpart of NewValueEdit for parameters chosen from a list. ShowParameter looks here
// first, so a code entered in both maps would be shown in its menu and not in its edit.
QComboBox* TfrmGSWizard::NewMenu(const QString& code, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QStringLiteral("cb") + code);
    m_menus.insert(code, box);
    return box;
}

// --- Step 1: the command sources, and the calculation page of the builds that have it

void TfrmGSWizard::BuildStep1() {
    pn1 = new QWidget(this);
    pn1->setObjectName(QStringLiteral("pn1"));
    pc1 = new QTabWidget(pn1);
    pc1->setObjectName(QStringLiteral("pc1"));
    (new QVBoxLayout(pn1))->addWidget(pc1);
    pc1->addTab(BuildCommandSourcesPage(), QStringLiteral("Command sources"));
    // The controls of the calculation page are made only here and in NewSourceSummary under the
    // same condition, so each use of them elsewhere has to be guarded by m_profile.CalcPage too.
    if (m_profile.CalcPage)
        pc1->addTab(BuildCalcPage(), QStringLiteral("CALC function"));
}

QWidget* TfrmGSWizard::BuildCommandSourcesPage() {
    auto* page = new QWidget(pc1);
    page->setObjectName(QStringLiteral("tsCommandSources"));
    auto* grid = new QGridLayout(page);
    QLabel* head = NewLabel(QStringLiteral("lbS1Head"),
                            QStringLiteral("First select your Run command and Frequency source"), page);
    QFont bold = head->font();
    bold.setBold(true);
    head->setFont(bold);
    grid->addWidget(head, 0, 0, 1, 2);
    grid->addLayout(NewSourcePresets(page, bold), 1, 0);
    grid->addLayout(NewSourceSelectors(page), 1, 1);
    auto* line = new QFrame(page);
    line->setObjectName(QStringLiteral("bvS1Line"));
    line->setFrameShape(QFrame::HLine);
    grid->addWidget(line, 2, 0, 1, 2);
    grid->addLayout(NewSourceSummary(page, bold), 3, 0, 1, 2);
    grid->addWidget(NewDescription(QStringLiteral("lbS1Description"),
                                   QStringLiteral("Select the sources for your Frequency and Run/Stop signals. If "
                                                  "you choose the Calc function a new Tab will appear, where you "
                                                  "can select the related signals and the mathematical function"),
                                   page),
                    4, 0, 1, 2);
    return page;
}

QLayout* TfrmGSWizard::NewSourcePresets(QWidget* page, const QFont& bold) {
    auto* presets = new QVBoxLayout();
    presets->setSpacing(2);
    rbS1KeyPadOnly = AddSourcePreset(presets, page, bold, "rbS1KeyPadOnly", "Keypad only",
                                     "Start/Stop - keypad button and potentiometer knob are active");
    rbS1DigInputs = AddSourcePreset(presets, page, bold, "rbS1DigInputs", "Inverter digital inputs",
                                    "All control are given by digital inputs at the terminal");
    rbS1Combine = AddSourcePreset(presets, page, bold, "rbS1Combine", "Other combination",
                                  "Select your needed combination with the selectors on the right");
    return presets;
}

QLayout* TfrmGSWizard::NewSourceSelectors(QWidget* page) {
    auto* selectors = new QVBoxLayout();
    lbA001 = NewLabel(QStringLiteral("lbA001"), QStringLiteral("Frequency source (A001):"), page);
    cbA001 = NewMenu(QStringLiteral("A001"), page);
    lbA002 = NewLabel(QStringLiteral("lbA002"), QStringLiteral("Run command source (A002):"), page);
    cbA002 = NewMenu(QStringLiteral("A002"), page);
    for (QWidget* w : std::initializer_list<QWidget*>{lbA001, cbA001, lbA002, cbA002})
        selectors->addWidget(w);
    selectors->addStretch(1);
    return selectors;
}

QLayout* TfrmGSWizard::NewSourceSummary(QWidget* page, const QFont& bold) {
    auto* summary = new QGridLayout();
    summary->addWidget(NewLabel(QStringLiteral("lbS1Freq"), QStringLiteral("Frequency source:"), page), 0, 0);
    lbInfoA001 = NewLabel(QStringLiteral("lbInfoA001"), QString(), page);
    summary->addWidget(lbInfoA001, 0, 1);
    // The operator and the second input of the calculation.
    if (m_profile.CalcPage) {
        lbInfoA001Operator = NewLabel(QStringLiteral("lbInfoA001Operator"), QString(), page);
        lbInfoA001Operator->setFont(bold);
        lbInfoA001Operator->setAlignment(Qt::AlignCenter);
        lbInfoA001Add = NewLabel(QStringLiteral("lbInfoA001Add"), QString(), page);
        summary->addWidget(lbInfoA001Operator, 0, 2);
        summary->addWidget(lbInfoA001Add, 0, 3);
    }
    summary->addWidget(NewLabel(QStringLiteral("lbS1Run"), QStringLiteral("Start/Stop command source:"), page),
                       1, 0);
    lbInfoA002 = NewLabel(QStringLiteral("lbInfoA002"), QString(), page);
    summary->addWidget(lbInfoA002, 1, 1, 1, 3);
    // Column 4 holds nothing and takes the spare width, so that the source, operator and second
    // input stand close together on the left.
    summary->setColumnStretch(4, 1);
    return summary;
}

QWidget* TfrmGSWizard::BuildCalcPage() {
    tsCalcfunction = new QWidget(pc1);
    tsCalcfunction->setObjectName(QStringLiteral("tsCalcfunction"));
    auto* grid = new QGridLayout(tsCalcfunction);
    grid->addWidget(NewLabel(QStringLiteral("lbA141"), QStringLiteral("Calculating input 1 (A141)"),
                             tsCalcfunction),
                    0, 0);
    cbA141 = NewMenu(QStringLiteral("A141"), tsCalcfunction);
    grid->addWidget(cbA141, 1, 0);
    grid->addWidget(NewLabel(QStringLiteral("lbCalcA"), QStringLiteral("A"), tsCalcfunction), 1, 1);
    grid->addWidget(NewLabel(QStringLiteral("lbA142"), QStringLiteral("Calculating input 2 (A142)"),
                             tsCalcfunction),
                    2, 0);
    cbA142 = NewMenu(QStringLiteral("A142"), tsCalcfunction);
    grid->addWidget(cbA142, 3, 0);
    grid->addWidget(NewLabel(QStringLiteral("lbCalcB"), QStringLiteral("B"), tsCalcfunction), 3, 1);
    grid->addWidget(NewLabel(QStringLiteral("lbA143"), QStringLiteral("Calculating function (A143)"),
                             tsCalcfunction),
                    1, 2);
    cbA143 = NewMenu(QStringLiteral("A143"), tsCalcfunction);
    grid->addWidget(cbA143, 2, 2);
    grid->addWidget(NewLabel(QStringLiteral("lbCalcResult"), QStringLiteral("= Calc result"), tsCalcfunction),
                    2, 3);
    // The empty row 4 takes the spare height and pushes the description to the bottom of the page.
    grid->setRowStretch(4, 1);
    grid->addWidget(NewDescription(QStringLiteral("lbCalcDescription"),
                                   QStringLiteral("The CALC function offers the possibility to combine "
                                                  "mathematically two different inputs. So you may select i.e. "
                                                  "the keypad potentiometer to manually offset your setpoint "
                                                  "coming from a master device."),
                                   tsCalcfunction),
                    5, 0, 1, 4);
    return tsCalcfunction;
}

// --- Step 2: the system frequencies, the limits and the ramps

void TfrmGSWizard::BuildStep2() {
    pn2 = new QWidget(this);
    pn2->setObjectName(QStringLiteral("pn2"));
    pc2 = new QTabWidget(pn2);
    pc2->setObjectName(QStringLiteral("pc2"));
    (new QVBoxLayout(pn2))->addWidget(pc2);
    pc2->addTab(BuildSystemFrequenciesPage(), QStringLiteral("System frequencies"));
    pc2->addTab(BuildFrequencyLimitsPage(), QStringLiteral("Frequencies limits and Standard frequency"));
    pc2->addTab(BuildSpeedRampsPage(), QStringLiteral("Speed ramps"));
}

QWidget* TfrmGSWizard::BuildSystemFrequenciesPage() {
    auto* page = new QWidget(pc2);
    page->setObjectName(QStringLiteral("tsSystemFrequencies"));
    auto* grid = new QGridLayout(page);
    auto* form = new QFormLayout();
    form->addRow(QStringLiteral("Base frequency (A003)"), NewValueEdit(QStringLiteral("A003"), page));
    form->addRow(QStringLiteral("Max. frequency (A004)"), NewValueEdit(QStringLiteral("A004"), page));
    // The members are second pointers to edits that the map already holds; they have to be set
    // after NewValueEdit has made them.
    ueA003 = m_edits.value(QStringLiteral("A003"));
    ueA004 = m_edits.value(QStringLiteral("A004"));
    grid->addLayout(form, 0, 0);
    QWidget* graphPanel = NewGraphPanel({"pnGraphSystemFreq", "lbVFVoltage", "Output voltage (V)",
                                         "imGraphSystemFreq", QSize(300, 220), "lbVFFrequency",
                                         "Output frequency (Hz)"},
                                        imGraphSystemFreq, page);
    // The hand shows that points of this graph can be dragged; VFPointMoved turns a drag into new
    // values of A003 and A004.
    imGraphSystemFreq->setCursor(Qt::PointingHandCursor);
    grid->addWidget(graphPanel, 0, 1);
    grid->addWidget(NewDescription(QStringLiteral("lbSysFreqDescription"),
                                   QStringLiteral("With the setting of Base and Maximum frequency you define your "
                                                  "main system characteristics. Up to the value of A003 you reach "
                                                  "a constant torque withhin your frequency bandwith, if you  set "
                                                  "A004 bigger than A003 you add an area of constant power where "
                                                  "your torque is decreasing with increasing speed, so you can keep "
                                                  "a constant power output only"),
                                   page),
                    1, 0, 1, 2);
    return page;
}

// Placed by fixed positions instead of a page layout, because the captions around the range
// picture have to meet certain pixels of it. Only the column of limit edits on the left has a
// layout.
QWidget* TfrmGSWizard::BuildFrequencyLimitsPage() {
    auto* page = new QWidget(pc2);
    page->setObjectName(QStringLiteral("tsFrequencyLimits"));
    auto* left = new QWidget(page);
    left->setObjectName(QStringLiteral("pnLimits"));
    left->setGeometry(0, 0, 330, 250);
    auto* form = new QVBoxLayout(left);
    // Adds one limit: a label with the code in its name and the edit below it, in the order of the
    // calls.
    const auto limit = [&](const QString& code, const QString& text) {
        form->addWidget(NewLabel(QStringLiteral("lb") + code, text, left));
        form->addWidget(NewValueEdit(code, left));
    };
    limit(QStringLiteral("A061"), QStringLiteral("Total maximum frequency for Inverter output (A061)"));
    limit(QStringLiteral("A020"), QStringLiteral("Standard output frequency (A020/F001)"));
    limit(QStringLiteral("A062"), QStringLiteral("Total minimum frequency for Inverter output (A062)"));
    form->addStretch(1);
    ueA061 = m_edits.value(QStringLiteral("A061"));
    ueA062 = m_edits.value(QStringLiteral("A062"));
    ueA020 = m_edits.value(QStringLiteral("A020"));
    AddRangePictures(page);
    QLabel* text = NewDescription(QStringLiteral("lbLimitsDescription"),
                                  QStringLiteral("With setting of the limiters, you may protect your system against "
                                                 "damages due to too low or too high speed within your choosen "
                                                 "System frequencies. In addition you can set a Standard frequency "
                                                 "that will be applied each time the Start-command is given."),
                                  page);
    text->setGeometry(4, 276, 590, 48);
    return page;
}

// The frequency scale beside the limits, in its two forms, with its
// captions and the setting-range caption that moves with the form shown.
void TfrmGSWizard::AddRangePictures(QWidget* page) {
    const QRect pictureBounds(336, 14, 257, 258);
    imReducedRange = NewLabel(QStringLiteral("imReducedRange"), QString(), page);
    imReducedRange->setPixmap(RangePicture(true));
    imReducedRange->setGeometry(pictureBounds);
    imFullRange = NewLabel(QStringLiteral("imFullRange"), QString(), page);
    imFullRange->setPixmap(RangePicture(false));
    imFullRange->setGeometry(pictureBounds.translated(0, 0));
    // The reduced form is the one visible at first; ShowLimitPicture chooses by the values once
    // they are known.
    imFullRange->hide();
    QLabel* maxText = NewLabel(QStringLiteral("lbA004maxText"), QStringLiteral("Maximum frequency defined by A004"),
                               page);
    maxText->setGeometry(336, 0, 257, 14);
    lbA004max = NewLabel(QStringLiteral("lbA004max"), QString(), page);
    lbA004max->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Centred on the top end of the scale: the picture starts at y 14 and its scale at 20, so the
    // end is at 34, the middle of a 16 pixel high label at 26. The "000" label meets the bottom
    // end in the same way: 14 + 238 = 252 = 244 + 8.
    lbA004max->setGeometry(336, 26, 50, 16);
    QLabel* zero = NewLabel(QStringLiteral("TntLabel8"), QStringLiteral("000"), page);
    zero->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    zero->setGeometry(336, 244, 50, 16);
    lbSettingRange = NewRotoCaption(QStringLiteral("lbSettingRange"), QStringLiteral("setting range"), page);
    lbSettingRange->setGeometry(SettingRangeReducedX, 60, 20, 150);
}

QWidget* TfrmGSWizard::BuildSpeedRampsPage() {
    auto* page = new QWidget(pc2);
    page->setObjectName(QStringLiteral("tsSpeedRamps"));
    auto* layout = new QGridLayout(page);
    layout->addLayout(NewRampTable(page), 0, 0);
    auto* rampBox = new QHBoxLayout();
    rampBox->addWidget(NewLabel(QStringLiteral("lbA094"), QStringLiteral("Ramp transition (A094)"), page));
    cbA094 = NewMenu(QStringLiteral("A094"), page);
    rampBox->addWidget(cbA094, 1);
    layout->addLayout(rampBox, 1, 0);
    layout->addWidget(NewGraphPanel({"pnGraphRamps", "lbRampFrequency", "Frequency (Hz)", "imGraphRamps",
                                     QSize(260, 180), "lbRampTime", "Time (s)"},
                                    imGraphRamps, page),
                      0, 1, 2, 1);
    layout->addWidget(NewDescription(QStringLiteral("lbRampsDescription"),
                                     QStringLiteral("You can adjust the time the inverter needs to accelerate to "
                                                    "maximum speed and/or to deccelerate to 0 Hz. For improvement "
                                                    "of the performance of your system, you may choose  2 steps "
                                                    "ramps, that ie. offer the possibility to accelerate smoothly "
                                                    "till a certain frequency and afterwards accelerate faster, "
                                                    "like it is often used in pump applications   "),
                                     page),
                      2, 0, 1, 2);
    return page;
}

// The ramp times as a table: base ramps, second ramps and the transition
// across, acceleration and deceleration down. The second ramps' columns
// are shown only while A094 chooses them.
QLayout* TfrmGSWizard::NewRampTable(QWidget* page) {
    auto* grid = new QGridLayout();
    grid->setSpacing(2);
    QLabel* base = NewBoxLabel("lbSRamp2", QStringLiteral("Base ramps"), page);
    QLabel* second = NewBoxLabel("lbSRamp3", QStringLiteral("Second ramps"), page);
    QLabel* transition = NewBoxLabel("lbSRamp6", QStringLiteral("Transition"), page);
    grid->addWidget(base, 0, 1);
    grid->addWidget(second, 0, 2);
    grid->addWidget(transition, 0, 3);
    grid->addWidget(NewBoxLabel("lbSRamp4", QStringLiteral("Acceleration"), page), 1, 0);
    grid->addWidget(NewBoxLabel("lbSRamp5", QStringLiteral("Deceleration"), page), 2, 0);
    // What is entered in m_secondRamps is shown or hidden as a group by ParameterChanged when A094
    // changes. A widget of these two columns that is left out of the list would stay visible with
    // the base ramps alone.
    m_secondRamps << second << transition;
    AddRampCell(grid, page, "lbSRamp7", QStringLiteral("F002"), 1, 1, false);
    AddRampCell(grid, page, "lbSRamp8", QStringLiteral("A092"), 1, 2, true);
    AddRampCell(grid, page, "lbSRamp9", QStringLiteral("A095"), 1, 3, true);
    AddRampCell(grid, page, "lbSRamp13", QStringLiteral("F003"), 2, 1, false);
    AddRampCell(grid, page, "lbSRamp10", QStringLiteral("A093"), 2, 2, true);
    AddRampCell(grid, page, "lbSRamp11", QStringLiteral("A096"), 2, 3, true);
    // The column frames of the second ramps and the transition.
    int line = 0;
    for (const char* name : {"lbSRamp12", "lbSRamp15", "lbSRamp18", "lbSRamp19", "lbSRamp20", "lbSRamp21"}) {
        QLabel* rule = NewLabel(QLatin1String(name), QString(), page);
        rule->setFrameShape(QFrame::HLine);
        rule->setFixedHeight(2);
        grid->addWidget(rule, 3 + line / 2, 2 + line % 2);
        m_secondRamps << rule;
        ++line;
    }
    ueF002 = m_edits.value(QStringLiteral("F002"));
    ueF003 = m_edits.value(QStringLiteral("F003"));
    ueA092 = m_edits.value(QStringLiteral("A092"));
    ueA093 = m_edits.value(QStringLiteral("A093"));
    ueA095 = m_edits.value(QStringLiteral("A095"));
    ueA096 = m_edits.value(QStringLiteral("A096"));
    return grid;
}

// A cell of the ramp table: the edit with its code as a small caption, in a frame.
void TfrmGSWizard::AddRampCell(QGridLayout* grid, QWidget* page, const char* frameName, const QString& code,
                               int row, int column, bool secondary) {
    // The frame is the parent of both the caption and the edit, so hiding the frame through
    // m_secondRamps hides the whole cell.
    QLabel* box = NewBoxLabel(frameName, QString(), page);
    auto* cellLayout = new QVBoxLayout(box);
    cellLayout->setContentsMargins(3, 1, 3, 3);
    cellLayout->setSpacing(0);
    QLabel* caption = NewLabel(QStringLiteral("lbCode") + code, code, box);
    QFont small = caption->font();
    small.setPointSizeF(small.pointSizeF() * 0.8);
    caption->setFont(small);
    cellLayout->addWidget(caption);
    cellLayout->addWidget(NewValueEdit(code, box));
    grid->addWidget(box, row, column);
    if (secondary)
        m_secondRamps << box;
}

// --- The button bar and the user actions

// Buttons along the bottom right; the language extraction stays hidden.
void TfrmGSWizard::BuildButtons() {
    btFinish = NewButton(QStringLiteral("btFinish"), QStringLiteral("Finish..."), this);
    btBack = NewButton(QStringLiteral("btBack"), QStringLiteral("Back"), this);
    btNext = NewButton(QStringLiteral("btNext"), QStringLiteral("Next"), this);
    btCancel = NewButton(QStringLiteral("btCancel"), QStringLiteral("Cancel"), this);
    btExtractLng = NewButton(QStringLiteral("btExtractLng"), QStringLiteral("Extract language file"), this);
    // Placed from the right edge inwards, 80 wide with gaps of 6: Cancel at x 535, Next at 449,
    // Back at 363, Finish at 277. Read from the left this is the order in which the buttons were
    // made, so the focus moves from left to right.
    int x = ClientWidth - 10;
    for (QPushButton* b : {btCancel, btNext, btBack, btFinish}) {
        x -= 80;
        b->setGeometry(x, ClientHeight - ButtonBarHeight + 8, 80, 25);
        x -= 6;
    }
    btExtractLng->setGeometry(10, ClientHeight - ButtonBarHeight + 8, 140, 25);
    btExtractLng->hide();
    btBack->setEnabled(false);
}

void TfrmGSWizard::ConnectActions() {
    connect(btNext, &QPushButton::clicked, this, [this] { btNextClick(); });
    connect(btBack, &QPushButton::clicked, this, [this] { btBackClick(); });
    connect(btFinish, &QPushButton::clicked, this, [this] { btFinishClick(); });
    connect(btCancel, &QPushButton::clicked, this, [this] { btCancelClick(); });
    connect(btExtractLng, &QPushButton::clicked, this, [this] {
        ExtractLanguageFileAsked(m_services, WizFormTexts(),
                                 QLatin1String(m_profile.ExtractFileName));
    });
    // Escape presses the Cancel button instead of closing the window directly, so both ways run
    // the same handler.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, btCancel, &QPushButton::click);
    // A radio button's click handler runs when it becomes checked, by the
    // user or by code.
    connect(rbS1KeyPadOnly, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            rbS1KeyPadOnlyClick();
    });
    connect(rbS1DigInputs, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            rbS1DigInputsClick();
    });
    connect(rbS1Combine, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            rbS1CombineClick();
    });
    // Menus and edits: the user's changes only (code sets them quietly).
    for (auto it = m_menus.cbegin(); it != m_menus.cend(); ++it) {
        QComboBox* box = it.value();
        const QString code = it.key();
        // The code is captured and not the record, because TntFormShow makes new records at each
        // show that gets that far; MenuChanged looks up the current one.
        connect(box, &QComboBox::currentIndexChanged, this, [this, box, code] { MenuChanged(box, code); });
    }
    for (auto it = m_edits.cbegin(); it != m_edits.cend(); ++it) {
        TUpDownEdit* e = it.value();
        const QString code = it.key();
        // The edit delivers the raw value, which is what SetParamValue expects. Until the records
        // exist Param gives null and the change is dropped, so the "0" an edit starts with cannot
        // reach the program from here.
        connect(e, &TUpDownEdit::OnChange, this, [this, e, code] {
            if (RWizParam* p = Param(code))
                m_session->SetParamValue(*p, e->GetIntValue());
        });
    }
}

// --- Show, close -----------------------------------------------------------------------

void TfrmGSWizard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimized window is
    // restored. Loading on those would throw the user back to step 1 and issue "Init" again.
    if (!event->spontaneous())
        TntFormShow();
}

void TfrmGSWizard::closeEvent(QCloseEvent* event) {
    // Closing frees the engine: the group and the server object go.
    m_session->End();
    QWidget::closeEvent(event);
}

// Closes on a later turn of the event loop. TntFormShow needs this because it runs inside the show
// event: the window finishes being shown before it is closed.
void TfrmGSWizard::CloseLater() {
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

// Loads the window for a show. The order matters: start and graphs, language, inverter check,
// parameter records, motor voltage, menus, values, preset, and the step panel last. A failed start
// returns at once, while a refused inverter runs through to the end with nothing written and the
// close already queued.
void TfrmGSWizard::TntFormShow() {
    if (!Started) {
        // Set before the start itself, so that the session is started once in the life of the
        // window, even if the start fails.
        Started = true;
        const TWizardSession::EStart start = m_session->Start(m_linkFactory ? m_linkFactory() : nullptr);
        if (start != TWizardSession::EStart::Ready) {
            // The error box said why; the wizard ends.
            m_exitCode = TWizardSession::ExitCodeOf(start);
            CloseLater();
            return;
        }
        for (QLabel* label : std::as_const(m_descriptions)) {
            QPalette palette = label->palette();
            palette.setColor(QPalette::Window, palette.color(QPalette::Base));
            label->setPalette(palette);
        }
        // Has to run once, as it adds points to the graphs, and before the first ParameterChanged,
        // whose refresh writes into those points by index.
        CreateWizardGraphs();
    }
    // The engine is gone once the window has been closed, so showing the window again loads
    // nothing.
    if (!m_session->Engine())
        return;

    QString reply;
    qint32 number = 0;
    // Done before the inverter check, so that the refusal box and the texts filled in below are
    // already in the program's language. With no file name the texts stay as they are.
    if (m_session->TerminalCommand(QStringLiteral("GetLanguageFileName"), reply, number) && !reply.isEmpty()) {
        TWizFormTarget forms;
        TWizLanguage language(m_services, &forms, [](const QString& name, const QString& text) {
            WizFormTexts().SetFormTextByName(name, text);
        });
        language.LoadWizLanguageFile(reply);
    }

    Refused = false;
    // The result of the call needs no test of its own: after a failure the reply is empty, which
    // matches no base class name, and the inverter is refused.
    m_session->TerminalCommand(QStringLiteral("GetActiveInverterBaseClass"), reply, number);
    const auto& accepted = m_profile.AcceptedBaseClasses;
    if (std::none_of(accepted.begin(), accepted.end(), [&reply](const char* base) { return reply == QLatin1String(base); })) {
        Refused = true;
        m_services.MsgBox(WizFormTexts().FormatFormText(
                              mlSuportedInvs, {QString::fromLatin1(m_profile.SupportedText)}),
                          QString(), MB_OK);
        CloseLater();
    }
    // Set before the values are loaded, since filling a menu and choosing a preset below both
    // write through SetParamValue. For a refused inverter the session then drops those writes.
    m_session->SetInverterAccepted(!Refused);

    CurrentStep = 1;
    StepCount = 2;
    m_session->TerminalCommand(QStringLiteral("Init"));
    m_session->TerminalCommand(QStringLiteral("Name=Getting started wizard result"));

    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The guard gives the cursor back even when an exception leaves the block; otherwise the
        // wait cursor would stay for the whole application.
        const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        // Drops pointers only; the session keeps the earlier records until it ends. New ones are
        // made because the range and the tag id belong to the inverter active at this show.
        m_params.clear();
        for (const char* code : m_profile.ParamCodes)
            m_params.insert(QLatin1String(code), m_session->AddParam(QLatin1String(code)));
    }
    // One box names every parameter the inverter lacks, before the reads
    // below would ask for them one by one; a refused inverter was told why
    // already.
    if (!Refused)
        m_session->ReportMissingParams();
    // The height of the base and maximum points in the voltage graph. It has to be known before
    // ParameterChanged draws that graph below. The dereference relies on A082 being among the
    // profile's ParamCodes, as the similar lines do for their codes.
    MotorVoltage = RoundHalfEven(m_session->GetParamScaled(*Param(QStringLiteral("A082"))));

    FillMenus();

    {
        // This menu has fixed texts of the wizard for the values 0 and 1. Quiet, because the first
        // added item becomes current, and MenuChanged would write 0 over the stored choice.
        const QSignalBlocker quiet(cbA094);
        cbA094->clear();
        cbA094->addItem(WizFormTexts().GetFormText(mlA094val0), 0);
        cbA094->addItem(WizFormTexts().GetFormText(mlA094val1), 1);
    }

    for (const char* code : {"A001", "A002", "A003", "A004"})
        ShowParameter(Param(QLatin1String(code)));
    // Called directly, without a write, to refresh what depends on A004. This reloads the ranges
    // of the limits and of the transition frequencies before the next loop shows their values. The
    // two calls after that loop do the same for the limit picture and for the second ramps'
    // columns.
    ParameterChanged(Param(QStringLiteral("A004")));
    for (const char* code : {"A061", "A062", "A020", "F002", "F003", "A092", "A093", "A095", "A096", "A094"})
        ShowParameter(Param(QLatin1String(code)));
    ParameterChanged(Param(QStringLiteral("A061")));
    ParameterChanged(Param(QStringLiteral("A094")));

    // The preset the stored sources make; a radio button that becomes
    // checked runs its handler (which stores the preset's values again).
    const qint32 a001 = m_session->GetParamValue(*Param(QStringLiteral("A001")));
    const qint32 a002 = m_session->GetParamValue(*Param(QStringLiteral("A002")));
    // The pairs are the ones the preset handlers write: 0 and 2 mean keypad only, 2 and 1 mean
    // digital inputs. Anything else, such as 2 and 2, is shown as the free combination. A change
    // here has to be made in the handlers too.
    QRadioButton* preset = a001 == 0 && a002 == 2   ? rbS1KeyPadOnly
                           : a001 == 2 && a002 == 1 ? rbS1DigInputs
                                                    : rbS1Combine;
    for (QRadioButton* radio : {rbS1KeyPadOnly, rbS1DigInputs, rbS1Combine})
        radio->setChecked(radio == preset);
    // On a repeated show the right button may be checked already; then nothing toggles and no
    // handler runs, so the menus are enabled or disabled here.
    ApplyPreset(preset);

    ShowStep();
}

// Fills the menus the profile lists from the program. The callback then stores the selected value
// again, which makes the session signal ParameterChanged and so brings the summary texts up to
// date. When the current value is not in the menu the index is -1 and nothing is stored.
void TfrmGSWizard::FillMenus() {
    for (const char* code : m_profile.MenuCodes) {
        QComboBox* box = m_menus.value(QLatin1String(code));
        ::FillParamMenu(*box, *m_session, *Param(QLatin1String(code)),
                        [this, box, code] { MenuChanged(box, QLatin1String(code)); });
    }
}

void TfrmGSWizard::MenuChanged(QComboBox* box, const QString& code) {
    RWizParam* p = Param(code);
    // An index below 0 comes from a menu that is empty or has no matching entry; writing then
    // would store 0, the number an invalid item datum converts to.
    if (!p || box->currentIndex() < 0)
        return;
    m_session->SetParamValue(*p, box->currentData().toInt());
}

// --- Parameters ------------------------------------------------------------------------

void TfrmGSWizard::SelectMenuValue(QComboBox* box, qint32 value) {
    // Blocked, because this runs as an answer to ParameterChanged: an unblocked change would call
    // MenuChanged, write the value again and signal once more. A value without an entry gives
    // index -1, an empty selection.
    const QSignalBlocker quiet(box);
    box->setCurrentIndex(box->findData(value));
}

void TfrmGSWizard::ApplyParamRange(TUpDownEdit* edit, RWizParam* p) {
    // A parameter the inverter lacks has no range (its magnifier is what
    // the program said, possibly 0): its edit keeps what it shows.
    if (!edit || !p || p->TagId == 0 || !IsEditMagnifier(p->Magnifier))
        return;
    // The limits are raw values like the parameter itself. With a magnifier of 10 a RangeHigh of
    // 4000 stands for 400 in the edit.
    edit->SetMagnifier(p->Magnifier);
    edit->SetMaxVal(p->RangeHigh);
    edit->SetMinVal(p->RangeLow);
    edit->SetRangeLowWithZero(p->RangeLowWithZero);
}

// Shows the value now in the result in the control of that parameter. Nothing happens for a
// refused inverter, a missing parameter, or a code with neither menu nor edit.
void TfrmGSWizard::ShowParameter(RWizParam* p) {
    if (Refused || !p || p->TagId == 0)
        return;
    if (QComboBox* box = m_menus.value(p->Code)) {
        SelectMenuValue(box, m_session->GetParamValue(*p));
    } else if (TUpDownEdit* edit = m_edits.value(p->Code)) {
        // The range comes before the value, so that the edit has the magnifier and limits the new
        // text belongs to. A raw value of 500 with magnifier 10 stands for 50.
        ApplyParamRange(edit, p);
        if (IsEditMagnifier(p->Magnifier))
            edit->SetValText(MagnifiedIntToStr(m_session->GetParamValue(*p), p->Magnifier));
    }
}

// The value as shown to the user, read from the session at each call. Raw 1234 with magnifier 100
// gives 12.34. A missing parameter counts as 0, and a magnifier of 0 is taken as 1 to avoid a
// division by zero.
double TfrmGSWizard::Scaled(const QString& code) {
    RWizParam* p = Param(code);
    if (!p || p->TagId == 0)
        return 0;
    return double(m_session->GetParamValue(*p)) / double(p->Magnifier == 0 ? 1 : p->Magnifier);
}

// Refreshes everything that depends on a parameter, after a write and also when TntFormShow calls
// it directly. The first chain handles the command sources and their summary; the separate tests
// after it are no alternatives, because A004 belongs to the frequencies and to the ramps and has
// to pass through both.
void TfrmGSWizard::ParameterChanged(RWizParam* p) {
    if (Refused || !p)
        return;
    const QString& code = p->Code;
    if (code == QLatin1String("A001")) {
        ShowParameter(p);
        const qint32 value = m_session->GetParamValue(*p);
        // Without the calculation page a 10 is a value like any other ("?").
        const bool calc = m_profile.CalcPage && value == A001Calc;
        if (calc) {
            lbInfoA001->clear();
            // With the calculation selected, the place of the frequency source shows the first
            // calculating input; the operator and the second input follow in their own labels.
            lbInfoA001->setText(TextOf(A141Texts, m_session->GetParamValue(*Param(QStringLiteral("A141")))));
        } else {
            lbInfoA001->setText(TextOf(m_profile.A001Texts, value));
        }
        if (m_profile.CalcPage) {
            // The operator, the second input and the tab of the calculation page appear together
            // while A001 is 10 and vanish together otherwise.
            lbInfoA001Operator->setVisible(calc);
            lbInfoA001Add->setVisible(calc);
            pc1->setTabVisible(pc1->indexOf(tsCalcfunction), calc);
        }
    } else if (code == QLatin1String("A002")) {
        ShowParameter(p);
        lbInfoA002->setText(TextOf(m_profile.A002Texts, m_session->GetParamValue(*p)));
    } else if (!m_profile.CalcPage) {
        // The calculating inputs belong to the calculation page.
    } else if (code == QLatin1String("A141")) {
        ShowParameter(p);
        // The first calculating input is the frequency source only while
        // A001 selects the calculation.
        if (m_session->GetParamValue(*Param(QStringLiteral("A001"))) == A001Calc)
            lbInfoA001->setText(TextOf(A141Texts, m_session->GetParamValue(*p)));
    } else if (code == QLatin1String("A142")) {
        ShowParameter(p);
        lbInfoA001Add->setText(TextOf(A141Texts, m_session->GetParamValue(*p)));
    } else if (code == QLatin1String("A143")) {
        ShowParameter(p);
        const qint32 op = m_session->GetParamValue(*p);
        // Both bounds are tested before the conversion to an unsigned index: 1 gives "-", while 3
        // or -1 gives "?".
        lbInfoA001Operator->setText(op >= 0 && op < qint32(A143Operators.size())
                                        ? QLatin1String(A143Operators[std::size_t(op)])
                                        : QStringLiteral("?"));
    }
    if (code == QLatin1String("A003") || code == QLatin1String("A004")) {
        if (code == QLatin1String("A004")) {
            // The program derives these ranges from the maximum frequency, so they are read again
            // after it changed. Only the limits of the edits are set here; the values they show
            // are left alone.
            for (const char* dependent : A004Ranges) {
                RWizParam* d = Param(QLatin1String(dependent));
                if (!d)
                    continue;
                m_session->LoadParamRange(*d);
                ApplyParamRange(m_edits.value(d->Code), d);
            }
            // qMax keeps a magnifier of 0 out of the conversion.
            lbA004max->setText(MagnifiedIntToStr(m_session->GetParamValue(*p), qMax(1, p->Magnifier)));
        }
        // The dragged point stays under the mouse.
        if (imGraphSystemFreq->DragIndex < 0)
            RefreshVFGraph();
    }
    if (code == QLatin1String("A061") || code == QLatin1String("A062")) {
        // A change of one limit reloads the range of both, so that the edit of the other limit
        // does not keep bounds from before the change.
        for (const char* limit : {"A061", "A062"}) {
            RWizParam* l = Param(QLatin1String(limit));
            if (!l)
                continue;
            m_session->LoadParamRange(*l);
            ApplyParamRange(m_edits.value(l->Code), l);
        }
        ShowLimitPicture();
    }
    if (std::find_if(RampCodes.begin(), RampCodes.end(), [&code](const char* c) { return code == QLatin1String(c); }) !=
        RampCodes.end()) {
        if (code == QLatin1String("A094")) {
            // 1 selects the two-stage ramps; with any other value the second ramps and the
            // transition are hidden.
            const bool two = m_session->GetParamValue(*p) == 1;
            for (QWidget* w : std::as_const(m_secondRamps))
                w->setVisible(two);
        }
        if (imGraphRamps->DragIndex < 0)
            RefreshRampGraph();
    }
    UpdateButtons();
}

void TfrmGSWizard::ShowLimitPicture() {
    // A limit of 0 means not set: one limit other than 0 is enough for the reduced picture. A
    // parameter the inverter lacks reads as 0 and so counts as not set.
    const bool reduced = m_session->GetParamValue(*Param(QStringLiteral("A061"))) != 0 ||
                         m_session->GetParamValue(*Param(QStringLiteral("A062"))) != 0;
    if (reduced) {
        imReducedRange->show();
        imFullRange->hide();
        lbSettingRange->move(SettingRangeReducedX, lbSettingRange->y());
    } else {
        imFullRange->setGeometry(imReducedRange->geometry());
        imFullRange->show();
        imReducedRange->hide();
        lbSettingRange->move(SettingRangeFullX, lbSettingRange->y());
    }
    // The caption overlaps the pictures, so it is put on top of whichever was just shown.
    lbSettingRange->raise();
}

// --- Presets ----------------------------------------------------------------------------

void TfrmGSWizard::ApplyPreset(QRadioButton* checked) {
    // Unchecks the other two, as their separate group boxes keep Qt from doing it. Their toggled
    // signal arrives with false, which the handlers ignore.
    for (QRadioButton* radio : {rbS1KeyPadOnly, rbS1DigInputs, rbS1Combine})
        if (radio != checked)
            radio->setChecked(false);
    // When a click led here the button is checked already and nothing is signalled, which ends the
    // recursion. If it was not, its handler runs first and calls this method once more.
    checked->setChecked(true);
    // The source menus can be used only with the free combination; the fixed presets dictate both
    // values, so their menus and labels are greyed.
    cbA001->setEnabled(checked == rbS1Combine);
    for (QWidget* w : std::initializer_list<QWidget*>{cbA002, lbA001, lbA002})
        w->setEnabled(cbA001->isEnabled());
}

// Stores the pair by which TntFormShow recognises this preset later. Each write signals
// ParameterChanged, which moves the greyed menus and the summary to the new values.
void TfrmGSWizard::rbS1KeyPadOnlyClick() {
    m_session->SetParamValue(*Param(QStringLiteral("A001")), 0);
    m_session->SetParamValue(*Param(QStringLiteral("A002")), 2);
    ApplyPreset(rbS1KeyPadOnly);
}

void TfrmGSWizard::rbS1DigInputsClick() {
    m_session->SetParamValue(*Param(QStringLiteral("A001")), 2);
    m_session->SetParamValue(*Param(QStringLiteral("A002")), 1);
    ApplyPreset(rbS1DigInputs);
}

// Writes nothing: the sources keep the values they had, and the user goes on from there in the
// enabled menus.
void TfrmGSWizard::rbS1CombineClick() { ApplyPreset(rbS1Combine); }

// --- Steps -----------------------------------------------------------------------------

void TfrmGSWizard::LayoutStepPanel(QWidget* panel) {
    // QRect::bottom() is the last row inside the rectangle, 58 for a header 59 high, so 1 is
    // added. The panel gets the rows from 59 up to the button bar: 497 - 40 - 59 = 398.
    const int top = pnHeader->geometry().bottom() + 1;
    panel->setGeometry(0, top, width(), height() - ButtonBarHeight - top);
    panel->setAutoFillBackground(true);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, this->palette().color(QPalette::Window));
    panel->setPalette(palette);
    panel->show();
}

// Shows the panel of CurrentStep and hides the other one, starting at its first tab. The title is
// made anew from the form texts each time, so it follows both the step and the language.
void TfrmGSWizard::ShowStep() {
    if (CurrentStep == 1) {
        pn2->hide();
        LayoutStepPanel(pn1);
        pc1->setCurrentIndex(0);
    } else if (CurrentStep == 2) {
        pn1->hide();
        LayoutStepPanel(pn2);
        pc2->setCurrentIndex(0);
    } else {
        pn1->hide();
        pn2->hide();
    }
    setWindowTitle(WizFormTexts().GetFormText(mlCaption) + QStringLiteral(": ") +
                   WizFormTexts().FormatFormText(mlCurrentWizStep,
                                                 {QString::number(CurrentStep), QString::number(StepCount)}));
}

// Called at the end of each handled ParameterChanged. Finish is available in both steps, so the
// user need not visit the second one.
void TfrmGSWizard::UpdateButtons() {
    btNext->setEnabled(CurrentStep < StepCount);
    btFinish->setEnabled(true);
}

void TfrmGSWizard::btNextClick() {
    // The test keeps CurrentStep within StepCount even if the handler runs while the button should
    // be disabled.
    if (CurrentStep < StepCount) {
        ++CurrentStep;
        ShowStep();
    }
    btNext->setEnabled(CurrentStep < StepCount);
    btBack->setEnabled(CurrentStep > 1);
}

void TfrmGSWizard::btBackClick() {
    // The lowest step is 1; the test keeps Back from leading to a step without a panel.
    if (CurrentStep >= 2) {
        --CurrentStep;
        ShowStep();
    }
    btNext->setEnabled(CurrentStep < StepCount);
    btBack->setEnabled(CurrentStep > 1);
}

// The window stays open here. It closes when the program reports that the user applied the result,
// through CloseRequested.
void TfrmGSWizard::btFinishClick() { m_session->ShowPreview(); }

// close() leads to closeEvent, which ends the session, as the title bar's close button does.
void TfrmGSWizard::btCancelClick() { close(); }

// --- Graphs ----------------------------------------------------------------------------

void TfrmGSWizard::CreateWizardGraphs() {
    TQvPointGraph& vf = *imGraphSystemFreq;
    vf.OnPointMoved = [this](TQvPointGraph& g, int index) { VFPointMoved(g, index); };
    vf.OnPaintBackground = [this](TQvPointGraph& g, QPainter& canvas) { PaintVFGuides(g, canvas); };
    // The three points have to exist before the first refresh, which addresses them through
    // VFOrigin, VFBase and VFMax.
    for (int i = 0; i < 3; ++i)
        vf.AddPoint(QPoint(0, 0)); // origin, base, maximum
    // Starting scale. RescaleVFGraph replaces the X range as soon as A004 is known, while the
    // voltage axis keeps 0 to 480, since no refresh sets it.
    vf.XMin = 0;
    vf.XMax = 10;
    vf.YMin = 0;
    vf.YMax = 480;
    vf.YStep = 100;
    vf.PerMille = 0;
    vf.Paint();

    TQvPointGraph& ramps = *imGraphRamps;
    ramps.OnPointMoved = [this](TQvPointGraph& g, int index) { VFPointMoved(g, index); };
    for (int i = 0; i < 5; ++i)
        ramps.AddPoint(QPoint(0, 0));
    ramps.XMin = 0;
    ramps.XMax = 10;
    ramps.YMin = 0;
    ramps.YMax = 10;
    ramps.YStep = 100;
    ramps.PerMille = 0;
    ramps.LabelDivisor = 10;
    // The ramp graph only displays; its times are changed in the table beside it.
    ramps.Draggable = 0;
    ramps.Paint();
}

void TfrmGSWizard::RescaleVFGraph() {
    // Without the maximum frequency (a parameter the inverter lacks) the
    // axis keeps its last scale.
    RWizParam* a004 = Param(QStringLiteral("A004"));
    if (!a004 || a004->TagId == 0)
        return;
    // Both the end of the axis and its step follow from the maximum frequency, rounded to a whole
    // number.
    const TVFScale scale = VFScaleOf(RoundHalfEven(Scaled(QStringLiteral("A004"))));
    imGraphSystemFreq->XMin = 0;
    imGraphSystemFreq->XMax = scale.XMax;
    imGraphSystemFreq->XStep = scale.XStep;
}

// Puts the curve on the stored frequencies. With A003 = 50, A004 = 120 and a motor voltage of 400
// the points are (50, 400) and (120, 400): the line rises to the base frequency and runs level to
// the maximum. The origin keeps its place.
void TfrmGSWizard::RefreshVFGraph() {
    RescaleVFGraph();
    TQvPointGraph& vf = *imGraphSystemFreq;
    vf.Points[VFBase] = QPoint(RoundHalfEven(Scaled(QStringLiteral("A003"))), MotorVoltage);
    vf.Points[VFMax] = QPoint(RoundHalfEven(Scaled(QStringLiteral("A004"))), MotorVoltage);
    vf.Paint();
}

// Draws dashed guides behind the curve: one level line at the motor voltage across the graph, and
// an upright one at each of the base and maximum frequencies, so that their values can be read on
// the axes.
void TfrmGSWizard::PaintVFGuides(TQvPointGraph& graph, QPainter& canvas) {
    if (&graph != imGraphSystemFreq)
        return;
    QPen pen(QColor(255, 128, 128), 1, Qt::DashLine);
    canvas.setPen(pen);
    canvas.drawLine(graph.XToPixel(0), graph.YToPixel(MotorVoltage), graph.XToPixel(graph.XMax),
                    graph.YToPixel(MotorVoltage));
    for (int index : {VFBase, VFMax}) {
        const qint32 x = graph.XToPixel(graph.Points[std::size_t(index)].x());
        canvas.drawLine(x, graph.YToPixel(0), x, graph.YToPixel(graph.YMax));
    }
    // The canvas belongs to the graph, so it is left with a solid pen instead of the dashed one.
    pen.setStyle(Qt::SolidLine);
    canvas.setPen(pen);
}

// Stores the frequency of one point if it differs from the value in the result. `written` is set
// to true on a write and otherwise left alone, so the caller has to start it with false.
void TfrmGSWizard::MovedFrequency(int index, const QString& code, bool& written) {
    RWizParam* p = Param(code);
    if (!p)
        return;
    QPoint& point = imGraphSystemFreq->Points[std::size_t(index)];
    // The comparison is made in whole numbers, as the points hold no fractions. An unmoved point
    // therefore writes nothing, and a stored fraction survives a drag of the other point.
    const qint32 current = RoundHalfEven(Scaled(code));
    const qint32 f = point.x();
    if (f == current)
        return;
    // Example with magnifier 10 and RangeHigh 4000: a point dragged from 50 to 60 gives raw 600,
    // which is stored. Dragged to 450 it gives 4500, so 4000 is stored and the point is set back
    // to 50.
    qint32 raw = f * (p->Magnifier == 0 ? 1 : p->Magnifier);
    // Out of range: the limit is written and the point goes back.
    if (raw < p->RangeLow) {
        point.setX(current);
        raw = p->RangeLow;
    } else if (raw > p->RangeHigh) {
        point.setX(current);
        raw = p->RangeHigh;
    }
    m_session->SetParamValue(*p, raw);
    // ParameterChanged does not update the edit for these two codes, so the new value is put into
    // it here.
    ShowParameter(p);
    written = true;
}

// Runs for each move the graph reports and turns the points into a valid curve before anything is
// stored. The ramp graph has the same handler and is turned away by the first test.
void TfrmGSWizard::VFPointMoved(TQvPointGraph& graph, int index) {
    if (&graph != imGraphSystemFreq || index < 0 || index >= graph.PointCount())
        return;
    QPoint& moved = graph.Points[std::size_t(index)];
    // Cut to 0 to 1000 in both directions. The height is overwritten below, so in effect a point
    // moves sideways only.
    moved = QPoint(qBound(0, moved.x(), 1000), qBound(0, moved.y(), 1000));
    // Only the two frequencies can change: the origin goes back to zero, and the base and maximum
    // points stay at the height of the motor voltage.
    graph.Points[VFOrigin] = QPoint(0, 0);
    graph.Points[VFBase].setY(MotorVoltage);
    graph.Points[VFMax].setY(MotorVoltage);
    // The base frequency may not exceed the maximum. With the base at 50, dragging the maximum
    // from 60 to 40 takes the base along to 40, and both parameters are stored; dragging the base
    // past the maximum stops it there.
    if (graph.Points[VFBase].x() > graph.Points[VFMax].x())
        graph.Points[VFBase].setX(graph.Points[VFMax].x());
    bool baseWritten = false, maxWritten = false;
    MovedFrequency(VFBase, QStringLiteral("A003"), baseWritten);
    MovedFrequency(VFMax, QStringLiteral("A004"), maxWritten);
    // During a drag ParameterChanged leaves the graph alone, so the axis is fitted here. Just the
    // scale is set and not the points, which stay where the user holds them.
    if (maxWritten)
        RescaleVFGraph();
}

// Computes the ramp curve anew from the values in the result. The times and frequencies go in
// scaled, A094 as its raw choice; a missing A094 counts as 0, the base ramps alone. TRampGraph
// does the arithmetic, and this method copies its points, ranges and steps into the graph.
void TfrmGSWizard::RefreshRampGraph() {
    TRampGraph::TInput in;
    in.F002 = Scaled(QStringLiteral("F002"));
    in.F003 = Scaled(QStringLiteral("F003"));
    in.A092 = Scaled(QStringLiteral("A092"));
    in.A093 = Scaled(QStringLiteral("A093"));
    in.A095 = Scaled(QStringLiteral("A095"));
    in.A096 = Scaled(QStringLiteral("A096"));
    in.A004 = Scaled(QStringLiteral("A004"));
    RWizParam* a094 = Param(QStringLiteral("A094"));
    in.A094 = a094 && a094->TagId != 0 ? m_session->GetParamValue(*a094) : 0;
    const TRampGraph ramp = TRampGraph::Of(in);
    TQvPointGraph& g = *imGraphRamps;
    if (!ramp.Drawable) {
        // No curve: the points go to the origin, the ranges stay as they
        // were (never empty).
        for (QPoint& point : g.Points)
            point = QPoint(0, 0);
        g.Paint();
        return;
    }
    // Both sizes limit the copy, so neither list is overrun if the computed curve and the points
    // made in CreateWizardGraphs differ in number.
    for (std::size_t i = 0; i < ramp.Points.size() && i < g.Points.size(); ++i)
        g.Points[i] = ramp.Points[i];
    g.XMin = 0;
    g.XMax = ramp.XMax;
    g.YMin = 0;
    g.YMax = ramp.YMax;
    g.YStep = ramp.YStep;
    g.XStep = ramp.XStep;
    g.Paint();
}
