// The PID set-up wizard of the classes 3 and 4 on a small synthetic drive:
// the caption and the navigation, the setpoint and feedback choice with its
// diagram, a setpoint outside its menu, both inputs on the calculation, the
// digital input and output assignment (the later one wins, unticking gives
// back the user settings, class 3 has four inputs), the virtual setpoint,
// Finish through the preview, Cancel and reopen, the rejection of other
// classes, and the bad-value reports (once per row, one box per show).

#include "common/ExecFlow.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/ui/UpDownEdit.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/InverterNotifier.h"
#include "drivemodel/ParamCollection.h"
#include "inverter/Inverter.h"
#include "project/Template.h"
#include "wizards/ui/frmWizPID_z52.h"

#include "support/QvTest.h"
#include "support/ScriptedPrompt.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

struct TDefParam {
    const char* Ident;
    int User;          // the inverter's user setting
    const char* Extra; // further definition lines, "|" between them
};

// Menus of the inputs and outputs.
const char* const InputMenu =
    "valuestrings=0:\"FW\",1:\"RV\",2:\"CF1\",3:\"CF2\",23:\"PID\",24:\"PIDC\"";
const char* const OutputMenu = "valuestrings=0:\"RUN\",1:\"FA1\",4:\"OD\",5:\"AL\",7:\"FBV\"";
const char* const Percent = "decimalplaces=1|rangelow=0|rangehigh=1000|unit=%";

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
    {"C001", 0, InputMenu},
    {"C002", 1, InputMenu},
    {"C003", 2, InputMenu},
    {"C004", 3, InputMenu},
    {"C005", 24, InputMenu},
    {"C006", 1, InputMenu},
    {"C021", 0, OutputMenu},
    {"C022", 7, OutputMenu},
    {"C026", 5, OutputMenu},
    {"C044", 30, Percent},
    {"C052", 800, Percent},
    {"C053", 200, Percent},
};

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
    int address = 0x100;
    for (const TDefParam& p : Params) {
        if (leaveOut.contains(QLatin1String(p.Ident)))
            continue;
        lines << "[parameter]" << QStringLiteral("identifier=") + p.Ident
              << QStringLiteral("name=") + p.Ident + " name"
              << QStringLiteral("address=$%1").arg(address++, 4, 16, QLatin1Char('0')) << "size=2";
        QString extra = QLatin1String(p.Extra);
        if (!extra.contains("displaykind") && !extra.contains("rangehigh"))
            extra += "|rangelow=0|rangehigh=1000";
        lines << extra.split('|', Qt::SkipEmptyParts) << "";
    }
    return lines;
}

template <class T> T* Find(const QWidget& form, const QString& name) {
    T* w = form.findChild<T*>(name);
    if (!w)
        qWarning("no control %s", qPrintable(name));
    return w;
}

} // namespace

class TestfrmWizPID_z52 : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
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

private:
    // A wizard on an inverter of the class, made from the definition
    // without the left-out parameters; user settings as in Params.
    void Open(const QString& className = QStringLiteral("KT52"), const QStringList& leaveOut = {});
    void SetUS(const char* ident, int value);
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
    void Next(int times = 1) {
        for (int i = 0; i < times; ++i)
            Button("btNext")->click();
    }

    QTemporaryDir m_dir;
    std::unique_ptr<TInverter> m_inv;
    std::unique_ptr<TfrmWizPID_z52> m_form;
    std::unique_ptr<qvtest::TScriptedPrompt> m_prompt;
    QStringList m_status;
    bool m_applyInPreview = true;
    bool m_noInverter = false;
    int m_previews = 0;
    QStringList m_previewRows;
    int m_fileNo = 0;
};

void TestfrmWizPID_z52::initTestCase() {
    QLocale::setDefault(QLocale::c());
    TTemplate::RegisterHooks();
}

void TestfrmWizPID_z52::init() {
    m_status.clear();
    m_applyInPreview = true;
    m_noInverter = false;
    m_previews = 0;
    m_previewRows.clear();
    MainServices().Callbacks.StatusLine = [this](const QString& t) {
        m_status << t;
    };
    m_prompt = std::make_unique<qvtest::TScriptedPrompt>();
}

void TestfrmWizPID_z52::cleanup() {
    m_form.reset();
    m_inv.reset();
    qvtest::RunDeferredCalls();
    m_prompt.reset();
    MainServices().Callbacks = {};
}

void TestfrmWizPID_z52::Open(const QString& className, const QStringList& leaveOut) {
    const QString idf = qvtest::WriteStampedIdf(
        m_dir, QStringLiteral("Drive%1.idf").arg(++m_fileNo), DefinitionLines(className, leaveOut));
    m_inv = std::make_unique<TInverter>(QStringLiteral("Drive"), false, nullptr);
    QVERIFY(m_inv->LoadIdf(idf));
    for (const TDefParam& p : Params)
        if (!leaveOut.contains(QLatin1String(p.Ident)))
            SetUS(p.Ident, p.User);
    TfrmWizPID_z52::TContext context;
    context.ActiveInverter = [this] {
        return m_noInverter ? nullptr : m_inv.get();
    };
    context.ShowPreview = [this](TTemplate& templ) {
        ++m_previews;
        m_previewRows.clear();
        for (const auto& row : templ.Rows())
            m_previewRows << row->Identifier;
        [&] {
            QVERIFY(templ.WizardTemplate);
        }();
        return m_applyInPreview;
    };
    m_form = std::make_unique<TfrmWizPID_z52>(std::move(context));
}

void TestfrmWizPID_z52::SetUS(const char* ident, int value) {
    TInvParam* p = m_inv->Params.FindByIdentifier(QLatin1String(ident));
    QVERIFY2(p, ident);
    p->UserSetting = RInverterValue::Of(value);
}

qint32 TestfrmWizPID_z52::US(const char* ident) const {
    return m_inv->Params.FindByIdentifier(QLatin1String(ident))->UserSetting.Value;
}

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
    Next(2);
    QCOMPARE(m_form->windowTitle(), QStringLiteral("PID Wizard: step 3 of 5"));
    QVERIFY(Find<QWidget>(*m_form, "pn3")->isVisible());
    QVERIFY(!Find<QWidget>(*m_form, "pn1")->isVisible());
    QVERIFY(Button("btBack")->isEnabled());
    Next(5);
    QCOMPARE(m_form->StepNo, 5);
    QVERIFY(!Button("btNext")->isEnabled());
    QVERIFY(Button("btFinish")->isEnabled());
    // Each step opens on its first tab.
    Find<QTabWidget>(*m_form, "pcStep5")->setCurrentIndex(1);
    Button("btBack")->click();
    Next();
    QCOMPARE(Find<QTabWidget>(*m_form, "pcStep5")->currentIndex(), 0);
    for (int i = 0; i < 6; ++i)
        Button("btBack")->click();
    QCOMPARE(m_form->StepNo, 1);
    QVERIFY(!Button("btBack")->isEnabled());
    QVERIFY(m_prompt->Asked.isEmpty());
}

void TestfrmWizPID_z52::showTakesTheUserSettings() {
    Open();
    SetUS("A077", 1);
    m_form->show();
    // A071 is switched on at every show; its script ran in the template.
    QCOMPARE(RowInt("A071"), 1);
    QCOMPARE(RowInt("A072"), 7);
    QCOMPARE(US("A072"), 2);
    QVERIFY(Box("cbA071")->isChecked());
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
    QCOMPARE(Label("lbA061")->text(), QStringLiteral("54.0"));
    QCOMPARE(Label("lbA062")->text(), QStringLiteral("6.0"));
    QCOMPARE(Label("lbA078")->text(), QStringLiteral("6.0"));
    // Typing a value stores it and refreshes its text.
    QLineEdit* a061 = Find<TUpDownEdit>(*m_form, "ueA061")->Edit();
    a061->selectAll();
    QTest::keyClicks(a061, "50");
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
    SetUS("A001", 5);
    m_form->show();
    QCOMPARE(Combo("cbWizA001")->currentIndex(), -1);
    QCOMPARE(RowInt("A001"), 5);
    QCOMPARE(Label("lbSP1")->text(), QString());
    QCOMPARE(Label("lbSPcollect")->text(), QString());
    // The feedback combo shows its value.
    QCOMPARE(Combo("cbWizA076")->currentText(), QStringLiteral("0-OI"));
}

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
    QCOMPARE(Find<QTabWidget>(*m_form, "pcStep2")->isTabVisible(3), calcTab);
}

void TestfrmWizPID_z52::bothInputsOnTheCalculation() {
    Open();
    m_form->show();
    Next();
    const QColor normal = Combo("cbWizA001")->palette().color(QPalette::Base);
    Combo("cbWizA001")->setCurrentIndex(4); // 10-Calc
    QCOMPARE(RowInt("A001"), 10);
    QVERIFY(Button("btNext")->isEnabled());
    Combo("cbWizA076")->setCurrentIndex(3);
    QCOMPARE(RowInt("A076"), 10);
    QVERIFY(!Button("btNext")->isEnabled());
    QVERIFY(!Button("btFinish")->isEnabled());
    QCOMPARE(Combo("cbWizA001")->palette().color(QPalette::Base), QColor(Qt::red));
    QCOMPARE(Combo("cbWizA076")->palette().color(QPalette::Base), QColor(Qt::red));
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
    box->click();
    QCOMPARE(RowInt("C001"), 0);
    QVERIFY(!combo->isEnabled());
    QCOMPARE(Label("lbIn1")->text(), QStringLiteral("0-FW"));
}

void TestfrmWizPID_z52::resetOnTheDisableInputWins() {
    Open();
    SetUS("C003", 23);
    m_form->show();
    QVERIFY(Box("cbDigInPIDDisable")->isChecked());
    QCOMPARE(Combo("cbDigInSelPIDDisable")->currentIndex(), 3);
    // C005 carries PID reset already: its box was ticked at the show.
    QVERIFY(Box("cbDigInPIDreset")->isChecked());
    QCOMPARE(Combo("cbDigInSelPIDReset")->currentIndex(), 5);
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
    od->setCurrentIndex(2);
    QCOMPARE(RowInt("C022"), 4);
    QCOMPARE(fbv->currentIndex(), 0);
    QCOMPARE(od->currentIndex(), 2);
    // Moving OD to the alarm relay gives output 12 back its user setting.
    od->setCurrentIndex(3);
    QCOMPARE(RowInt("C026"), 4);
    QCOMPARE(RowInt("C022"), 7);
    QCOMPARE(fbv->currentIndex(), 2);
    od->setCurrentIndex(0);
    QCOMPARE(RowInt("C026"), 5);
}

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
    QCOMPARE(RowInt("C004"), 24);
    QCOMPARE(RowInt("C005"), 24);
}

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
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
    for (const char* name : {"lbRF001", "lbRA020", "lbRA035", "lbRD004"})
        QCOMPARE(Label(name)->text(), result);
    QCOMPARE(RowInt("A075"), 250);
}

void TestfrmWizPID_z52::startAboveEndDragsTheEnd() {
    Open();
    m_form->show();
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
    QTest::keyClicks(start->Edit(), "50");
    QCOMPARE(RowInt("A103"), 500);
    QCOMPARE(RowInt("A104"), 500);
    QCOMPARE(end->ValText(), QStringLiteral("50.0"));
}

void TestfrmWizPID_z52::finishRightAfterOpening() {
    Open();
    QSignalSpy focus(m_inv->Notifier(), &TInverterNotifier::FocusRequested);
    m_prompt->Expect(qvtest::EAsk::MessageBox, QStringLiteral("Wizard result applied"), IDOK);
    m_form->show();
    Button("btFinish")->click();
    QCOMPARE(m_previews, 1);
    QCOMPARE(m_previewRows.size(), 37);
    QCOMPARE(US("A071"), 1);
    QCOMPARE(US("A072"), 7);
    QCOMPARE(US("A141"), 2);
    QCOMPARE(US("A142"), 3);
    QCOMPARE(US("A001"), 1);
    QCOMPARE(US("C005"), 24);
    QCOMPARE(focus.size(), 1);
    QVERIFY(m_status.contains(QStringLiteral("Wizard result applied")));
    qvtest::RunDeferredCalls();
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
    qvtest::RunDeferredCalls();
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
    m_prompt->Expect(qvtest::EAsk::MessageBox,
                     QStringLiteral("This Wizard works only with following inverters: KT52; R52;"),
                     IDOK);
    m_form->show();
    QVERIFY(m_form->Rejected);
    // Nothing changes while rejected.
    QCOMPARE(RowInt("A071"), 0);
    m_form->SetRowValue(QStringLiteral("A061"), 10);
    QCOMPARE(RowInt("A061"), 900);
    QCOMPARE(Combo("cbWizA001")->count(), 0);
    qvtest::RunDeferredCalls();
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
    QVERIFY(!m_form->WizardTemplate());
    Button("btFinish")->click();
    QCOMPARE(m_previews, 0);
    qvtest::RunDeferredCalls();
    QVERIFY(m_prompt->Verify());
    QVERIFY(!m_form->isVisible());
}

void TestfrmWizPID_z52::badRowsReportedOncePerShow_data() {
    QTest::addColumn<QStringList>("leaveOut"); // parameters the definition lacks
    QTest::addColumn<QStringList>("unset");    // parameters without a user setting
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("in4");
    QTest::newRow("missing inputs")
        << QStringList{"C004", "C006", "A141"} << QStringList{} << "Value nil"
        << "";
    QTest::newRow("inputs without value")
        << QStringList{} << QStringList{"C004", "C006"} << "Value not inited"
        << "0-FW";
}

void TestfrmWizPID_z52::badRowsReportedOncePerShow() {
    QFETCH(QStringList, leaveOut);
    QFETCH(QStringList, unset);
    QFETCH(QString, message);
    QFETCH(QString, in4);
    m_prompt->Always(qvtest::EAsk::MessageBox, IDOK);
    Open(QStringLiteral("KT52"), leaveOut);
    for (const QString& ident : unset)
        m_inv->Params.FindByIdentifier(ident)->UserSetting = RInverterValue();
    m_form->show();
    // Both inputs were read many times; each is logged once, and one box
    // was shown.
    QCOMPARE(m_status.count(message), 2);
    QCOMPARE(m_prompt->Texts(qvtest::EAsk::MessageBox), QStringList({message}));
    QCOMPARE(Label("lbIn4")->text(), in4);
    if (leaveOut.contains("A141"))
        QCOMPARE(Combo("cbA141")->palette().color(QPalette::Base), QColor(Qt::red));
    Combo("cbDigInSelPIDDisable")->setCurrentIndex(2);
    QCOMPARE(RowInt("C002"), 23);
    QCOMPARE(m_status.count(message), 2);
    // The next show reports again.
    m_form->hide();
    m_form->show();
    QCOMPARE(m_status.count(message), 4);
    QCOMPARE(m_prompt->Texts(qvtest::EAsk::MessageBox).size(), 2);
}

QTEST_MAIN(TestfrmWizPID_z52)
#include "tst_frmWizPID_z52.moc"
