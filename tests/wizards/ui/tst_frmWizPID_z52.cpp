// The PID set-up wizard of the classes 3 and 4 on a small synthetic drive:
// the caption and the navigation, the setpoint and feedback choice with its
// diagram, a setpoint outside its menu, both inputs on the calculation, the
// digital input and output assignment (the later one wins, unticking gives
// back the user settings, class 3 has four inputs), the virtual setpoint,
// Finish through the preview, Cancel and reopen, the rejection of other
// classes, and the bad-value reports (one box per show naming every
// parameter the drive lacks; a value not set is logged once per row).
// The calibration graphs (rows to points, points to rows by calls and by
// mouse drags), the result simulations on the window's timer, and the two
// other families' windows made from their profiles.

#include "common/ExecFlow.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/ui/UpDownEdit.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/InverterNotifier.h"
#include "drivemodel/ParamCollection.h"
#include "inverter/Inverter.h"
#include "project/Template.h"
#include "common/ui/QvLed.h"
#include "common/ui/pointgraph/QvPointGraph.h"
#include "wizards/ui/frmWizPID_z52.h"
#include "wizards/ui/frmWizPID_z52_2.h"
#include "wizards/ui/frmWizPID_z63.h"
#include "wizards/PIDWizardProfile.h"

#include "support/OwnServices.h"
#include "support/QvTest.h"
#include "support/ScriptedPrompt.h"
#include "support/TestInverterContext.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSlider>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

namespace {

// One row of the synthetic drive. DefinitionLines turns it into a [parameter] section of the
// definition, and Open then writes User into the loaded inverter. User is the raw integer without
// decimals: 900 on a parameter with decimalplaces=1 is shown as 90.0.
struct TDefParam {
    const char* Ident;
    int User;          // the inverter's user setting
    const char* Extra; // further definition lines, "|" between them
};

// Menus of the inputs and outputs.
const char* const InputMenu =
    "valuestrings=0:\"FW\",1:\"RV\",2:\"CF1\",3:\"CF2\",23:\"PID\",24:\"PIDC\"";
// The values have gaps, so position and value differ: FBV is the fifth entry but has the value 7.
// A test that compares an output row therefore expects the value, as in C022 = 7.
const char* const OutputMenu = "valuestrings=0:\"RUN\",1:\"FA1\",4:\"OD\",5:\"AL\",7:\"FBV\"";
// One decimal place over the raw range 0 to 1000, which is 0.0 to 100.0 %. The calibration graphs
// count in the same raw units, so a row of 200 lies at coordinate 200.
const char* const Percent = "decimalplaces=1|rangelow=0|rangehigh=1000|unit=%";

// The tests' expected numbers are worked out from these user settings, so a change here moves
// results far below. For example C005 = 24 ticks the PID reset box at the show, C022 = 7 selects
// output 12 for FBV, and A004 = 60 with A061 = 90.0 gives the text 54.0 in step 3. A test that
// needs another value sets it with SetUS between Open and show.
const TDefParam Params[] = {
    {"A001", 1,
     "displaykind=Menu|valuestrings=0:\"Poti\",1:\"Terminal\",2:\"Keypad\",3:\"Modbus\",10:"
     "\"Calc\""},
    {"A004", 60, "unit=Hz|rangelow=30|rangehigh=400"},
    {"A011", 0, Percent},
    {"A012", 1000, Percent},
    {"A013", 0, Percent},
    {"A014", 1000, Percent},
    {"A015", 1, "displaykind=Menu|valuestrings=0:\"Zero\",1:\"Start\""},
    {"A061", 900, Percent},
    {"A062", 100, Percent},
    // A071 := 1 makes the script set A072: the wizard's changes run the
    // parameters' ChangeUS procedures in its template.
    {"A071", 0, "displaykind=Menu|valuestrings=0:\"Off\",1:\"On\"|changeus=A072.us := 7;"},
    {"A072", 2, "rangelow=0|rangehigh=100"},
    {"A073", 3, "rangelow=0|rangehigh=100"},
    {"A074", 4, "rangelow=0|rangehigh=100"},
    {"A075", 250, "decimalplaces=2|rangelow=1|rangehigh=9999"},
    {"A076", 0, "displaykind=Menu|valuestrings=0:\"OI\",1:\"O\",2:\"Modbus\",10:\"Calc\""},
    {"A077", 0, "displaykind=Menu|valuestrings=0:\"Standard\",1:\"Inverse\""},
    {"A078", 100, Percent},
    {"A101", 0, Percent},
    {"A102", 1000, Percent},
    {"A103", 200, Percent},
    {"A104", 1000, Percent},
    {"A105", 0, "displaykind=Menu|valuestrings=0:\"Zero\",1:\"Start\""},
    // A menu with gaps: the entry at position 5 has the value 7.
    {"A141", 2,
     "displaykind=Menu|valuestrings=0:\"Keypad\",1:\"Poti\",2:\"O\",3:\"OI\",4:\"RS485\",7:"
     "\"Option\""},
    {"A142", 3,
     "displaykind=Menu|valuestrings=0:\"Keypad\",1:\"Poti\",2:\"O\",3:\"OI\",4:\"RS485\",7:"
     "\"Option\""},
    {"A143", 0, "displaykind=Menu|valuestrings=0:\"Add\",1:\"Sub\",2:\"Mul\""},
    {"A151", 0, Percent},
    {"A152", 1000, Percent},
    {"A153", 100, Percent},
    {"A154", 900, Percent},
    {"A155", 0, "displaykind=Menu|valuestrings=0:\"Zero\",1:\"Start\""},
    {"C001", 0, InputMenu},
    {"C002", 1, InputMenu},
    {"C003", 2, InputMenu},
    {"C004", 3, InputMenu},
    {"C005", 24, InputMenu},
    {"C006", 1, InputMenu},
    {"C007", 2, InputMenu},
    {"C008", 3, InputMenu},
    {"C021", 0, OutputMenu},
    {"C022", 7, OutputMenu},
    {"C023", 0, OutputMenu},
    {"C024", 1, OutputMenu},
    {"C025", 0, OutputMenu},
    {"C026", 5, OutputMenu},
    {"C044", 30, Percent},
    {"C052", 800, Percent},
    {"C053", 200, Percent},
};

// Builds the text of a drive definition for the given class. A parameter named in leaveOut gets no
// section at all, so the loaded drive does not have it; that is a different case from a parameter
// that exists but has no value, which the bad-value test makes after loading.
QStringList DefinitionLines(const QString& className, const QStringList& leaveOut = {}) {
    QStringList lines{"[inverter]",
                      "class=" + className,
                      "region=eu",
                      "",
                      "[parameter]",
                      "identifier=IDENT_Label",
                      "name=Model",
                      "defaultvalue=1",
                      "displaykind=MenuOnly",
                      "valuestrings=1:\"M-004\",2:\"M-007\"",
                      "inverterproperty=1",
                      ""};
    // Addresses count up in table order and are written as four hex digits: A001 gets $0100, A004
    // gets $0101. A left-out parameter is skipped before the counter moves on, so the later ones
    // shift down by one but stay unique.
    int address = 0x100;
    for (const TDefParam& p : Params) {
        if (leaveOut.contains(QLatin1String(p.Ident)))
            continue;
        lines << "[parameter]" << QStringLiteral("identifier=") + p.Ident
              << QStringLiteral("name=") + p.Ident + " name"
              << QStringLiteral("address=$%1").arg(address++, 4, 16, QLatin1Char('0')) << "size=2";
        // A row with neither a display kind nor an upper range gets the range 0 to 1000 added.
        // That is the case of the terminals C001 to C008 and C021 to C026, whose Extra holds only
        // a menu; their values, such as 23 and 24, lie inside it.
        QString extra = QLatin1String(p.Extra);
        if (!extra.contains("displaykind") && !extra.contains("rangehigh"))
            extra += "|rangelow=0|rangehigh=1000";
        // Each part between the bars becomes a line of its own, so a definition line in Extra
        // cannot itself contain a bar. Empty parts are dropped, because a blank line would stand
        // inside the section instead of closing it.
        lines << extra.split('|', Qt::SkipEmptyParts) << "";
    }
    return lines;
}

// Searches the whole tree of child widgets for an object with this name that is a T or derives
// from T. A control of another type counts as not found, which is why the radio buttons are looked
// up as QAbstractButton: the test then does not depend on their exact class. The warning puts the
// missing name into the test log.
template <class T> T* Find(const QWidget& form, const QString& name) {
    T* w = form.findChild<T*>(name);
    if (!w)
        qWarning("no control %s", qPrintable(name));
    return w;
}

// Selects which window Open makes. It is also a column type of the test data, so that one test can
// run over several windows.
enum class EWindow { z52, z52_2, z63 };

} // namespace

// QTest keeps the data columns as QVariant, which needs the type registered to hold an EWindow.
// The macro specialises a template of Qt and so has to stand at global scope, outside the unnamed
// namespace.
Q_DECLARE_METATYPE(EWindow)

class TestfrmWizPID_z52 : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls the private slots by name: initTestCase once before the first test, init and
    // cleanup around each test. A slot ending in _data fills the table for the slot of the same
    // name without the ending, which then runs once per row.
    void initTestCase();
    // Runs before each row of a data-driven test too, so a row starts with new services, counters
    // and status lines and sees nothing of the row before it.
    void init();
    void cleanup();
    void captionAndNavigation();
    void showTakesTheUserSettings();
    void setpointOutsideItsMenuSelectsNothing();
    void inputDiagram_data();
    void inputDiagram();
    void bothInputsOnTheCalculation();
    void calcInputsStoreTheMenuValue();
    void untickingGivesBackTheUserSetting();
    void resetOnTheDisableInputWins();
    void outputsLaterAssignmentWins();
    void inputsOfTheClass_data();
    void inputsOfTheClass();
    void virtualSetpoint_data();
    void virtualSetpoint();
    void startAboveEndDragsTheEnd();
    void finishRightAfterOpening();
    void finishNotAppliedKeepsTheWizard();
    void cancelAndReopenStartAfresh();
    void otherClassIsRejected();
    void noInverterIsRejected();
    void badRowsReportedOncePerShow_data();
    void badRowsReportedOncePerShow();
    // Calibration graphs
    void rowsToGraph_data();
    void rowsToGraph();
    void rowsWaitForTheDrag();
    void graphPointMoved_data();
    void graphPointMoved();
    void draggingWithTheMouse();
    void offsetTextsFollowTheGraph();
    void calibrationEditsShowTheirValues_data();
    void calibrationEditsShowTheirValues();
    // Result simulations
    void limitsSimulationOnTheTimer();
    void outputsSimulationLamps();
    // The other families
    void variantsAcceptTheirClasses_data();
    void variantsAcceptTheirClasses();
    void z63Terminals_data();
    void z63Terminals();
    void z63Pages();
    void z63SetpointRange_data();
    void z63SetpointRange();
    void z52_2Class18();
    void z52_2LimitsInPercent_data();
    void z52_2LimitsInPercent();
    // The demo's model
    void demoModelOpensWithoutABox();

private:
    // A wizard on an inverter of the class, made from the definition
    // without the left-out parameters; user settings as in Params.
    void Open(const QString& className = QStringLiteral("KT52"), const QStringList& leaveOut = {},
              EWindow window = EWindow::z52);
    // Shows step 2 on the tab of the graph, laid out, and repaints it.
    TQvPointGraph* ShowGraph(const char* name, int tab);
    // The graph's point in the role which: 0 is P0 and 3 is P3, counted from the left. The roles
    // are not positions in Points; GraphPoints gives the index for each role, and every access to
    // a calibration point has to go through it.
    QPoint Point(TQvPointGraph* graph, int which) const {
        return graph->Points[size_t(m_form->GraphPoints(*graph)[size_t(which)])];
    }
    // Changes the inverter, not the wizard. The wizard takes the user settings over when it is
    // shown, so a test calls this after Open and before show.
    void SetUS(const char* ident, int value);
    // Reads the inverter's side, while RowInt reads the wizard's template. The tests compare the
    // two to prove that an edit stays in the template until Finish is applied.
    qint32 US(const char* ident) const;
    qint32 RowInt(const char* ident) const;
    QComboBox* Combo(const char* name) const {
        return Find<QComboBox>(*m_form, QLatin1String(name));
    }
    QCheckBox* Box(const char* name) const { return Find<QCheckBox>(*m_form, QLatin1String(name)); }
    QLabel* Label(const char* name) const { return Find<QLabel>(*m_form, QLatin1String(name)); }
    QPushButton* Button(const char* name) const {
        return Find<QPushButton>(*m_form, QLatin1String(name));
    }
    // Clicks the button as a user would. QAbstractButton::click does nothing on a disabled button,
    // so surplus clicks at the last step, or while the wizard blocks Next, leave the step as it
    // is.
    void Next(int times = 1) {
        for (int i = 0; i < times; ++i)
            Button("btNext")->click();
    }

    // One directory for the whole run. The definition files of the tests collect in it and go with
    // the test object.
    QTemporaryDir m_dir;
    // Each test's own services: the status line, boxes and queue of the
    // window.
    std::unique_ptr<qvtest::TOwnServices> m_own;
    // What the test's inverter asks of the program: its boxes and status
    // lines reach the test's services.
    std::unique_ptr<TInverterContext> m_context;
    // The window's callback hands out this raw pointer and the inverter itself works on m_context,
    // so the order of release matters: first the window, then the inverter, then its context.
    std::unique_ptr<TInverter> m_inv;
    // Held as the base class: the windows of the two other families derive from it, so the same
    // helpers and checks serve them.
    std::unique_ptr<TfrmWizPID_z52> m_form;
    // Answers the message boxes in place of a user and records them. Expect announces a box that
    // has to come, Always answers as many as come, and Asked and Texts show what was put up.
    std::unique_ptr<qvtest::TScriptedPrompt> m_prompt;
    // The status lines of the running test, in the order they came. It is emptied in init but not
    // between two shows, so a second show adds to the counts of the first.
    QStringList m_status;
    // The answer of the simulated preview: true as if the user had applied the result, false as if
    // he had closed the preview without it.
    bool m_applyInPreview = true;
    // Makes the callback report that there is no active inverter, although m_inv still exists. The
    // callback looks at it on each call, so it can be set after Open.
    bool m_noInverter = false;
    int m_previews = 0;
    // The identifiers of the rows that the last preview received, in the template's order.
    QStringList m_previewRows;
    // Not reset in init on purpose: the directory is shared by all tests, and the growing number
    // keeps a later Open from writing over an earlier definition.
    int m_fileNo = 0;
};

void TestfrmWizPID_z52::initTestCase() {
    // The expected texts such as 90.0 have a decimal point. With the locale of the machine the
    // edits could show a comma, and typed decimals could be read differently.
    QLocale::setDefault(QLocale::c());
}

void TestfrmWizPID_z52::init() {
    m_status.clear();
    m_applyInPreview = true;
    m_noInverter = false;
    m_previews = 0;
    m_previewRows.clear();
    // The services come first because the context and the prompt are both built on a reference to
    // them; cleanup lets them go last for the same reason.
    m_own = std::make_unique<qvtest::TOwnServices>();
    m_context = std::make_unique<TInverterContext>(m_own->services);
    // The connection belongs to this test's services object and ends with it. The test object
    // lives on through the run, but a status line is still recorded only once.
    connect(&m_own->services, &TMainServices::statusLine, this,
            [this](const QString& t) { m_status << t; });
    m_prompt = std::make_unique<qvtest::TScriptedPrompt>(m_own->services);
}

void TestfrmWizPID_z52::cleanup() {
    // The window goes before the inverter and the services it was built on.
    m_form.reset();
    m_inv.reset();
    // Calls still in the queue run now, while the services exist and the prompt can still answer a
    // box. Resetting the prompt or the services first would leave the queue without them.
    qvtest::RunDeferredCalls(m_own->services);
    m_prompt.reset();
    m_context.reset();
    m_own.reset();
}

// Writes a definition, loads it into a new inverter, sets the user settings of the table and makes
// the window, in that order. It does not show the window: the wizard reads the inverter at the
// show, so the test can still change settings, host or flags first.
void TestfrmWizPID_z52::Open(const QString& className, const QStringList& leaveOut,
                             EWindow window) {
    const QString idf = qvtest::WriteStampedIdf(
        m_dir, QStringLiteral("Drive%1.idf").arg(++m_fileNo), DefinitionLines(className, leaveOut));
    m_inv = std::make_unique<TInverter>(QStringLiteral("Drive"), false, nullptr, *m_context);
    // QVERIFY returns only from the function it stands in. On a failure Open ends here with the
    // test marked as failed, and the calling test goes on without a window.
    QVERIFY(m_inv->LoadIdf(idf));
    // Left-out parameters are passed over, as SetUS reports a failure for an identifier the drive
    // does not have.
    for (const TDefParam& p : Params)
        if (!leaveOut.contains(QLatin1String(p.Ident)))
            SetUS(p.Ident, p.User);
    TfrmWizPID_z52::TContext context;
    // The window asks for the inverter through this function instead of keeping one, so a test can
    // switch it off between Open and show.
    context.ActiveInverter = [this] {
        return m_noInverter ? nullptr : m_inv.get();
    };
    // Takes the place of the preview window. It counts the call, keeps the identifiers of the
    // rows, and its result tells Finish whether the user applied the template.
    context.ShowPreview = [this](TTemplate& templ) {
        ++m_previews;
        m_previewRows.clear();
        for (const auto& row : templ.Rows())
            m_previewRows << row->Identifier;
        // QVERIFY expands to a return without a value, which a function returning bool does not
        // allow. The inner lambda returns nothing, so the check compiles there; a failure is
        // recorded, but the preview still gives its answer.
        [&] {
            QVERIFY(templ.WizardTemplate);
        }();
        return m_applyInPreview;
    };
    // The context is moved into the window. That is sound because exactly one branch runs, and
    // context is not used after the switch.
    switch (window) {
    case EWindow::z52:
        m_form = std::make_unique<TfrmWizPID_z52>(m_own->services, std::move(context));
        break;
    case EWindow::z52_2:
        m_form = std::make_unique<TfrmWizPID_z52_2>(m_own->services, std::move(context));
        break;
    case EWindow::z63:
        m_form = std::make_unique<TfrmWizPID_z63>(m_own->services, std::move(context));
        break;
    }
}

// Must be called on a window that is not yet shown: the single Next takes it from step 1 to step
// 2. The mouse tests convert points to pixels, which makes sense only once the graph has its real
// size, hence the wait for the window before the graph is handed out.
TQvPointGraph* TestfrmWizPID_z52::ShowGraph(const char* name, int tab) {
    m_form->resize(800, 600);
    m_form->show();
    Next();
    Find<QTabWidget>(*m_form, "pcStep2")->setCurrentIndex(tab);
    auto* graph = Find<TQvPointGraph>(*m_form, QLatin1String(name));
    // The same device as in Open: the function returns a pointer, so the checks, which return
    // without a value, stand in a lambda of their own.
    [&] {
        QVERIFY(graph);
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        QVERIFY(graph->isVisible());
    }();
    graph->Paint();
    return graph;
}

// The demo project's serial drive holds every parameter the wizard reads:
// all five steps open with no box and no complaint on the status line.
void TestfrmWizPID_z52::demoModelOpensWithoutABox() {
    // Works without Open, because the point here is the real definition from the source data and
    // not the synthetic table. None of the user settings in Params apply.
    m_inv = std::make_unique<TInverter>(QStringLiteral("Conveyor"), false, nullptr, *m_context);
    QVERIFY(m_inv->LoadIdf(QStringLiteral(QV_SOURCE_DATA_DIR "/Veltrona KT52_Demo.idf")));
    // As the project sets up its drive: every setting at its default.
    m_inv->SetAllToDefault(NewFlow(eecMetaParamDataSetsDefaults));
    TfrmWizPID_z52::TContext context;
    context.ActiveInverter = [this] { return m_inv.get(); };
    // The context wants a preview function, but Finish is not clicked in this test, so its answer
    // plays no part.
    context.ShowPreview = [](TTemplate&) { return false; };
    m_form = std::make_unique<TfrmWizPID_z52>(m_own->services, std::move(context));
    m_form->show();
    Next(4);
    QCOMPARE(m_form->windowTitle(), QStringLiteral("PID Wizard: step 5 of 5"));
    // The message of the check is the code itself, so a failure names the row that the wizard
    // could not make from the demo's definition.
    for (const char* code : pidwizard_z52::RowCodes)
        QVERIFY2(m_form->Row(QLatin1String(code)), code);
    QVERIFY2(m_prompt->Asked.isEmpty(), qPrintable(m_prompt->Texts(qvtest::EAsk::MessageBox).join(u'|')));
    // Matches a part of the line, so texts such as "Value nil: C006" or "Value not inited" would
    // be caught, while other status lines are allowed.
    QVERIFY2(m_status.filter(QRegularExpression(QStringLiteral("Value|Error"))).isEmpty(),
             qPrintable(m_status.join(u'|')));
}

void TestfrmWizPID_z52::SetUS(const char* ident, int value) {
    TInvParam* p = m_inv->Params.FindByIdentifier(QLatin1String(ident));
    QVERIFY2(p, ident);
    // Written straight into the parameter, past the range of its definition. The tests rely on
    // this to bring in values outside a menu or below a range, such as A001 = 5 or A004 = -5.
    p->UserSetting = RInverterValue::Of(value);
}

qint32 TestfrmWizPID_z52::US(const char* ident) const {
    // There is no check for an unknown identifier, so ident has to be a parameter that the current
    // definition contains.
    return m_inv->Params.FindByIdentifier(QLatin1String(ident))->UserSetting.Value;
}

// Gives -999 when the template has no such row. No test expects that number, so a missing row
// shows up as a failed comparison and not as a crash.
qint32 TestfrmWizPID_z52::RowInt(const char* ident) const {
    const TTemplateData* row = m_form->Row(QLatin1String(ident));
    return row ? row->Value.Value : -999;
}

void TestfrmWizPID_z52::captionAndNavigation() {
    Open();
    m_form->show();
    QCOMPARE(m_form->windowTitle(), QStringLiteral("PID Wizard: step 1 of 5"));
    // Sized for the step it shows, not for all five: its buttons stay on a
    // screen of 768 lines.
    QVERIFY2(m_form->height() < 700, qPrintable(QString::number(m_form->height())));
    QVERIFY(!Button("btBack")->isEnabled());
    QVERIFY(Find<QWidget>(*m_form, "pn1")->isVisible());
    // Starts at step 1, so two clicks give step 3. The pages are checked in pairs: the new one
    // visible, the old one hidden.
    Next(2);
    QCOMPARE(m_form->windowTitle(), QStringLiteral("PID Wizard: step 3 of 5"));
    QVERIFY(Find<QWidget>(*m_form, "pn3")->isVisible());
    QVERIFY(!Find<QWidget>(*m_form, "pn1")->isVisible());
    QVERIFY(Button("btBack")->isEnabled());
    // Two clicks lead from step 3 to step 5; the other three meet the disabled button and must not
    // push the step beyond the last one.
    Next(5);
    QCOMPARE(m_form->StepNo, 5);
    QVERIFY(!Button("btNext")->isEnabled());
    QVERIFY(Button("btFinish")->isEnabled());
    // Each step opens on its first tab.
    Find<QTabWidget>(*m_form, "pcStep5")->setCurrentIndex(1);
    // Leaving the step and coming back is needed to see the reset: the second tab was chosen just
    // before, and the step has to open on the first one again.
    Button("btBack")->click();
    Next();
    QCOMPARE(Find<QTabWidget>(*m_form, "pcStep5")->currentIndex(), 0);
    // Four clicks lead back to step 1 and two more hit the disabled button, the counterpart to the
    // surplus clicks at the other end.
    for (int i = 0; i < 6; ++i)
        Button("btBack")->click();
    QCOMPARE(m_form->StepNo, 1);
    QVERIFY(!Button("btBack")->isEnabled());
    QVERIFY(m_prompt->Asked.isEmpty());
}

void TestfrmWizPID_z52::showTakesTheUserSettings() {
    Open();
    // Overrides the 0 of the table before the show, so that the direction below comes from the
    // inverter and not from a default of the window.
    SetUS("A077", 1);
    m_form->show();
    // A071 is switched on at every show; its script ran in the template.
    QCOMPARE(RowInt("A071"), 1);
    QCOMPARE(RowInt("A072"), 7);
    // The script of A071 changed A072 to 7 only in the template; the inverter keeps its 2 until
    // the result is applied.
    QCOMPARE(US("A072"), 2);
    QVERIFY(Box("cbA071")->isChecked());
    // A click cannot untick this box: the wizard needs A071 switched on, so the tick comes back.
    Box("cbA071")->click();
    QVERIFY(Box("cbA071")->isChecked());
    // Inverse system: its button, and the signs of the difference.
    QVERIFY(Find<QAbstractButton>(*m_form, "rbA077_inv")->isChecked());
    QVERIFY(!Find<QAbstractButton>(*m_form, "rbA077_std")->isChecked());
    QCOMPARE(Label("lbDirectionTop")->text(), QStringLiteral("-"));
    QCOMPARE(Label("lbDirectionBottom")->text(), QStringLiteral("+"));
    Find<QAbstractButton>(*m_form, "rbA077_std")->click();
    QCOMPARE(RowInt("A077"), 0);
    QCOMPARE(Label("lbDirectionTop")->text(), QStringLiteral("+"));
    // Edits show the rows with their decimals; the texts of step 3 in Hz.
    QCOMPARE(Find<TUpDownEdit>(*m_form, "ueA061")->ValText(), QStringLiteral("90.0"));
    QCOMPARE(Find<TUpDownEdit>(*m_form, "ueA075")->ValText(), QStringLiteral("2.50"));
    QCOMPARE(Label("lbA004")->text(), QStringLiteral("60"));
    // The limits are percentages of A004 = 60: 90.0 % gives 54.0, and the 10.0 % of both A062 and
    // A078 gives 6.0.
    QCOMPARE(Label("lbA061")->text(), QStringLiteral("54.0"));
    QCOMPARE(Label("lbA062")->text(), QStringLiteral("6.0"));
    QCOMPARE(Label("lbA078")->text(), QStringLiteral("6.0"));
    // Typing a value stores it and refreshes its text.
    QLineEdit* a061 = Find<TUpDownEdit>(*m_form, "ueA061")->Edit();
    // With the old text selected the typed keys replace it. Without this they would be added to
    // the 90.0 already there.
    a061->selectAll();
    QTest::keyClicks(a061, "50");
    // The typed 50 is 50.0 with the parameter's one decimal, so the row holds 500, and 50.0 % of
    // 60 makes the text 30.0. The inverter still has 900.
    QCOMPARE(RowInt("A061"), 500);
    QCOMPARE(Label("lbA061")->text(), QStringLiteral("30.0"));
    QCOMPARE(US("A061"), 900);
    // The terminals as the inverter has them.
    QCOMPARE(Combo("cbSelDigOutFBV")->currentIndex(), 2);
    QCOMPARE(Combo("cbSelDigOutOD")->currentIndex(), 0);
    QCOMPARE(Label("lbIn2")->text(), QStringLiteral("1-RV"));
    QCOMPARE(Label("lbIn5")->text(), QStringLiteral("24-PIDC"));
    QVERIFY(m_prompt->Asked.isEmpty());
}

void TestfrmWizPID_z52::setpointOutsideItsMenuSelectsNothing() {
    Open();
    // The menu of A001 knows 0 to 3 and 10. The combo can show nothing for 5, but the row has to
    // keep it: showing the wizard must not change a setting it does not understand.
    SetUS("A001", 5);
    m_form->show();
    QCOMPARE(Combo("cbWizA001")->currentIndex(), -1);
    QCOMPARE(RowInt("A001"), 5);
    QCOMPARE(Label("lbSP1")->text(), QString());
    QCOMPARE(Label("lbSPcollect")->text(), QString());
    // The feedback combo shows its value.
    QCOMPARE(Combo("cbWizA076")->currentText(), QStringLiteral("0-OI"));
}

// Each side is given as first box, sign and second box. A single source has "=" and an empty
// second box; the calculation has "+", because A143 = 0 means Add, between [O] and [OI] from A141
// = 2 and A142 = 3. With the set point on the terminal, the feedback decides which input is left:
// feedback on [OI] leaves [O], and the other two cases here give [OI].
void TestfrmWizPID_z52::inputDiagram_data() {
    QTest::addColumn<int>("a001");
    QTest::addColumn<int>("a076");
    QTest::addColumn<QStringList>("setpoint"); // box 1, sign, box 2
    QTest::addColumn<QStringList>("feedback");
    QTest::addColumn<bool>("calcTab");
    const QString o = "[O]-Input", oi = "[OI]-Input";
    QTest::newRow("terminal, feedback OI: setpoint O")
        << 1 << 0 << QStringList{o, "=", ""} << QStringList{oi, "=", ""} << false;
    QTest::newRow("terminal, feedback O: setpoint OI")
        << 1 << 1 << QStringList{oi, "=", ""} << QStringList{o, "=", ""} << false;
    QTest::newRow("terminal, feedback Modbus: setpoint OI")
        << 1 << 2 << QStringList{oi, "=", ""} << QStringList{"Modbus", "=", ""} << false;
    QTest::newRow("poti") << 0 << 0 << QStringList{"Key poti", "=", ""} << QStringList{oi, "=", ""}
                          << false;
    QTest::newRow("keypad") << 2 << 0 << QStringList{"F001", "=", ""} << QStringList{oi, "=", ""}
                            << false;
    QTest::newRow("modbus") << 3 << 0 << QStringList{"Modbus", "=", ""} << QStringList{oi, "=", ""}
                            << false;
    QTest::newRow("setpoint calculated")
        << 10 << 1 << QStringList{o, "+", oi} << QStringList{o, "=", ""} << true;
    QTest::newRow("feedback calculated")
        << 2 << 10 << QStringList{"F001", "=", ""} << QStringList{o, "+", oi} << true;
    // The value 7 is not in the menu of A076, so the feedback side stays empty, sign included,
    // while the set point side is drawn as usual.
    QTest::newRow("unknown feedback")
        << 2 << 7 << QStringList{"F001", "=", ""} << QStringList{"", "", ""} << false;
}

void TestfrmWizPID_z52::inputDiagram() {
    QFETCH(int, a001);
    QFETCH(int, a076);
    QFETCH(QStringList, setpoint);
    QFETCH(QStringList, feedback);
    QFETCH(bool, calcTab);
    Open();
    SetUS("A001", a001);
    SetUS("A076", a076);
    m_form->show();
    QCOMPARE(
        QStringList({Label("lbSP1")->text(), Label("lbSPcollect")->text(), Label("lbSP2")->text()}),
        setpoint);
    QCOMPARE(
        QStringList({Label("lbPV1")->text(), Label("lbPVCollect")->text(), Label("lbPV2")->text()}),
        feedback);
    // In this window the calculation tab has index 3. It is shown as soon as one side has the
    // value 10.
    QCOMPARE(Find<QTabWidget>(*m_form, "pcStep2")->isTabVisible(3), calcTab);
}

void TestfrmWizPID_z52::bothInputsOnTheCalculation() {
    Open();
    m_form->show();
    Next();
    // Taken before the conflict, so that the end of the test can prove that the original colour
    // returns and not just some colour other than red.
    const QColor normal = Combo("cbWizA001")->palette().color(QPalette::Base);
    Combo("cbWizA001")->setCurrentIndex(4); // 10-Calc
    QCOMPARE(RowInt("A001"), 10);
    QVERIFY(Button("btNext")->isEnabled());
    // Position 3 of this menu has the value 10, while in the menu of A001 the same value sits at
    // position 4. With both rows at 10 the two sides would share one calculation, so the wizard
    // blocks both ways forward and marks both combos.
    Combo("cbWizA076")->setCurrentIndex(3);
    QCOMPARE(RowInt("A076"), 10);
    QVERIFY(!Button("btNext")->isEnabled());
    QVERIFY(!Button("btFinish")->isEnabled());
    QCOMPARE(Combo("cbWizA001")->palette().color(QPalette::Base), QColor(Qt::red));
    QCOMPARE(Combo("cbWizA076")->palette().color(QPalette::Base), QColor(Qt::red));
    // Moving one side away is enough: both buttons and the colour of the other combo recover as
    // well.
    Combo("cbWizA076")->setCurrentIndex(1);
    QVERIFY(Button("btNext")->isEnabled());
    QVERIFY(Button("btFinish")->isEnabled());
    QCOMPARE(Combo("cbWizA001")->palette().color(QPalette::Base), normal);
}

void TestfrmWizPID_z52::calcInputsStoreTheMenuValue() {
    Open();
    m_form->show();
    // The combos select by value.
    QCOMPARE(Combo("cbA141")->currentText(), QStringLiteral("2-O"));
    QCOMPARE(Combo("cbA142")->currentText(), QStringLiteral("3-OI"));
    QCOMPARE(RowInt("A141"), 2);
    // The last entry sits at position 5 and has the value 7.
    Combo("cbA141")->setCurrentIndex(5);
    QCOMPARE(RowInt("A141"), 7);
    // Before the gap position and value agree, so entry 4 stores 4. Together with the entry above
    // it shows that the combo stores the value and not the position.
    Combo("cbA142")->setCurrentIndex(4);
    QCOMPARE(RowInt("A142"), 4);
    // The function combo stores its item's position.
    Combo("cbA143")->setCurrentIndex(2);
    QCOMPARE(RowInt("A143"), 2);
}

void TestfrmWizPID_z52::untickingGivesBackTheUserSetting() {
    Open();
    m_form->show();
    QCheckBox* box = Box("cbDigInPIDDisable");
    QComboBox* combo = Combo("cbDigInSelPIDDisable");
    QVERIFY(!box->isChecked());
    QVERIFY(!combo->isEnabled());
    // Ticking alone assigns nothing: it only enables the combo, which still stands at 0 for no
    // input. The row changes when an input is chosen.
    box->click();
    QVERIFY(combo->isEnabled());
    QCOMPARE(combo->currentIndex(), 0);
    combo->setCurrentIndex(3);
    QCOMPARE(RowInt("C003"), 23);
    QCOMPARE(Label("lbIn3")->text(), QStringLiteral("23-PID"));
    // Moving it to input 1 gives input 3 back its user setting.
    combo->setCurrentIndex(1);
    QCOMPARE(RowInt("C001"), 23);
    QCOMPARE(RowInt("C003"), 2);
    // Unticking gives the last chosen input its user setting back, here 0 for C001, which the
    // label then shows as FW.
    box->click();
    QCOMPARE(RowInt("C001"), 0);
    QVERIFY(!combo->isEnabled());
    QCOMPARE(Label("lbIn1")->text(), QStringLiteral("0-FW"));
}

void TestfrmWizPID_z52::resetOnTheDisableInputWins() {
    Open();
    // Puts PID disable on input 3 in the inverter, so the wizard has to find the assignment at the
    // show, tick the box and select the input by itself.
    SetUS("C003", 23);
    m_form->show();
    QVERIFY(Box("cbDigInPIDDisable")->isChecked());
    QCOMPARE(Combo("cbDigInSelPIDDisable")->currentIndex(), 3);
    // C005 carries PID reset already: its box was ticked at the show.
    QVERIFY(Box("cbDigInPIDreset")->isChecked());
    QCOMPARE(Combo("cbDigInSelPIDReset")->currentIndex(), 5);
    // Reset takes input 3 away from disable. C003 goes from 23 to 24, and the disable combo falls
    // back to 0 while its box stays ticked, so another input can be chosen for it right away. C005
    // is given back its user setting, which is itself 24, so afterwards two inputs carry reset.
    Combo("cbDigInSelPIDReset")->setCurrentIndex(3);
    QCOMPARE(RowInt("C003"), 24);
    QCOMPARE(RowInt("C005"), 24); // its user setting is PID reset
    QCOMPARE(Combo("cbDigInSelPIDReset")->currentIndex(), 3);
    QCOMPARE(Combo("cbDigInSelPIDDisable")->currentIndex(), 0);
    QVERIFY(Box("cbDigInPIDDisable")->isChecked());
}

void TestfrmWizPID_z52::outputsLaterAssignmentWins() {
    Open();
    m_form->show();
    QComboBox* fbv = Combo("cbSelDigOutFBV");
    QComboBox* od = Combo("cbSelDigOutOD");
    QCOMPARE(fbv->currentIndex(), 2); // C022 carries FBV
    // Output 12 already carries FBV. Choosing it for OD overwrites C022 with 4, and the FBV combo
    // has to give up its selection.
    od->setCurrentIndex(2);
    QCOMPARE(RowInt("C022"), 4);
    QCOMPARE(fbv->currentIndex(), 0);
    QCOMPARE(od->currentIndex(), 2);
    // Moving OD to the alarm relay gives output 12 back its user setting.
    od->setCurrentIndex(3);
    QCOMPARE(RowInt("C026"), 4);
    // The user setting that returns is FBV itself, so the FBV combo finds its output again without
    // anyone touching it.
    QCOMPARE(RowInt("C022"), 7);
    QCOMPARE(fbv->currentIndex(), 2);
    // Position 0 takes the function off the relay, and C026 returns to its user setting 5.
    od->setCurrentIndex(0);
    QCOMPARE(RowInt("C026"), 5);
}

// The combos have one entry more than there are inputs, for "n. a.": seven for six inputs, five
// for four. On class 3 C005 is not a terminal, so its 24 is not found, the reset input is 0 and
// the label shows a dash.
void TestfrmWizPID_z52::inputsOfTheClass_data() {
    QTest::addColumn<QString>("className");
    QTest::addColumn<int>("items");
    QTest::addColumn<int>("resetInput"); // C005 carries 24
    QTest::addColumn<QString>("in5");
    QTest::addColumn<QString>("in6");
    QTest::newRow("class 4: six inputs") << "KT52" << 7 << 5 << "24-PIDC"
                                         << "1-RV";
    QTest::newRow("class 3: four inputs") << "R52" << 5 << 0 << "-"
                                          << "-";
}

void TestfrmWizPID_z52::inputsOfTheClass() {
    QFETCH(QString, className);
    QFETCH(int, items);
    QFETCH(int, resetInput);
    QFETCH(QString, in5);
    QFETCH(QString, in6);
    Open(className);
    m_form->show();
    QCOMPARE(Combo("cbDigInSelPIDDisable")->count(), items);
    QCOMPARE(Combo("cbDigInSelPIDReset")->count(), items);
    QCOMPARE(Combo("cbDigInSelPIDReset")->itemText(0), QStringLiteral("n. a."));
    QCOMPARE(Combo("cbDigInSelPIDReset")->itemText(1), QStringLiteral("Digital input 1"));
    QCOMPARE(Combo("cbDigInSelPIDReset")->currentIndex(), resetInput);
    QCOMPARE(Box("cbDigInPIDreset")->isChecked(), resetInput > 0);
    QCOMPARE(Label("lbIn5")->text(), in5);
    QCOMPARE(Label("lbIn6")->text(), in6);
    // Ticking the box then choosing input 4 leaves C005 alone on class 3.
    if (!Box("cbDigInPIDreset")->isChecked())
        Box("cbDigInPIDreset")->click();
    Combo("cbDigInSelPIDReset")->setCurrentIndex(4);
    // On class 4 the reset moves from input 5 to input 4, and C005 gets back its user setting 24.
    // On class 3 it was not touched. The same two checks therefore hold for both classes, each for
    // its own reason.
    QCOMPARE(RowInt("C004"), 24);
    QCOMPARE(RowInt("C005"), 24);
}

// The result is the entry times A075 = 2.50, with two decimals: 4 gives 10.00 and 1.5 gives 3.75.
// Text that is no number counts as 0.
void TestfrmWizPID_z52::virtualSetpoint_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("result");
    QTest::newRow("a number") << "4"
                              << "10.00";
    QTest::newRow("decimals") << "1.5"
                              << "3.75";
    QTest::newRow("no number") << "abc"
                               << "0.00";
    QTest::newRow("empty") << ""
                           << "0.00";
}

void TestfrmWizPID_z52::virtualSetpoint() {
    QFETCH(QString, text);
    QFETCH(QString, result);
    Open();
    m_form->show();
    QLineEdit* edit = Find<QLineEdit>(*m_form, "ueVirtualSP");
    edit->selectAll();
    // Clears the edit with a key of its own, because the row with the empty text sends no further
    // keys and would otherwise leave the old content standing.
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
    for (const char* name : {"lbRF001", "lbRA020", "lbRA035", "lbRD004"})
        QCOMPARE(Label(name)->text(), result);
    // The virtual set point is only a trial calculation: typing it must not change the scale
    // factor in the row.
    QCOMPARE(RowInt("A075"), 250);
}

void TestfrmWizPID_z52::startAboveEndDragsTheEnd() {
    Open();
    m_form->show();
    // Begins with start 20.0 and end 100.0 from the table.
    TUpDownEdit* start = Find<TUpDownEdit>(*m_form, "ueA103");
    TUpDownEdit* end = Find<TUpDownEdit>(*m_form, "ueA104");
    // An end below the start drags the start along.
    end->Edit()->selectAll();
    QTest::keyClicks(end->Edit(), "1");
    QCOMPARE(RowInt("A104"), 10);
    QCOMPARE(RowInt("A103"), 10);
    QCOMPARE(start->ValText(), QStringLiteral("1.0"));
    // A start above the end drags the end along, keystroke by keystroke.
    start->Edit()->selectAll();
    // After the first key the start is 5.0, above the end of 1.0, so the end follows to 5.0; after
    // the second both are 50.0. Each keystroke has to pull the end along, not just the finished
    // entry.
    QTest::keyClicks(start->Edit(), "50");
    QCOMPARE(RowInt("A103"), 500);
    QCOMPARE(RowInt("A104"), 500);
    QCOMPARE(end->ValText(), QStringLiteral("50.0"));
}

void TestfrmWizPID_z52::finishRightAfterOpening() {
    // Finish is clicked at step 1, without visiting the other steps: the template must be complete
    // from the show on.
    Open();
    // The inverter's views come forward: its host is asked once.
    qvtest::TRecordingInverterHost host;
    m_inv->SetHost(&host);
    // The host is a local object. The guard is declared after it and so runs before it is
    // destroyed, also when a check ends the test early; otherwise the inverter would keep a
    // pointer to it until cleanup.
    const auto noHost = qScopeGuard([this] { m_inv->SetHost(nullptr); });
    m_prompt->Expect(qvtest::EAsk::MessageBox, QStringLiteral("Wizard result applied"), IDOK);
    m_form->show();
    Button("btFinish")->click();
    QCOMPARE(m_previews, 1);
    QCOMPARE(m_previewRows.size(), 37);
    // The two values the show itself changed reach the inverter: A071 switched on and A072 set to
    // 7 by its script. The settings checked below them come back as they were.
    QCOMPARE(US("A071"), 1);
    QCOMPARE(US("A072"), 7);
    QCOMPARE(US("A141"), 2);
    QCOMPARE(US("A142"), 3);
    QCOMPARE(US("A001"), 1);
    QCOMPARE(US("C005"), 24);
    QCOMPARE(host.requests.count(QStringLiteral("FocusInverter")), 1);
    QVERIFY(m_status.contains(QStringLiteral("Wizard result applied")));
    // The queue has to run before the last checks, as the box and the closing of the window are
    // judged only after it.
    qvtest::RunDeferredCalls(m_own->services);
    QVERIFY(m_prompt->Verify());
    QVERIFY(!m_form->isVisible());
    QVERIFY(!m_form->WizardTemplate());
}

void TestfrmWizPID_z52::finishNotAppliedKeepsTheWizard() {
    Open();
    m_form->show();
    Next(2);
    QLineEdit* a061 = Find<TUpDownEdit>(*m_form, "ueA061")->Edit();
    a061->selectAll();
    QTest::keyClicks(a061, "50");
    // The preview is shown but its result refused. Neither the typed value nor the A071 switched
    // on by the show may reach the inverter, and the wizard must stay open at step 3 with its
    // template, so that the user can go on from there.
    m_applyInPreview = false;
    Button("btFinish")->click();
    QCOMPARE(m_previews, 1);
    QCOMPARE(US("A061"), 900);
    QCOMPARE(US("A071"), 0);
    QVERIFY(m_form->isVisible());
    QCOMPARE(m_form->StepNo, 3);
    QVERIFY(m_form->WizardTemplate());
    QCOMPARE(RowInt("A061"), 500);
    // Applied the second time.
    m_applyInPreview = true;
    m_prompt->Expect(qvtest::EAsk::MessageBox, QStringLiteral("Wizard result applied"), IDOK);
    Button("btFinish")->click();
    QCOMPARE(US("A061"), 500);
    qvtest::RunDeferredCalls(m_own->services);
    QVERIFY(m_prompt->Verify());
}

void TestfrmWizPID_z52::cancelAndReopenStartAfresh() {
    Open();
    m_form->show();
    Next(2);
    QLineEdit* a061 = Find<TUpDownEdit>(*m_form, "ueA061")->Edit();
    a061->selectAll();
    QTest::keyClicks(a061, "50");
    Button("btCancel")->click();
    QVERIFY(!m_form->isVisible());
    QCOMPARE(US("A061"), 900);
    // Changed while the window is hidden. The second show has to read it, 20.0 % of 60 giving
    // 12.0, and has to forget the 50.0 typed before Cancel.
    SetUS("A062", 200);
    m_form->show();
    QCOMPARE(m_form->StepNo, 1);
    QCOMPARE(m_form->windowTitle(), QStringLiteral("PID Wizard: step 1 of 5"));
    QVERIFY(!Button("btBack")->isEnabled());
    QVERIFY(Button("btNext")->isEnabled());
    QCOMPARE(RowInt("A061"), 900);
    QCOMPARE(RowInt("A062"), 200);
    QCOMPARE(Find<TUpDownEdit>(*m_form, "ueA061")->ValText(), QStringLiteral("90.0"));
    QCOMPARE(Label("lbA062")->text(), QStringLiteral("12.0"));
}

void TestfrmWizPID_z52::otherClassIsRejected() {
    Open(QStringLiteral("R63P"));
    // Announced before the show, because the rejection is raised by the show itself.
    m_prompt->Expect(qvtest::EAsk::MessageBox,
                     QStringLiteral("This Wizard works only with following inverters: KT52; R52;"),
                     IDOK);
    m_form->show();
    QVERIFY(m_form->Rejected);
    // Nothing changes while rejected.
    QCOMPARE(RowInt("A071"), 0);
    // The template exists for a drive of another class, so the row can be read, but a write is
    // ignored while the window is rejected.
    m_form->SetRowValue(QStringLiteral("A061"), 10);
    QCOMPARE(RowInt("A061"), 900);
    QCOMPARE(Combo("cbWizA001")->count(), 0);
    // The window closes through the queue and not inside the show, so it is checked for being
    // hidden only after the deferred calls have run.
    qvtest::RunDeferredCalls(m_own->services);
    QVERIFY(m_prompt->Verify());
    QVERIFY(!m_form->isVisible());
    QVERIFY(m_status.contains(
        QStringLiteral("This Wizard works only with following inverters: KT52; R52;")));
    QCOMPARE(US("A071"), 0);
}

void TestfrmWizPID_z52::noInverterIsRejected() {
    Open();
    m_noInverter = true;
    m_prompt->Expect(qvtest::EAsk::MessageBox,
                     QStringLiteral("works only with following inverters: KT52; R52;"), IDOK);
    m_form->show();
    QVERIFY(m_form->Rejected);
    // Without an inverter there is not even a template, unlike with a drive of the wrong class.
    // Finish clicked in this state must not reach the preview.
    QVERIFY(!m_form->WizardTemplate());
    Button("btFinish")->click();
    QCOMPARE(m_previews, 0);
    qvtest::RunDeferredCalls(m_own->services);
    QVERIFY(m_prompt->Verify());
    QVERIFY(!m_form->isVisible());
}

// Two kinds of bad parameter. One the drive lacks goes into a single common message, which names
// A141 first although it stands last in leaveOut, and its label stays empty. One without a value
// is reported row by row, so two of them give two equal lines but one box, and it reads as 0,
// which the label of input 4 shows as FW.
void TestfrmWizPID_z52::badRowsReportedOncePerShow_data() {
    QTest::addColumn<QStringList>("leaveOut"); // parameters the definition lacks
    QTest::addColumn<QStringList>("unset");    // parameters without a user setting
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("logged"); // lines of the message a show logs
    QTest::addColumn<QString>("in4");
    // One box names every parameter the drive lacks, read or not; reads of
    // them say nothing more.
    QTest::newRow("missing inputs")
        << QStringList{"C004", "C006", "A141"} << QStringList{} << "Value nil: A141, C004, C006" << 1
        << "";
    QTest::newRow("one missing input")
        << QStringList{"C006"} << QStringList{} << "Value nil: C006" << 1 << "3-CF2";
    // Each input without a value is logged once; the first makes the box.
    QTest::newRow("inputs without value")
        << QStringList{} << QStringList{"C004", "C006"} << "Value not inited" << 2
        << "0-FW";
}

void TestfrmWizPID_z52::badRowsReportedOncePerShow() {
    QFETCH(QStringList, leaveOut);
    QFETCH(QStringList, unset);
    QFETCH(QString, message);
    QFETCH(int, logged);
    QFETCH(QString, in4);
    // Answers any number of boxes, so that a surplus one is found by the count below instead of
    // holding up the test.
    m_prompt->Always(qvtest::EAsk::MessageBox, IDOK);
    Open(QStringLiteral("KT52"), leaveOut);
    // A default-constructed value is one that is not set. The parameter itself stays in the drive,
    // in contrast to leaveOut.
    for (const QString& ident : unset)
        m_inv->Params.FindByIdentifier(ident)->UserSetting = RInverterValue();
    m_form->show();
    // Both inputs were read many times; the show logged its message as
    // often as the row says, and one box was shown.
    QCOMPARE(m_status.count(message), logged);
    // Compares the lines containing "Value" with the count of the expected message, so a second,
    // different complaint would be noticed too.
    QCOMPARE(m_status.filter(QStringLiteral("Value")).size(), logged);
    QCOMPARE(m_prompt->Texts(qvtest::EAsk::MessageBox), QStringList({message}));
    QCOMPARE(Label("lbIn4")->text(), in4);
    if (leaveOut.contains("A141"))
        QCOMPARE(Combo("cbA141")->palette().color(QPalette::Base), QColor(Qt::red));
    // The wizard stays usable beside the bad inputs. The assignment reads the inputs again but
    // must not report them a second time within the same show.
    Combo("cbDigInSelPIDDisable")->setCurrentIndex(2);
    QCOMPARE(RowInt("C002"), 23);
    QCOMPARE(m_status.count(message), logged);
    // The next show reports again.
    m_form->hide();
    m_form->show();
    // The status lines of the first show are still in the list, hence twice the number, and the
    // second box is the one of the second show.
    QCOMPARE(m_status.count(message), 2 * logged);
    QCOMPARE(m_prompt->Texts(qvtest::EAsk::MessageBox).size(), 2);
}

// --- Calibration graphs ------------------------------------------------------------

void TestfrmWizPID_z52::rowsToGraph_data() {
    // [OI] rows as typed (integers, one decimal) and the points they give.
    QTest::addColumn<QList<int>>("rows"); // A101 ... A105
    QTest::addColumn<QList<QPoint>>("points");
    // The rows are start level, end level, start, end and offset. P1 is (start, start level), P2
    // is (end, end level) and P3 holds the end level at 1000. P0 depends on the offset: (0, start
    // level) for 0 and (start, 0) for 1. Here that makes P1 (200, 100) and P2 (600, 900).
    QTest::newRow("offset 0: level from the left")
        << QList<int>{100, 900, 200, 600, 0}
        << QList<QPoint>{{0, 100}, {200, 100}, {600, 900}, {1000, 900}};
    QTest::newRow("offset 1: nothing below the start")
        << QList<int>{100, 900, 200, 600, 1}
        << QList<QPoint>{{200, 0}, {200, 100}, {600, 900}, {1000, 900}};
    QTest::newRow("100.0 at the top right end")
        << QList<int>{1000, 1000, 1000, 1000, 0}
        << QList<QPoint>{{0, 1000}, {1000, 1000}, {1000, 1000}, {1000, 1000}};
    // 0.7 is no single-precision number: the coordinate is the one its text
    // shows.
    QTest::newRow("0.7 gives 7")
        << QList<int>{7, 3, 7, 7, 0} << QList<QPoint>{{0, 7}, {7, 7}, {7, 3}, {1000, 3}};
}

void TestfrmWizPID_z52::rowsToGraph() {
    QFETCH(QList<int>, rows);
    QFETCH(QList<QPoint>, points);
    Open();
    m_form->show();
    const char* codes[] = {"A101", "A102", "A103", "A104", "A105"};
    // The end first, so that the order of start and end does not interfere.
    for (int i : {3, 2, 1, 0, 4})
        m_form->SetRowValue(QLatin1String(codes[i]), rows[i]);
    // Read back before looking at the graph: if one row had dragged another along, the points
    // would be wrong for a reason that has nothing to do with the drawing.
    for (int i = 0; i < 5; ++i)
        QCOMPARE(RowInt(codes[i]), rows[i]);
    TQvPointGraph* graph = m_form->GraphI();
    for (int p = 0; p < 4; ++p)
        QCOMPARE(Point(graph, p), points[p]);
    // The axes label the input.
    QCOMPARE(graph->XMin, 4);
    QCOMPARE(graph->XMax, 20);
    QCOMPARE(m_form->GraphV()->XMax, 10);
    QCOMPARE(graph->YStep, 20);
}

void TestfrmWizPID_z52::rowsWaitForTheDrag() {
    Open();
    m_form->show();
    TQvPointGraph* graph = m_form->GraphV();
    const QPoint before = Point(graph, 1);
    // Pretends that a point is being dragged, without the mouse. The row still takes the new
    // value, but the points must not move, or they would work against the drag in progress.
    graph->DragIndex = 2;
    m_form->SetRowValue(QStringLiteral("A011"), 500);
    QCOMPARE(Point(graph, 1), before);
    graph->DragIndex = -1;
    // The end of the drag alone is not tested; it is the next change of a row that brings the
    // point to the current value, here a level of 400.
    m_form->SetRowValue(QStringLiteral("A011"), 400);
    QCOMPARE(Point(graph, 1), QPoint(before.x(), 400));
}

void TestfrmWizPID_z52::graphPointMoved_data() {
    // The [OI] graph from start (20.0, 10.0) and end (60.0, 90.0), offset 0:
    // P0 (0, 100), P1 (200, 100), P2 (600, 900), P3 (1000, 900).
    QTest::addColumn<int>("which");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<QList<int>>("rows"); // A101 ... A105 afterwards
    QTest::addColumn<QList<QPoint>>("points");
    // The target is P1 at (800, 300): start level 300 and start 800. The end was 600, now below
    // the start, so it is raised to 800, and P2 keeps its level 900.
    QTest::newRow("P1 past P2 takes P2 along")
        << 1 << QPoint(800, 300) << QList<int>{300, 900, 800, 800, 0}
        << QList<QPoint>{{0, 300}, {800, 300}, {800, 900}, {1000, 900}};
    QTest::newRow("P2 before P1 takes P1 along")
        << 2 << QPoint(100, 700) << QList<int>{100, 700, 100, 100, 0}
        << QList<QPoint>{{0, 100}, {100, 100}, {100, 700}, {1000, 700}};
    // Both coordinates are held to 0 to 1000 before they are stored, so (-50, 1200) becomes (0,
    // 1000).
    QTest::newRow("P1 beyond the image")
        << 1 << QPoint(-50, 1200) << QList<int>{1000, 900, 0, 600, 0}
        << QList<QPoint>{{0, 1000}, {0, 1000}, {600, 900}, {1000, 900}};
    QTest::newRow("P2 beyond the image")
        << 2 << QPoint(1300, -20) << QList<int>{100, 0, 200, 1000, 0}
        << QList<QPoint>{{0, 100}, {200, 100}, {1000, 0}, {1000, 0}};
    // P3 is tied to the right edge. Its x of 400 is dropped, and the y of 550 becomes the end
    // level, which moves P2 as well.
    QTest::newRow("P3 changes only the end level")
        << 3 << QPoint(400, 550) << QList<int>{100, 550, 200, 600, 0}
        << QList<QPoint>{{0, 100}, {200, 100}, {600, 550}, {1000, 550}};
    QTest::newRow("P3 above the image")
        << 3 << QPoint(1400, 1400) << QList<int>{100, 1000, 200, 600, 0}
        << QList<QPoint>{{0, 100}, {200, 100}, {600, 1000}, {1000, 1000}};
    // P0 has no position of its own and only switches the offset. At (100, 300) it stands for
    // offset 0, at (300, 100) for offset 1; afterwards it jumps to the place that follows from the
    // rows.
    QTest::newRow("P0 to (100, 300): offset 0")
        << 0 << QPoint(100, 300) << QList<int>{100, 900, 200, 600, 0}
        << QList<QPoint>{{0, 100}, {200, 100}, {600, 900}, {1000, 900}};
    QTest::newRow("P0 to (300, 100): offset 1")
        << 0 << QPoint(300, 100) << QList<int>{100, 900, 200, 600, 1}
        << QList<QPoint>{{200, 0}, {200, 100}, {600, 900}, {1000, 900}};
    // The row is cut to whole percent, 455 to 450, while the point stays where it was put. Row and
    // point may therefore differ by less than 10.
    QTest::newRow("y 455 writes 45.0")
        << 1 << QPoint(200, 455) << QList<int>{450, 900, 200, 600, 0}
        << QList<QPoint>{{0, 455}, {200, 455}, {600, 900}, {1000, 900}};
}

void TestfrmWizPID_z52::graphPointMoved() {
    QFETCH(int, which);
    QFETCH(QPoint, to);
    QFETCH(QList<int>, rows);
    QFETCH(QList<QPoint>, points);
    Open();
    m_form->show();
    // Only three rows are set; start 200 and offset 0 come from the table. The two checks that
    // follow make sure that the graph really begins as the data rows assume.
    m_form->SetRowValue(QStringLiteral("A104"), 600);
    m_form->SetRowValue(QStringLiteral("A101"), 100);
    m_form->SetRowValue(QStringLiteral("A102"), 900);
    TQvPointGraph* graph = m_form->GraphI();
    QCOMPARE(Point(graph, 0), QPoint(0, 100));
    QCOMPARE(Point(graph, 2), QPoint(600, 900));
    const int index = m_form->GraphPoints(*graph)[size_t(which)];
    // Does what a drag does, but without the mouse: the point is placed first, then the window is
    // told which one moved. GraphPointMoved takes the index in Points, not the role.
    graph->Points[size_t(index)] = to;
    m_form->GraphPointMoved(*graph, index);
    const char* codes[] = {"A101", "A102", "A103", "A104", "A105"};
    for (int i = 0; i < 5; ++i)
        QVERIFY2(RowInt(codes[i]) == rows[i],
                 qPrintable(QStringLiteral("%1 = %2").arg(codes[i]).arg(RowInt(codes[i]))));
    for (int p = 0; p < 4; ++p)
        QCOMPARE(Point(graph, p), points[p]);
    // The edits and the combo show the rows.
    for (int i = 0; i < 4; ++i)
        QCOMPARE(Find<TUpDownEdit>(*m_form, QStringLiteral("ue") + codes[i])->ValText(),
                 QLocale::c().toString(rows[i] / 10.0, 'f', 1));
    QCOMPARE(Combo("cbA105")->currentIndex(), rows[4]);
    // Nothing was reported.
    QVERIFY(m_prompt->Asked.isEmpty());
}

// The prefix and a digit from 1 to 4 give the names of the edits: A01 leads to ueA011 to ueA014,
// A10 to ueA101 to ueA104.
void TestfrmWizPID_z52::calibrationEditsShowTheirValues_data() {
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("[O]") << 1 << QStringLiteral("A01");
    QTest::newRow("[OI]") << 2 << QStringLiteral("A10");
}

// At the window's own size the calibration edits beside the graph are wide
// enough to show a value with its decimals, not squeezed by the graph.
void TestfrmWizPID_z52::calibrationEditsShowTheirValues() {
    QFETCH(int, tab);
    QFETCH(QString, prefix);
    Open();
    m_form->show();
    Next();
    Find<QTabWidget>(*m_form, "pcStep2")->setCurrentIndex(tab);
    // Widths are final only when the window has been laid out and is on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    for (int i = 1; i <= 4; ++i) {
        auto* edit = Find<TUpDownEdit>(*m_form, QStringLiteral("ue") + prefix + QString::number(i));
        QVERIFY(edit->isVisible());
        const int room = edit->Edit()->width();
        // Measured with one decimal more than these parameters show, so 100.0 fits with some room
        // to spare.
        const int needed = edit->Edit()->fontMetrics().horizontalAdvance(QStringLiteral("100.00"));
        QVERIFY2(room > needed, qPrintable(QStringLiteral("%1 of %2 pixels").arg(room).arg(needed)));
        // The button must begin where the text field ends, so that it does not cover the last
        // digits.
        QVERIFY(edit->UpButton()->geometry().left() >= room);
    }
}

void TestfrmWizPID_z52::draggingWithTheMouse() {
    Open();
    TQvPointGraph* graph = ShowGraph("imGraphV", 1);
    // [O]: start (0, 0), end (100, 100), offset 1: P0 and P1 share the
    // lower left corner, where the mouse catches P1.
    QCOMPARE(Point(graph, 1), QPoint(0, 0));
    // The positions are worked out from the graph's own scale, so the test does not depend on the
    // size of the window.
    const QPoint corner(graph->XToPixel(0), graph->YToPixel(0));
    const QPoint target(graph->XToPixel(400), graph->YToPixel(300));
    QTest::mousePress(graph, Qt::LeftButton, {}, corner);
    QCOMPARE(graph->DragIndex, m_form->GraphPoints(*graph)[1]);
    QTest::mouseMove(graph, target);
    QTest::mouseRelease(graph, Qt::LeftButton, {}, target);
    QCOMPARE(graph->DragIndex, -1);
    // A pixel seldom falls exactly on 400 or 300. The expected values come from the pixel that was
    // really hit, not from the intended coordinates.
    const QPoint dropped = graph->PixelToPoint(target.x(), target.y());
    // The integer division cuts to whole percent as the wizard does: an x of 403 would be stored
    // as 400 and shown as 40.0.
    QCOMPARE(RowInt("A013"), dropped.x() / 10 * 10);
    QCOMPARE(RowInt("A011"), dropped.y() / 10 * 10);
    QCOMPARE(Find<TUpDownEdit>(*m_form, "ueA013")->ValText(),
             QLocale::c().toString(double(dropped.x() / 10), 'f', 1));
    QCOMPARE(RowInt("A015"), 1);
    // The offset is still 1, so P0 stands on the zero line directly below P1. It follows the uncut
    // x of the drop, not the rounded row.
    QCOMPARE(Point(graph, 0), QPoint(dropped.x(), 0));

    // The end point (P2 and P3 share it; the mouse catches P2) dragged
    // beyond the image to the left and above: it stops at the edge and takes
    // the start along.
    const int startLevel = RowInt("A011");
    QTest::mousePress(graph, Qt::LeftButton, {},
                      QPoint(graph->XToPixel(1000), graph->YToPixel(1000)));
    QCOMPARE(graph->DragIndex, m_form->GraphPoints(*graph)[2]);
    // Released without a move before it, so the release alone has to carry the point to its last
    // place. The pixel lies outside the graph, and the point stops at (0, 1000).
    QTest::mouseRelease(graph, Qt::LeftButton, {}, QPoint(-40, -40));
    QCOMPARE(Point(graph, 2), QPoint(0, 1000));
    QCOMPARE(Point(graph, 1).x(), 0);
    QCOMPARE(RowInt("A014"), 0);
    QCOMPARE(RowInt("A013"), 0);
    QCOMPARE(RowInt("A012"), 1000);
    QCOMPARE(RowInt("A011"), startLevel);
    QCOMPARE(Point(graph, 3), QPoint(1000, 1000));

    // P3, now alone at the right edge, changes only the end level.
    QTest::mousePress(graph, Qt::LeftButton, {},
                      QPoint(graph->XToPixel(1000), graph->YToPixel(1000)));
    QCOMPARE(graph->DragIndex, m_form->GraphPoints(*graph)[3]);
    // Left of the image on purpose: the x must have no effect on P3, and only the height counts
    // for the end level.
    const QPoint low(-40, graph->YToPixel(250));
    QTest::mouseRelease(graph, Qt::LeftButton, {}, low);
    const int level = graph->PixelToPoint(low.x(), low.y()).y();
    QCOMPARE(Point(graph, 3), QPoint(1000, level));
    QCOMPARE(RowInt("A012"), level / 10 * 10);
    QCOMPARE(RowInt("A014"), 0);
    QCOMPARE(RowInt("A013"), 0);
    QCOMPARE(RowInt("A011"), startLevel);

    // After the drag, typed rows move the points again.
    TUpDownEdit* end2 = Find<TUpDownEdit>(*m_form, "ueA014");
    end2->Edit()->selectAll();
    QTest::keyClicks(end2->Edit(), "75");
    // The typed 75 is stored as 750. The start lies at 0 after the drags, so nothing is pulled
    // along here.
    QCOMPARE(RowInt("A014"), 750);
    QCOMPARE(Point(graph, 2).x(), 750);
    // A typed start above the end raises the end, in the rows and the graph.
    TUpDownEdit* start = Find<TUpDownEdit>(*m_form, "ueA013");
    start->Edit()->selectAll();
    QTest::keyClicks(start->Edit(), "80");
    // The first key makes the start 8.0, still below the end of 75.0. Only the second, giving
    // 80.0, goes above it and raises the end to 800.
    QCOMPARE(RowInt("A014"), 800);
    QCOMPARE(end2->ValText(), QStringLiteral("80.0"));
    QCOMPARE(Point(graph, 1).x(), 800);
    QCOMPARE(Point(graph, 2).x(), 800);
}

void TestfrmWizPID_z52::offsetTextsFollowTheGraph() {
    // Value 0 draws output at the start level below the start point, value
    // 1 no output there; the items say so in this order.
    Open(QStringLiteral("R52-2"), {}, EWindow::z52_2);
    m_form->show();
    QCOMPARE(Combo("cbA015")->itemText(0), QStringLiteral("Minumum output till min. voltage"));
    QCOMPARE(Combo("cbA015")->itemText(1), QStringLiteral("No output till min. voltage"));
    QCOMPARE(Combo("cbA105")->itemText(1), QStringLiteral("No output till min. current"));
    QCOMPARE(Combo("cbA155")->itemText(1), QStringLiteral("No output till min. turn"));
    Combo("cbA015")->setCurrentIndex(1);
    QCOMPARE(RowInt("A015"), 1);
    QCOMPARE(Point(m_form->GraphV(), 0).y(), 0);
    // Switching back to 0 moves P0 to the left edge at the level of P1, wherever that is.
    Combo("cbA015")->setCurrentIndex(0);
    QCOMPARE(RowInt("A015"), 0);
    QCOMPARE(Point(m_form->GraphV(), 0), QPoint(0, Point(m_form->GraphV(), 1).y()));
}

// --- Result simulations --------------------------------------------------------------

void TestfrmWizPID_z52::limitsSimulationOnTheTimer() {
    Open();
    SetUS("A078", 0); // no deviation limit
    m_form->show();
    Next(2);
    QTimer* timer = m_form->Timer1;
    // The timer has its interval from the start but runs only while the simulation tab is open.
    QCOMPARE(timer->interval(), 20);
    QVERIFY(!timer->isActive());
    auto* tabs = Find<QTabWidget>(*m_form, "pcStep3");
    tabs->setCurrentWidget(Find<QWidget>(*m_form, "tbLimitsSim"));
    QVERIFY(timer->isActive());
    QCOMPARE(Label("lbSimSPMax")->text(), QStringLiteral("100"));
    // A set point above the upper limit of 90.0, so that the cut can be seen in the first series.
    Find<QSlider>(*m_form, "tbSetpoint")->setValue(95);
    // The ticks are called directly. The real timer fires only from the event loop, which does not
    // run between these lines, so the number of points is exact.
    for (int i = 0; i < 3; ++i)
        m_form->Timer1Timer();
    QVERIFY(timer->isActive());
    QCOMPARE(m_form->SeriesCounts(3), std::vector<int>(6, 3));
    // The setpoint cut at A061 = 90.0; no deviation limit: 100 and 0.
    const std::vector<float> last = m_form->LastValues(3);
    QCOMPARE(last[0], 90.0f);
    QCOMPARE(last[1], 90.0f);
    // The lower limit is A062 = 10.0; the value before it is the upper limit A061. The next two
    // are the band of the permitted deviation, which covers the whole scale when A078 is 0.
    QCOMPARE(last[2], 10.0f);
    QCOMPARE(last[3], 100.0f);
    QCOMPARE(last[4], 0.0f);
    // Another tab stops it; coming back restarts the trace from the left.
    tabs->setCurrentIndex(0);
    QVERIFY(!timer->isActive());
    tabs->setCurrentWidget(Find<QWidget>(*m_form, "tbLimitsSim"));
    QVERIFY(timer->isActive());
    QCOMPARE(m_form->SeriesCounts(3), std::vector<int>(6, 0));
    m_form->Timer1Timer();
    QCOMPARE(m_form->SeriesCounts(3), std::vector<int>(6, 1));
    // At 1000 points all series are emptied together and start again.
    for (int i = 1; i < 1000; ++i)
        m_form->Timer1Timer();
    QCOMPARE(m_form->SeriesCounts(3), std::vector<int>(6, 1000));
    // One tick more: the 1000 points are dropped and the new one is the first again. All six
    // series have to do this in the same tick, or their points would no longer belong together.
    m_form->Timer1Timer();
    QCOMPARE(m_form->SeriesCounts(3), std::vector<int>(6, 1));
    // A step change stops it.
    Next();
    QVERIFY(!timer->isActive());
    // Going back does not resume the simulation, because the step opens on its first tab and not
    // on the one that was left.
    Button("btBack")->click();
    QVERIFY(!timer->isActive());
    QCOMPARE(tabs->currentIndex(), 0);
}

void TestfrmWizPID_z52::outputsSimulationLamps() {
    Open();
    // The lamp of the second stage has two thresholds: it goes on above C052 = 70.0 and off below
    // C053 = 30.0.
    SetUS("C052", 700);
    SetUS("C053", 300);
    SetUS("C044", 0);
    m_form->show();
    Next(3);
    auto* slider = Find<QSlider>(*m_form, "tbqxPIDSP");
    // Set away from the middle first, so that the 50 checked after opening the tab proves that
    // opening it resets the slider.
    slider->setValue(10);
    Find<QTabWidget>(*m_form, "pcStep4")->setCurrentWidget(Find<QWidget>(*m_form, "tbQxSim"));
    QVERIFY(m_form->Timer1->isActive());
    QCOMPARE(slider->value(), 50);
    auto* second = Find<TQvLed>(*m_form, "plQx2ndStage");
    auto* warning = Find<TQvLed>(*m_form, "plQxDevWarn");
    // Up the first rise: on above 70, kept until below 30.
    bool seenOn = false;
    // Long enough for the simulated value to rise above 70 and fall below 30 again, and well under
    // the 1000 points at which the series are emptied.
    for (int n = 0; n < 260; ++n) {
        m_form->Timer1Timer();
        const std::vector<float> last = m_form->LastValues(4);
        if (last[5] > 70)
            seenOn = true;
        // Nothing is checked between 30 and 70 before the lamp has been on: there it is rightly
        // off on the way up and rightly on on the way down.
        if (seenOn && last[5] >= 30)
            QVERIFY2(second->ONOFF(), qPrintable(QString::number(n)));
        if (last[5] < 30)
            QVERIFY(!second->ONOFF());
        // C044 = 0: the band is the whole scale, the lamp lit off the setpoint.
        QCOMPARE(last[3], 100.0f);
        QCOMPARE(last[4], 0.0f);
        // With a band that covers the whole scale, the lamp is dark only when the value equals the
        // set point of 50 exactly.
        QCOMPARE(warning->ONOFF(), last[5] != 50.0f);
    }
    QVERIFY(seenOn);
    // At the end the lamp is off although it was on, so the value has passed below the lower
    // threshold within the run.
    QVERIFY(!second->ONOFF());
    QCOMPARE(m_form->SeriesCounts(4), std::vector<int>(6, 260));
}

// --- The other families ----------------------------------------------------------------

void TestfrmWizPID_z52::variantsAcceptTheirClasses_data() {
    QTest::addColumn<EWindow>("window");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("rejection"); // empty: accepted
    QTest::newRow("z52_2 R52-2") << EWindow::z52_2 << "R52-2" << "";
    // Accepted although the rejection text names only KT52-2 and R52-2: the text is shorter than
    // the list of accepted classes. The same holds for R63IP and KTH63 in the z63 window.
    QTest::newRow("z52_2 PN31") << EWindow::z52_2 << "PN31" << "";
    QTest::newRow("z52_2 KT52") << EWindow::z52_2 << "KT52"
                                << "This Wizard works only with following inverters: KT52-2; "
                                   "R52-2;";
    QTest::newRow("z63 KT63") << EWindow::z63 << "KT63" << "";
    QTest::newRow("z63 R63IP") << EWindow::z63 << "R63IP" << "";
    QTest::newRow("z63 KTH63") << EWindow::z63 << "KTH63" << "";
    QTest::newRow("z63 R52") << EWindow::z63 << "R52"
                             << "This Wizard works only with following inverters: KT63; R63P;";
}

void TestfrmWizPID_z52::variantsAcceptTheirClasses() {
    QFETCH(EWindow, window);
    QFETCH(QString, className);
    QFETCH(QString, rejection);
    Open(className, {}, window);
    if (!rejection.isEmpty())
        m_prompt->Expect(qvtest::EAsk::MessageBox, rejection, IDOK);
    m_form->show();
    // A rejected window closes only when the queue runs, so its visibility is compared after this.
    qvtest::RunDeferredCalls(m_own->services);
    QCOMPARE(m_form->Rejected, !rejection.isEmpty());
    QCOMPARE(m_form->isVisible(), rejection.isEmpty());
    const QString heading = window == EWindow::z63 ? "PID WIZARD R63P/KT63" : "PID WIZARD R52-2/KT52-2";
    QCOMPARE(Label("lbHeading")->text(), heading);
    if (rejection.isEmpty()) {
        m_prompt->Expect(qvtest::EAsk::MessageBox, QStringLiteral("Wizard result applied"), IDOK);
        Button("btFinish")->click();
        QCOMPARE(m_previews, 1);
        // The windows differ in the rows their profiles ask for. Adding a parameter to a profile
        // changes these numbers.
        QCOMPARE(m_previewRows.size(), window == EWindow::z63 ? 35 : 42);
    }
}

void TestfrmWizPID_z52::z63Terminals_data() {
    QTest::addColumn<QString>("className");
    QTest::addColumn<int>("inputItems");
    QTest::addColumn<QStringList>("outputs");
    QTest::addColumn<QString>("lbIn8");
    QTest::addColumn<int>("choose");
    QTest::addColumn<QString>("chosen");
    // Class 13 has five inputs and two outputs beside the relay, class 6 eight and five. In the
    // list of class 13 the relay sits at position 3, in that of class 6 at position 6, so a
    // position cannot be turned into a parameter without knowing the class: position 2 is C022,
    // position 4 is C024.
    QTest::newRow("class 13")
        << "PG4" << 6
        << QStringList{"n. a.", "Digital output 11", "Digital output 12", "Alarm relay"} << "-"
        << 2 << "C022";
    QTest::newRow("class 6")
        << "KT63" << 9
        << QStringList{"n. a.",
                       "Digital output 11",
                       "Digital output 12",
                       "Digital output 13",
                       "Digital output 14",
                       "Digital output 15",
                       "Alarm relay"}
        << "3-CF2" << 4 << "C024";
}

void TestfrmWizPID_z52::z63Terminals() {
    QFETCH(QString, className);
    QFETCH(int, inputItems);
    QFETCH(QStringList, outputs);
    QFETCH(QString, lbIn8);
    QFETCH(int, choose);
    QFETCH(QString, chosen);
    Open(className, {}, EWindow::z63);
    SetUS("C026", 4); // OD already on the alarm relay
    SetUS("C008", 23);
    m_form->show();
    QCOMPARE(Combo("cbDigInSelPIDDisable")->count(), inputItems);
    QCOMPARE(Combo("cbDigInSelPIDReset")->count(), inputItems);
    // PID disable on input 8 counts only where there are eight inputs.
    QCOMPARE(Combo("cbDigInSelPIDDisable")->currentIndex(), inputItems == 9 ? 8 : 0);
    QCOMPARE(Label("lbIn6")->text(), inputItems == 9 ? QStringLiteral("1-RV") : QStringLiteral("-"));
    QCOMPARE(Label("lbIn8")->text(), inputItems == 9 ? QStringLiteral("23-PID") : lbIn8);
    QStringList items;
    for (int i = 0; i < Combo("cbSelDigOutOD")->count(); ++i)
        items << Combo("cbSelDigOutOD")->itemText(i);
    QCOMPARE(items, outputs);
    // Compared by text and not by position, because the relay's place in the list depends on the
    // class.
    QCOMPARE(Combo("cbSelDigOutOD")->currentText(), QStringLiteral("Alarm relay"));
    // Moves OD away from the relay to a numbered output; the row of exactly that output has to
    // receive the value 4.
    Combo("cbSelDigOutOD")->setCurrentIndex(choose);
    QCOMPARE(RowInt(qPrintable(chosen)), 4);
}

void TestfrmWizPID_z52::z63Pages() {
    Open(QStringLiteral("KT63"), {}, EWindow::z63);
    SetUS("A001", 1);
    SetUS("A076", 1);
    m_form->show();
    QCOMPARE(m_form->windowTitle(), QStringLiteral("PID Wizard: step 1 of 5"));
    QVERIFY(!Find<QWidget>(*m_form, "rbA077_inv")->isVisible());
    // The profile of this family has no row for the direction. The button for the inverse system
    // is hidden, and the remaining one must still work without a row behind it.
    QVERIFY(m_form->Row("A077") == nullptr);
    Find<QAbstractButton>(*m_form, "rbA077_std")->click();
    QCOMPARE(Label("lbDirectionTop")->text(), QStringLiteral("+"));
    QCOMPARE(Label("lbDirectionBottom")->text(), QStringLiteral("-"));
    // Step 2: three tabs, one box per side with its range.
    Next();
    QCOMPARE(Find<QTabWidget>(*m_form, "pcStep2")->count(), 3);
    // A076 = 1 puts the feedback on [O], which leaves [OI] for the set point. Instead of a sign
    // the middle label shows the range of the input.
    QCOMPARE(Label("lbSP")->text(), QStringLiteral("[OI]-Input"));
    QCOMPARE(Label("lbSPcollect")->text(), QStringLiteral("4...20mA"));
    QCOMPARE(Label("lbPV")->text(), QStringLiteral("[O]-Input"));
    QCOMPARE(Label("lbPVCollect")->text(), QStringLiteral("0...10V"));
    QCOMPARE(m_form->GraphI()->XMin, 0);
    Combo("cbWizA001")->setCurrentIndex(4); // 10: no calculating function here
    QVERIFY(Button("btNext")->isEnabled());
    QVERIFY(Button("btFinish")->isEnabled());
    // Step 3: the limits as they are, no A078; four series.
    Next();
    // Shown in percent as stored, not converted with A004 as in the z52 window, where the same row
    // gives 54.0.
    QCOMPARE(Label("lbA061")->text(), QStringLiteral("90.0"));
    QCOMPARE(Label("lbA062")->text(), QStringLiteral("10.0"));
    QVERIFY(!Label("lbA078")->isVisible());
    // Searched directly, since Find would write a warning for a control that is meant to be
    // absent.
    QVERIFY(!m_form->findChild<TUpDownEdit*>(QStringLiteral("ueA078")));
    Find<QTabWidget>(*m_form, "pcStep3")->setCurrentWidget(Find<QWidget>(*m_form, "tbLimitsSim"));
    QCOMPARE(Label("lbSimSPMin")->text(), QStringLiteral("10"));
    QCOMPARE(Label("lbSimSPMax")->text(), QStringLiteral("90"));
    m_form->Timer1Timer();
    // Four series instead of six, because without A078 there is no deviation band to draw.
    QCOMPARE(m_form->SeriesCounts(3), std::vector<int>(4, 1));
    // Step 4: one panel, no simulation, no FBV.
    Next();
    QVERIFY(!m_form->Timer1->isActive());
    QCOMPARE(Find<QTabWidget>(*m_form, "pcStep4")->count(), 1);
    QVERIFY(!Combo("cbSelDigOutFBV")->isVisible());
    QVERIFY(Combo("cbSelDigOutOD")->isVisible());
    QVERIFY(!m_form->findChild<QWidget*>(QStringLiteral("tbQxSim")));
}

void TestfrmWizPID_z52::z52_2Class18() {
    Open(QStringLiteral("R52-2"), {}, EWindow::z52_2);
    SetUS("C006", 23); // input 6 is never looked at on class 18
    m_form->show();
    // Five inputs and the entry for none. The 23 on C006 must not be found, so the combo stays at
    // position 0.
    QCOMPARE(Combo("cbDigInSelPIDDisable")->count(), 6);
    QCOMPARE(Combo("cbDigInSelPIDDisable")->currentIndex(), 0);
    QCOMPARE(Label("lbIn5")->text(), QStringLiteral("24-PIDC"));
    QCOMPARE(Label("lbIn6")->text(), QStringLiteral("-"));
    // The potentiometer graph on its own tab, with its pair kept in order.
    Next();
    QCOMPARE(Find<QTabWidget>(*m_form, "pcStep2")->tabText(3), QStringLiteral("Poti calibration"));
    TQvPointGraph* graph = m_form->GraphP();
    QVERIFY(graph);
    QCOMPARE(graph->XMax, 180);
    // From the table: start 10.0 at level 0 and end 90.0 at level 100.0.
    QCOMPARE(Point(graph, 1), QPoint(100, 0));
    QCOMPARE(Point(graph, 2), QPoint(900, 1000));
    TUpDownEdit* start = Find<TUpDownEdit>(*m_form, "ueA153");
    start->Edit()->selectAll();
    QTest::keyClicks(start->Edit(), "95");
    // After the first key the start is 9.0 and the end stays at 90.0; with 95.0 the start passes
    // it, and the end and P2 move along to 950.
    QCOMPARE(RowInt("A153"), 950);
    QCOMPARE(RowInt("A154"), 950);
    QCOMPARE(Find<TUpDownEdit>(*m_form, "ueA154")->ValText(), QStringLiteral("95.0"));
    QCOMPARE(Point(graph, 2), QPoint(950, 1000));
    // P3 put at the left edge: as in the other graphs its x is ignored, and only the height 250 is
    // stored, as the end level.
    graph->Points[size_t(m_form->GraphPoints(*graph)[3])] = QPoint(0, 250);
    m_form->GraphPointMoved(*graph, m_form->GraphPoints(*graph)[3]);
    QCOMPARE(RowInt("A152"), 250);
    // Calc function is the tab after it.
    Combo("cbWizA001")->setCurrentIndex(4);
    QVERIFY(Find<QTabWidget>(*m_form, "pcStep2")->isTabVisible(4));
}

// In this family the limits are values on the scale of A004, and the window shows their share of
// it: 40.0 of 50 is 80.0 %, and A062 = 10.0 of 50 is 20.0 %. With A004 at 0 or below there is no
// share to calculate, so a dash is shown and the simulation uses the full range of 100 and 0.
void TestfrmWizPID_z52::z52_2LimitsInPercent_data() {
    QTest::addColumn<int>("a004");
    QTest::addColumn<int>("a061");
    QTest::addColumn<QString>("text");
    QTest::addColumn<float>("upper"); // the simulation's upper limit
    QTest::addColumn<float>("lower");
    QTest::newRow("A004 = 50, A061 = 40") << 50 << 400 << "80.0" << 80.0f << 20.0f;
    QTest::newRow("A004 = 0") << 0 << 400 << "-" << 100.0f << 0.0f;
    QTest::newRow("A004 below 0") << -5 << 400 << "-" << 100.0f << 0.0f;
}

void TestfrmWizPID_z52::z52_2LimitsInPercent() {
    QFETCH(int, a004);
    QFETCH(int, a061);
    QFETCH(QString, text);
    QFETCH(float, upper);
    QFETCH(float, lower);
    Open(QStringLiteral("KT52-2"), {}, EWindow::z52_2);
    SetUS("A004", a004);
    SetUS("A061", a061);
    m_form->show();
    Next(2);
    QCOMPARE(Label("lbA061")->text(), text);
    QCOMPARE(Label("lbA062")->text(), text == "-" ? text : QStringLiteral("20.0"));
    QCOMPARE(Label("lbA061After")->text(), QStringLiteral("%,"));
    QCOMPARE(Label("lbA062After")->text(),
             QStringLiteral("% related to the full setpoint. scale."));
    Find<QTabWidget>(*m_form, "pcStep3")->setCurrentWidget(Find<QWidget>(*m_form, "tbLimitsSim"));
    m_form->Timer1Timer();
    const std::vector<float> last = m_form->LastValues(3);
    QCOMPARE(last[1], upper);
    QCOMPARE(last[2], lower);
    // An unusable A004 is handled quietly, without a message box.
    QVERIFY(m_prompt->Asked.isEmpty());
}

// Beside an analogue set point the input's range; beside one that gives the
// frequency itself (potentiometer, keypad, serial link) the range up to the
// maximum frequency, which follows A004; none for a source it does not know.
void TestfrmWizPID_z52::z63SetpointRange_data() {
    QTest::addColumn<int>("a001");
    QTest::addColumn<int>("a076");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("range");
    QTest::addColumn<QString>("rangeAtA004Of50");
    // As the set point takes the analogue input that the feedback leaves free, A076 = 1 gives [OI]
    // and A076 = 0 gives [O]. Their ranges are fixed, so both range columns are equal.
    QTest::newRow("[OI] input") << 1 << 1 << "[OI]-Input" << "4...20mA" << "4...20mA";
    QTest::newRow("[O] input") << 1 << 0 << "[O]-Input" << "0...10V" << "0...10V";
    QTest::newRow("potentiometer") << 0 << 1 << "KPL - Potentiometer" << "0...60Hz" << "0...50Hz";
    QTest::newRow("F001") << 2 << 1 << "F001" << "0...60Hz" << "0...50Hz";
    QTest::newRow("RS485") << 3 << 1 << "RS485" << "0...60Hz" << "0...50Hz";
    QTest::newRow("other source") << 10 << 1 << "" << "" << "";
}

void TestfrmWizPID_z52::z63SetpointRange() {
    QFETCH(int, a001);
    QFETCH(int, a076);
    QFETCH(QString, box);
    QFETCH(QString, range);
    QFETCH(QString, rangeAtA004Of50);
    Open(QStringLiteral("KT63"), {}, EWindow::z63);
    SetUS("A001", a001);
    SetUS("A076", a076);
    m_form->show();
    Next();
    QCOMPARE(Label("lbSP")->text(), box);
    QCOMPARE(Label("lbSPcollect")->text(), range);
    // Changed in the template while step 2 is showing. The range text has to follow at once, from
    // 60 to 50, without a new show or a step change.
    m_form->SetRowValue(QStringLiteral("A004"), 50);
    QCOMPARE(Label("lbSPcollect")->text(), rangeAtA004Of50);
}

// Makes a main function that runs the class with an application object. The generated moc file has
// to be included after it, because the class with Q_OBJECT is defined in this source file and not
// in a header.
QTEST_MAIN(TestfrmWizPID_z52)
#include "tst_frmWizPID_z52.moc"
