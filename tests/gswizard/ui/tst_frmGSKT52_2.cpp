// The getting-started wizard window against the in-process stand-in of the
// program's data server: the show sequence's order, the presets chosen
// from the stored values and written by the radio buttons, the summaries
// and the calculation page, the ramp columns, the limit pictures, the ranges
// that follow the maximum frequency, the buttons of both steps, the refused
// inverter and the ways the window ends; the V/f and ramp graphs as the
// window fills them, a drag of the V/f points, and the handler rule (code
// runs no change handler, a typed edit keeps its text).

#include "support/FakeWizardServer.h"
#include "support/OwnServices.h"
#include "support/QvTest.h"
#include "support/ScriptedPrompt.h"

#include "common/ui/QvRotoLabel.h"
#include "common/ui/UpDownEdit.h"
#include "common/ui/pointgraph/QvPointGraph.h"
#include "gswizard/WizFormTexts.h"
#include "gswizard/WizardSession.h"
#include "gswizard/ui/frmGSKT52_2.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using qvtest::TFakeWizardServer;

namespace {

QList<RWizMenuEntry> menuOf(std::initializer_list<std::pair<int, const char*>> entries) {
    QList<RWizMenuEntry> out;
    for (const auto& [value, text] : entries)
        out << RWizMenuEntry{QString::fromLatin1(text), value};
    return out;
}

// The program's active inverter as the wizard reads it: a KT52-2 with the
// eighteen parameters (frequencies in 0.1 Hz, ramp times in 0.01 s).
struct TScene {
    qvtest::TOwnServices own;
    TFakeWizardServer server;
    qvtest::TScriptedPrompt prompt{own.services};
    std::unique_ptr<TfrmGSKT52_2> form;

    TScene() {
        QLocale::setDefault(QLocale::c());
        WizFormTexts().Reset();
        prompt.Always(qvtest::EAsk::MessageBox, IDOK);
        server.BaseClass = QStringLiteral("KT52-2");
        const auto add = [this](const char* code, qint32 value, qint32 magnifier, qint32 low, qint32 high,
                                QList<RWizMenuEntry> menu = {}) {
            server.Params << TFakeWizardServer::TParam{QLatin1String(code), value, magnifier, low, high, false, menu};
        };
        add("A001", 1, 1, 0, 10, menuOf({{0, "Keypad"}, {1, "O input"}, {2, "F001"}, {3, "Modbus"}, {10, "Calc"}}));
        add("A002", 1, 1, 1, 3, menuOf({{1, "Terminal"}, {2, "Run key"}, {3, "Modbus"}}));
        const auto inputs = menuOf({{0, "F001"}, {1, "Pot"}, {2, "O"}, {3, "OI"}, {4, "Modbus"}});
        add("A141", 2, 1, 0, 4, inputs);
        add("A142", 1, 1, 0, 4, inputs);
        add("A143", 0, 1, 0, 2, menuOf({{0, "Add"}, {1, "Subtract"}, {2, "Multiply"}}));
        add("A003", 500, 10, 300, 4000);
        add("A004", 600, 10, 300, 4000);
        add("A082", 230, 1, 200, 480);
        add("A061", 0, 10, 0, 4000);
        add("A062", 0, 10, 0, 4000);
        add("A020", 0, 10, 0, 4000);
        add("F002", 1000, 100, 1, 360000);
        add("F003", 500, 100, 1, 360000);
        add("A092", 2000, 100, 1, 360000);
        add("A093", 1000, 100, 1, 360000);
        add("A095", 250, 10, 0, 4000);
        add("A096", 250, 10, 0, 4000);
        add("A094", 0, 1, 0, 2, menuOf({{0, "Single"}, {1, "Two"}}));
    }
    qint32& Value(const char* code) { return server.Param(QLatin1String(code))->Value; }
    // Shows the window; `exposed`: and waits until it is on screen (a
    // wizard that ends at once never is).
    bool Show(bool exposed = true) {
        form = std::make_unique<TfrmGSKT52_2>(own.services, [this] { return server.Link(); });
        form->show();
        return !exposed || QTest::qWaitForWindowExposed(form.get());
    }
    template <class T> T* Find(const char* name) const {
        T* child = form->findChild<T*>(QLatin1String(name));
        if (!child)
            qWarning("no %s", name);
        return child;
    }
    QString Text(const char* label) const { return Find<QLabel>(label)->text(); }
    // Whether the control shows on its page (pages of a tab not chosen
    // count as shown).
    bool Shown(const char* name) const {
        QWidget* w = Find<QWidget>(name);
        QWidget* page = w;
        while (page->parentWidget() && !page->parentWidget()->inherits("QStackedWidget"))
            page = page->parentWidget();
        return w->isVisibleTo(page->parentWidget() ? page : form.get());
    }
    bool Enabled(const char* name) const { return Find<QWidget>(name)->isEnabled(); }
    QTabWidget& Step1Tabs() const { return *Find<QTabWidget>("pc1"); }
    bool CalcTabShown() const {
        return Step1Tabs().isTabVisible(Step1Tabs().indexOf(Find<QWidget>("tsCalcfunction")));
    }
    // The values written, in order, as "code=value".
    QStringList Writes() const {
        QStringList out;
        QString tag, value;
        for (const QString& call : server.Calls) {
            if (call.startsWith(QLatin1String("TagID:=")))
                tag = call.mid(7);
            else if (call.startsWith(QLatin1String("TagVal:=")))
                value = call.mid(8);
            else if (call == QLatin1String("Terminal:=SetTagVal"))
                for (const TFakeWizardServer::TParam& p : server.Params)
                    if (QString::number(server.TagIdOf(p.Code)) == tag)
                        out << p.Code + QLatin1Char('=') + value;
        }
        return out;
    }
    // Clicks a radio button on its round box.
    void ClickRadio(const char* name) {
        QRadioButton* radio = Find<QRadioButton>(name);
        QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(6, radio->height() / 2));
    }
    // Picks the menu entry of that value as the user does.
    void Choose(const char* box, int value) {
        QComboBox* combo = Find<QComboBox>(box);
        combo->setCurrentIndex(combo->findData(value));
    }
    // Types into an edit as the user does, key by key over what it shows
    // (the edit may lie on a page not shown).
    void Type(const char* edit, const QString& text) {
        QLineEdit* line = Find<TUpDownEdit>(edit)->Edit();
        for (qsizetype i = 1; i <= text.size(); ++i)
            line->setText(text.left(i));
    }
};

// The pixel column whose point is at `x` on the graph (the mapping
// truncates, so not every column maps back to itself).
int columnOf(const TQvPointGraph& graph, int x) {
    for (int c = graph.XToPixel(x) - 3; c <= graph.XToPixel(x) + 3; ++c)
        if (graph.PixelToPoint(c, 0).x() == x)
            return c;
    return graph.XToPixel(x);
}

// A whole drag of one point of the graph, pressed at the point and released
// at `toX` on the same row.
void drag(TQvPointGraph& graph, int index, int toX) {
    const QPoint from(graph.XToPixel(graph.Points[std::size_t(index)].x()),
                      graph.YToPixel(graph.Points[std::size_t(index)].y()));
    QTest::mousePress(&graph, Qt::LeftButton, {}, from);
    QTest::mouseRelease(&graph, Qt::LeftButton, {}, QPoint(columnOf(graph, toX), from.y()));
}

using TPoints = QList<QPoint>;

TPoints pointsOf(const TQvPointGraph& graph) { return TPoints(graph.Points.begin(), graph.Points.end()); }

} // namespace

Q_DECLARE_METATYPE(TPoints)

class tst_frmGSKT52_2 : public QObject {
    Q_OBJECT

private slots:
    void showSequenceRunsInOrder() {
        TScene s;
        QVERIFY(s.Show());
        const QStringList commands = s.server.Commands();
        QStringList expected{"GetLanguageFileName", "GetActiveInverterBaseClass", "Init",
                             "Name=Getting started wizard result"};
        QStringList added;
        for (const QString& c : commands)
            if (c.startsWith(QLatin1String("AddTag=")))
                added << c.mid(7);
        QCOMPARE(commands.mid(0, 4), expected);
        QCOMPARE(added, (QStringList{"A001", "A002", "A141", "A142", "A143", "A003", "A004", "A082", "A061", "A062",
                                     "A020", "F002", "F003", "A092", "A093", "A095", "A096", "A094"}));
        // The parameters are registered before any menu is filled, the motor
        // voltage is read once in between.
        const qsizetype lastAdd = commands.lastIndexOf(QStringLiteral("AddTag=A094"));
        const qsizetype firstMenu = commands.indexOf(QStringLiteral("GetMenuTextsInit"));
        QVERIFY(lastAdd >= 0 && firstMenu > lastAdd);
        QCOMPARE(s.form->MotorVoltage, 230);
        QVERIFY(s.server.Initialised);
        QCOMPARE(s.server.ResultName, QStringLiteral("Getting started wizard result"));
        // The menus carry the program's entries, the selected one by value.
        QComboBox* a001 = s.Find<QComboBox>("cbA001");
        QCOMPARE(a001->count(), 5);
        QCOMPARE(a001->currentText(), QStringLiteral("O input"));
        QComboBox* a094 = s.Find<QComboBox>("cbA094");
        QCOMPARE(a094->count(), 2);
        QCOMPARE(a094->itemText(1), QStringLiteral("Use 2 ramps with transition point"));
        QCOMPARE(s.Find<TUpDownEdit>("ueA003")->ValText(), QStringLiteral("50.0"));
        QCOMPARE(s.Find<TUpDownEdit>("ueF002")->ValText(), QStringLiteral("10.00"));
        QCOMPARE(s.form->windowTitle(), QStringLiteral("Get Started Wizard: step 1 of 2"));
        QVERIFY(s.Shown("pn1"));
        QVERIFY(!s.Shown("pn2"));
    }

    // The language file the program names is loaded before the values are
    // shown: the window's texts, the ramp box's entries and the step title.
    void languageFileTranslatesTheWindow() {
        TScene s;
        QTemporaryDir dir;
        s.server.LanguageFileName = qvtest::WriteFile(
            dir, QStringLiteral("DEgskt52_2.lng"),
            "LanguageCode=DE\r\n[frmGSKT52_2]\r\nFormCaption=Erste Schritte\r\nlbA001=Frequenzquelle (A001):\r\n"
            "btNext=Weiter\r\n[MLConsts]\r\nmlCaption=Erste Schritte\r\nmlCurrentWizStep=Schritt %s von %s\r\n"
            "mlA094val0=Eine Rampe\r\n");
        QVERIFY(s.Show());
        QCOMPARE(s.Text("lbA001"), QStringLiteral("Frequenzquelle (A001):"));
        QCOMPARE(s.Find<QPushButton>("btNext")->text(), QStringLiteral("Weiter"));
        QCOMPARE(s.Find<QComboBox>("cbA094")->itemText(0), QStringLiteral("Eine Rampe"));
        QCOMPARE(s.form->windowTitle(), QStringLiteral("Erste Schritte: Schritt 1 von 2"));
        WizFormTexts().Reset();
    }

    void presetFromStoredValues_data() {
        QTest::addColumn<int>("a001");
        QTest::addColumn<int>("a002");
        QTest::addColumn<QString>("checked");
        QTest::addColumn<QStringList>("writes"); // by the checked preset's handler
        QTest::newRow("keypad only") << 0 << 2 << "rbS1KeyPadOnly" << QStringList{"A001=0", "A002=2"};
        QTest::newRow("digital inputs") << 2 << 1 << "rbS1DigInputs" << QStringList{"A001=2", "A002=1"};
        QTest::newRow("keypad source, terminal run") << 0 << 1 << "rbS1Combine" << QStringList{};
        QTest::newRow("other pair") << 3 << 3 << "rbS1Combine" << QStringList{};
    }
    void presetFromStoredValues() {
        QFETCH(int, a001);
        QFETCH(int, a002);
        QFETCH(QString, checked);
        QFETCH(QStringList, writes);
        TScene s;
        s.Value("A001") = a001;
        s.Value("A002") = a002;
        QVERIFY(s.Show());
        for (const char* radio : {"rbS1KeyPadOnly", "rbS1DigInputs", "rbS1Combine"})
            QCOMPARE(s.Find<QRadioButton>(radio)->isChecked(), checked == QLatin1String(radio));
        const bool free = checked == QLatin1String("rbS1Combine");
        for (const char* control : {"cbA001", "cbA002", "lbA001", "lbA002"})
            QCOMPARE(s.Enabled(control), free);
        // The fills of the two menus write their values back first; a preset
        // checked by the show runs its handler, which writes its pair.
        QStringList expected{QStringLiteral("A001=%1").arg(a001), QStringLiteral("A002=%1").arg(a002)};
        const QStringList all = s.Writes();
        QCOMPARE(all.mid(0, 2), expected);
        QStringList presetWrites;
        for (const QString& w : all.mid(2))
            if (w.startsWith(QLatin1String("A001=")) || w.startsWith(QLatin1String("A002=")))
                presetWrites << w;
        QCOMPARE(presetWrites, writes);
    }

    void keypadOnlyWritesA001BeforeA002() {
        TScene s;
        s.Value("A001") = 3;
        s.Value("A002") = 3;
        QVERIFY(s.Show());
        QCOMPARE(s.Text("lbInfoA001"), QStringLiteral("RS485 Modbus"));
        QCOMPARE(s.Text("lbInfoA002"), QStringLiteral("RS485 MODBUS"));
        const qsizetype before = s.Writes().size();
        s.ClickRadio("rbS1KeyPadOnly");
        QCOMPARE(s.Writes().mid(before), (QStringList{"A001=0", "A002=2"}));
        QCOMPARE(s.Value("A001"), 0);
        QCOMPARE(s.Value("A002"), 2);
        QCOMPARE(s.Text("lbInfoA001"), QStringLiteral("Key-Potentiometer"));
        QCOMPARE(s.Text("lbInfoA002"), QStringLiteral("Run Key"));
        QVERIFY(!s.Find<QRadioButton>("rbS1Combine")->isChecked());
        QVERIFY(!s.Enabled("cbA001"));
        QVERIFY(!s.Enabled("cbA002"));
        // The menus show the new values.
        QCOMPARE(s.Find<QComboBox>("cbA001")->currentData().toInt(), 0);
        QCOMPARE(s.Find<QComboBox>("cbA002")->currentData().toInt(), 2);
        // Back to the free choice: nothing is written, the selectors open.
        s.ClickRadio("rbS1Combine");
        QCOMPARE(s.Writes().size(), before + 2);
        QVERIFY(s.Enabled("cbA001"));
        QVERIFY(s.Enabled("lbA002"));
        QVERIFY(!s.Find<QRadioButton>("rbS1KeyPadOnly")->isChecked());
    }

    void calcPageWhileA001Is10() {
        TScene s;
        s.Value("A001") = 10;
        s.Value("A141") = 2;
        s.Value("A142") = 1;
        s.Value("A143") = 0;
        QVERIFY(s.Show());
        QVERIFY(s.CalcTabShown());
        QCOMPARE(s.Text("lbInfoA001"), QStringLiteral("[O]-Input (0-10V)"));
        QCOMPARE(s.Text("lbInfoA001Operator"), QStringLiteral("+"));
        QCOMPARE(s.Text("lbInfoA001Add"), QStringLiteral("Keypad-Potentiometer"));
        QVERIFY(s.Shown("lbInfoA001Operator"));
        QVERIFY(s.Shown("lbInfoA001Add"));
        // The calculation's menus change the summary.
        s.Choose("cbA143", 2);
        QCOMPARE(s.Text("lbInfoA001Operator"), QStringLiteral("*"));
        s.Choose("cbA142", 4);
        QCOMPARE(s.Text("lbInfoA001Add"), QStringLiteral("RS485 Modbus"));
        s.Choose("cbA141", 3);
        QCOMPARE(s.Text("lbInfoA001"), QStringLiteral("[OI]-Input "));
        // Any other source hides the page and the second input again.
        s.Choose("cbA001", 2);
        QCOMPARE(s.Value("A001"), 2);
        QVERIFY(!s.CalcTabShown());
        QCOMPARE(s.Text("lbInfoA001"), QStringLiteral("F001/Multispeed"));
        QVERIFY(!s.Shown("lbInfoA001Operator"));
        QVERIFY(!s.Shown("lbInfoA001Add"));
        s.Choose("cbA001", 10);
        QVERIFY(s.CalcTabShown());
    }

    // A value missing from the menu is never written back, so A001 is never
    // refreshed: the page keeps its first state, shown.
    void calcPageStaysWhenA001IsNotInItsMenu() {
        TScene s;
        s.Value("A001") = 7;
        QVERIFY(s.Show());
        QCOMPARE(s.Find<QComboBox>("cbA001")->currentIndex(), -1);
        QVERIFY(s.CalcTabShown());
        QVERIFY(!s.Writes().join(',').contains(QLatin1String("A001=")));
        QVERIFY(s.Find<QRadioButton>("rbS1Combine")->isChecked());
    }

    void rampColumnsFollowA094_data() {
        QTest::addColumn<int>("a094");
        QTest::addColumn<bool>("columns");
        QTest::addColumn<bool>("twoStages");
        QTest::newRow("single ramp") << 0 << false << false;
        QTest::newRow("two ramps") << 1 << true << true;
        QTest::newRow("2: columns hidden, two stages drawn") << 2 << false << true;
    }
    void rampColumnsFollowA094() {
        QFETCH(int, a094);
        QFETCH(bool, columns);
        QFETCH(bool, twoStages);
        TScene s;
        s.Value("A094") = a094;
        QVERIFY(s.Show());
        for (const char* name : {"ueA092", "ueA093", "ueA095", "ueA096", "lbSRamp3", "lbSRamp6", "lbSRamp8",
                                 "lbSRamp12", "lbSRamp21"})
            QCOMPARE(s.Shown(name), columns);
        QVERIFY(s.Shown("ueF002"));
        const TQvPointGraph& ramps = *s.form->RampGraph();
        QCOMPARE(ramps.Points[1] != ramps.Points[2], twoStages);
        // The user switches between the two.
        s.Choose("cbA094", 1);
        QCOMPARE(s.Value("A094"), 1);
        QVERIFY(s.Shown("ueA095"));
        s.Choose("cbA094", 0);
        QVERIFY(!s.Shown("ueA095"));
        QCOMPARE(ramps.Points[1], ramps.Points[2]);
    }

    void limitPictures_data() {
        QTest::addColumn<int>("a061");
        QTest::addColumn<int>("a062");
        QTest::addColumn<bool>("reduced");
        QTest::addColumn<int>("labelX");
        QTest::newRow("no limits") << 0 << 0 << false << 484;
        QTest::newRow("upper limit") << 500 << 0 << true << 436;
        QTest::newRow("lower limit") << 0 << 100 << true << 436;
    }
    void limitPictures() {
        QFETCH(int, a061);
        QFETCH(int, a062);
        QFETCH(bool, reduced);
        QFETCH(int, labelX);
        TScene s;
        s.Value("A061") = a061;
        s.Value("A062") = a062;
        QVERIFY(s.Show());
        QCOMPARE(s.Shown("imReducedRange"), reduced);
        QCOMPARE(s.Shown("imFullRange"), !reduced);
        QCOMPARE(s.Find<QWidget>("imFullRange")->geometry(), s.Find<QWidget>("imReducedRange")->geometry());
        QCOMPARE(s.Find<TQvRotoLabel>("lbSettingRange")->x(), labelX);
        // Typing a limit switches the picture.
        s.Type(reduced ? "ueA061" : "ueA062", reduced && a061 != 0 ? QStringLiteral("0") : QStringLiteral("20"));
        if (reduced && a062 == 0) {
            QCOMPARE(s.Find<TQvRotoLabel>("lbSettingRange")->x(), 484);
            QVERIFY(s.Shown("imFullRange"));
        } else {
            QCOMPARE(s.Find<TQvRotoLabel>("lbSettingRange")->x(), 436);
            QVERIFY(s.Shown("imReducedRange"));
        }
    }

    void maximumFrequencyReloadsSixRanges() {
        TScene s;
        QVERIFY(s.Show());
        // The program narrows the ranges that follow A004.
        for (const char* code : {"A003", "A061", "A062", "A095", "A096", "A020"})
            s.server.Param(QLatin1String(code))->RangeHigh = 700;
        s.server.Param(QStringLiteral("F002"))->RangeHigh = 700;
        s.server.Calls.clear();
        s.Type("ueA004", QStringLiteral("70"));
        QCOMPARE(s.Value("A004"), 700);
        QCOMPARE(s.Text("lbA004max"), QStringLiteral("70.0"));
        for (const char* edit : {"ueA003", "ueA061", "ueA062", "ueA095", "ueA096", "ueA020"})
            QCOMPARE(s.Find<TUpDownEdit>(edit)->MaxVal(), 700);
        QCOMPARE(s.Find<TUpDownEdit>("ueF002")->MaxVal(), 360000);
        // Reloaded in this order, after the value was written.
        QStringList asked;
        QString tag;
        for (const QString& call : s.server.Calls) {
            if (call.startsWith(QLatin1String("TagID:=")))
                tag = call.mid(7);
            if (call == QLatin1String("Terminal:=GetTagRangeProps"))
                for (const TFakeWizardServer::TParam& p : s.server.Params)
                    if (QString::number(s.server.TagIdOf(p.Code)) == tag)
                        asked << p.Code;
        }
        QCOMPARE(asked.mid(asked.size() - 6), (QStringList{"A003", "A061", "A062", "A095", "A096", "A020"}));
        // An edit whose value now lies outside its range turns red.
        s.Type("ueA004", QStringLiteral("60"));
        s.Type("ueA003", QStringLiteral("50"));
        s.server.Param(QStringLiteral("A003"))->RangeHigh = 400;
        s.Type("ueA004", QStringLiteral("65"));
        QVERIFY(s.Find<TUpDownEdit>("ueA003")->ShowsOutOfRange());
    }

    void buttonsOfBothSteps() {
        TScene s;
        QVERIFY(s.Show());
        QVERIFY(!s.Enabled("btBack"));
        QVERIFY(s.Enabled("btNext"));
        QVERIFY(s.Enabled("btFinish"));
        QTest::mouseClick(s.Find<QPushButton>("btNext"), Qt::LeftButton);
        QCOMPARE(s.form->CurrentStep, 2);
        QVERIFY(s.Shown("pn2"));
        QVERIFY(!s.Shown("pn1"));
        QCOMPARE(s.Find<QTabWidget>("pc2")->currentIndex(), 0);
        QCOMPARE(s.form->windowTitle(), QStringLiteral("Get Started Wizard: step 2 of 2"));
        QVERIFY(s.Enabled("btBack"));
        QVERIFY(!s.Enabled("btNext"));
        QVERIFY(s.Enabled("btFinish"));
        // A value change on step 2 keeps Next disabled.
        s.Type("ueF002", QStringLiteral("12"));
        QVERIFY(!s.Enabled("btNext"));
        // Finish asks for the preview and leaves the window open.
        QTest::mouseClick(s.Find<QPushButton>("btFinish"), Qt::LeftButton);
        QTest::mouseClick(s.Find<QPushButton>("btFinish"), Qt::LeftButton);
        QCOMPARE(s.server.Previews, 2);
        QVERIFY(s.form->isVisible());
        QTest::mouseClick(s.Find<QPushButton>("btBack"), Qt::LeftButton);
        QCOMPARE(s.form->CurrentStep, 1);
        QVERIFY(!s.Enabled("btBack"));
        QVERIFY(s.Enabled("btNext"));
        QCOMPARE(s.form->windowTitle(), QStringLiteral("Get Started Wizard: step 1 of 2"));
    }

    void endings_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel") << "cancel";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("close box") << "close";
        QTest::newRow("exit signal") << "exit";
    }
    void endings() {
        QFETCH(QString, how);
        TScene s;
        QVERIFY(s.Show());
        if (how == QLatin1String("cancel"))
            QTest::mouseClick(s.Find<QPushButton>("btCancel"), Qt::LeftButton);
        else if (how == QLatin1String("escape")) {
            s.form->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(s.form.get()));
            QTest::keyClick(s.form.get(), Qt::Key_Escape);
        }
        else if (how == QLatin1String("close"))
            s.form->close();
        else
            s.server.SetExit(1);
        QVERIFY(!s.form->isVisible());
        QVERIFY(s.server.Released);
        QCOMPARE(s.form->ExitCode(), 0);
    }

    void otherExitValuesKeepItOpen() {
        TScene s;
        QVERIFY(s.Show());
        s.server.SetExit(0);
        s.server.SetExit(2);
        QVERIFY(s.form->isVisible());
        QVERIFY(!s.server.Released);
    }

    void refusedInverterWritesNothing() {
        TScene s;
        s.server.BaseClass = QStringLiteral("KT52");
        QVERIFY(s.Show(false));
        QVERIFY(s.prompt.Texts(qvtest::EAsk::MessageBox).contains(QStringLiteral("This Wizard works only with KT52-2/R52-2")));
        QVERIFY(s.form->Refused);
        QVERIFY(s.Writes().isEmpty());
        QCOMPARE(s.Find<QComboBox>("cbA001")->count(), 0);
        QCOMPARE(s.Find<TUpDownEdit>("ueA003")->ValText(), QStringLiteral("0"));
        QTRY_VERIFY(!s.form->isVisible());
        QVERIFY(s.server.Released);
    }

    void noServerEndsTheWizard() {
        TScene s;
        s.server.NoServer = true;
        QVERIFY(s.Show(false));
        QTRY_VERIFY(!s.form->isVisible());
        QCOMPARE(s.form->ExitCode(), TWizardSession::ExitCodeOf(TWizardSession::EStart::NotConnected));
        QVERIFY(s.prompt.Texts(qvtest::EAsk::MessageBox).contains(QStringLiteral("Unable to connect to Quorvel, check installation")));
    }

    // A parameter the inverter lacks: its menu is red and empty, its edit
    // keeps "0", one "Value nil" box names them all, nothing is written for
    // them.
    void missingParameters() {
        TScene s;
        s.server.Params.removeIf([](const TFakeWizardServer::TParam& p) {
            return p.Code == QLatin1String("A141") || p.Code == QLatin1String("A020");
        });
        s.Value("A001") = 10;
        QVERIFY(s.Show());
        QCOMPARE(s.Find<QComboBox>("cbA141")->count(), 0);
        QCOMPARE(s.Find<QComboBox>("cbA141")->palette().color(QPalette::Base), QColor(Qt::red));
        QCOMPARE(s.Find<TUpDownEdit>("ueA020")->ValText(), QStringLiteral("0"));
        QCOMPARE(s.prompt.Texts(qvtest::EAsk::MessageBox).filter(QStringLiteral("Value nil")),
                 QStringList{QStringLiteral("Value nil: A141, A020")});
        QCOMPARE(s.Text("lbInfoA001"), QStringLiteral("F001/Multispeed")); // A141 reads 0
        s.Type("ueA020", QStringLiteral("12"));
        QVERIFY(!s.Writes().join(',').contains(QLatin1String("A020")));
    }

    // --- Graphs ---------------------------------------------------------------------

    void vfGraphOfTheValues_data() {
        QTest::addColumn<int>("a003");
        QTest::addColumn<int>("a004");
        QTest::addColumn<int>("xMax");
        QTest::addColumn<int>("xStep");
        QTest::newRow("60 Hz") << 500 << 600 << 110 << 20;
        QTest::newRow("120 Hz") << 500 << 1200 << 210 << 25;
        QTest::newRow("400 Hz") << 870 << 4000 << 410 << 50;
    }
    void vfGraphOfTheValues() {
        QFETCH(int, a003);
        QFETCH(int, a004);
        QFETCH(int, xMax);
        QFETCH(int, xStep);
        TScene s;
        s.Value("A003") = a003;
        s.Value("A004") = a004;
        QVERIFY(s.Show());
        const TQvPointGraph& vf = *s.form->VFGraph();
        QCOMPARE(vf.XMin, 0);
        QCOMPARE(vf.XMax, xMax);
        QCOMPARE(vf.XStep, xStep);
        QCOMPARE(vf.YMax, 480);
        QCOMPARE(vf.YStep, 100);
        QCOMPARE(vf.PerMille, quint8(0));
        QCOMPARE(pointsOf(vf), (TPoints{{0, 0}, {a003 / 10, 230}, {a004 / 10, 230}}));
    }

    void rampGraphOfTheValues_data() {
        QTest::addColumn<int>("a094");
        QTest::addColumn<TPoints>("points");
        QTest::newRow("single") << 0 << TPoints{{0, 0}, {100, 600}, {100, 600}, {150, 0}, {150, 0}};
        // F002 10 s, A092 20 s, A095 25 Hz, A093 10 s, A096 25 Hz, F003 5 s,
        // maximum 60 Hz.
        QTest::newRow("two") << 1 << TPoints{{0, 0}, {42, 250}, {159, 600}, {217, 250}, {238, 0}};
    }
    void rampGraphOfTheValues() {
        QFETCH(int, a094);
        QFETCH(TPoints, points);
        TScene s;
        s.Value("A094") = a094;
        QVERIFY(s.Show());
        const TQvPointGraph& ramps = *s.form->RampGraph();
        QCOMPARE(pointsOf(ramps), points);
        QCOMPARE(ramps.XMax, points[4].x());
        QCOMPARE(ramps.YMax, 600);
        QCOMPARE(ramps.LabelDivisor, 10);
        QCOMPARE(ramps.Draggable, quint8(0));
    }

    // Ramps that round to 0 tenths and a maximum frequency the inverter
    // lacks never reach the graph as an empty range: no curve, the last
    // ranges; the V/f graph keeps its scale.
    void emptyRangesShowNoCurve() {
        TScene s;
        QVERIFY(s.Show());
        const TQvPointGraph& ramps = *s.form->RampGraph();
        s.Type("ueF002", QStringLiteral("0.01"));
        const qint32 xMax = ramps.XMax;
        QCOMPARE(xMax, 50);
        s.Type("ueF003", QStringLiteral("0.01"));
        QCOMPARE(pointsOf(ramps), TPoints(5, QPoint(0, 0)));
        QCOMPARE(ramps.XMax, xMax);
        QVERIFY(ramps.XMax > ramps.XMin && ramps.YMax > ramps.YMin);

        TScene missing;
        missing.server.Params.removeIf([](const TFakeWizardServer::TParam& p) { return p.Code == QLatin1String("A004"); });
        QVERIFY(missing.Show());
        QCOMPARE(pointsOf(*missing.form->RampGraph()), TPoints(5, QPoint(0, 0)));
        QCOMPARE(missing.form->RampGraph()->XMax, 10);
        QCOMPARE(missing.form->VFGraph()->XMax, 10);
        QVERIFY(missing.form->VFGraph()->CanDraw());
    }

    void vfDrag_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("toX");
        QTest::addColumn<int>("a003");
        QTest::addColumn<int>("a004");
        QTest::addColumn<TPoints>("points");
        // A003 30..80 Hz, A004 30..150 Hz.
        QTest::newRow("base to 40 Hz") << 1 << 40 << 400 << 600 << TPoints{{0, 0}, {40, 230}, {60, 230}};
        QTest::newRow("base beyond the maximum is pinned")
            << 1 << 100 << 600 << 600 << TPoints{{0, 0}, {60, 230}, {60, 230}};
        QTest::newRow("base below its range writes the limit")
            << 1 << 10 << 300 << 600 << TPoints{{0, 0}, {50, 230}, {60, 230}};
        QTest::newRow("maximum to 90 Hz") << 2 << 90 << 500 << 900 << TPoints{{0, 0}, {50, 230}, {90, 230}};
        QTest::newRow("maximum to 40 Hz pulls the base") << 2 << 40 << 400 << 400
                                                         << TPoints{{0, 0}, {40, 230}, {40, 230}};
        QTest::newRow("origin stays put") << 0 << 30 << 500 << 600 << TPoints{{0, 0}, {50, 230}, {60, 230}};
    }
    void vfDrag() {
        QFETCH(int, index);
        QFETCH(int, toX);
        QFETCH(int, a003);
        QFETCH(int, a004);
        QFETCH(TPoints, points);
        TScene s;
        s.server.Param(QStringLiteral("A003"))->RangeHigh = 800;
        s.server.Param(QStringLiteral("A004"))->RangeHigh = 1500;
        QVERIFY(s.Show());
        QTest::mouseClick(s.Find<QPushButton>("btNext"), Qt::LeftButton);
        TQvPointGraph& vf = *s.form->VFGraph();
        vf.Paint();
        drag(vf, index, toX);
        QCOMPARE(s.Value("A003"), a003);
        QCOMPARE(s.Value("A004"), a004);
        QCOMPARE(pointsOf(vf), points);
        QCOMPARE(vf.DragIndex, -1);
        // The edits show what the drag wrote.
        QCOMPARE(s.Find<TUpDownEdit>("ueA003")->ValText(), QString::number(a003 / 10) + QStringLiteral(".0"));
        QCOMPARE(s.Find<TUpDownEdit>("ueA004")->ValText(), QString::number(a004 / 10) + QStringLiteral(".0"));
    }

    // The maximum dragged above its range: the limit is written, the point
    // goes back; while the button is held the window leaves the points
    // alone, yet the x axis follows a written maximum and the ramp graph
    // and dependent ranges are refreshed.
    void vfDragAboveTheRange() {
        TScene s;
        s.server.Param(QStringLiteral("A004"))->RangeHigh = 800;
        QVERIFY(s.Show());
        QTest::mouseClick(s.Find<QPushButton>("btNext"), Qt::LeftButton);
        TQvPointGraph& vf = *s.form->VFGraph();
        vf.Paint();
        drag(vf, 2, 100);
        QCOMPARE(s.Value("A004"), 800);
        QCOMPARE(vf.Points[2], QPoint(60, 230));

        TScene held;
        QVERIFY(held.Show());
        QTest::mouseClick(held.Find<QPushButton>("btNext"), Qt::LeftButton);
        TQvPointGraph& g = *held.form->VFGraph();
        g.Paint();
        const TPoints rampsBefore = pointsOf(*held.form->RampGraph());
        const QPoint at(g.XToPixel(60), g.YToPixel(230));
        QTest::mousePress(&g, Qt::LeftButton, {}, at);
        QCOMPARE(g.DragIndex, 2);
        const QPointF to(columnOf(g, 105), at.y());
        QMouseEvent move(QEvent::MouseMove, to, g.mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(&g, &move);
        QCOMPARE(held.Value("A004"), 1050);
        QCOMPARE(g.XMax, 210);
        QCOMPARE(g.XStep, 25);
        QCOMPARE(g.Points[2], QPoint(105, 230));
        QVERIFY(pointsOf(*held.form->RampGraph()) != rampsBefore);
        QCOMPARE(held.Text("lbA004max"), QStringLiteral("105.0"));
        QTest::mouseRelease(&g, Qt::LeftButton, {}, to.toPoint());
        QCOMPARE(g.DragIndex, -1);
    }

    // --- The handler rule ----------------------------------------------------------

    void typedEditKeepsItsText() {
        TScene s;
        QVERIFY(s.Show());
        s.server.Calls.clear();
        // "4" lies below the range (30 Hz): the clamped value is written,
        // the edit keeps what is typed.
        s.Type("ueA003", QStringLiteral("45"));
        QCOMPARE(s.Find<TUpDownEdit>("ueA003")->ValText(), QStringLiteral("45"));
        QCOMPARE(s.Writes(), (QStringList{"A003=300", "A003=450"}));
        QCOMPARE(s.Value("A003"), 450);
        QCOMPARE(s.form->VFGraph()->Points[1], QPoint(45, 230));
    }

    void codeRunsNoChangeHandler() {
        TScene s;
        s.Value("A001") = 3;
        QVERIFY(s.Show());
        s.server.Calls.clear();
        // The program's values shown anew: the menus and edits take them
        // without writing anything back.
        s.Value("A001") = 1;
        s.Value("A003") = 420;
        s.form->ShowParameter(s.form->Param(QStringLiteral("A001")));
        s.form->ShowParameter(s.form->Param(QStringLiteral("A003")));
        QCOMPARE(s.Find<QComboBox>("cbA001")->currentData().toInt(), 1);
        QCOMPARE(s.Find<TUpDownEdit>("ueA003")->ValText(), QStringLiteral("42.0"));
        QVERIFY(s.Writes().isEmpty());
    }
};

QTEST_MAIN(tst_frmGSKT52_2)
#include "tst_frmGSKT52_2.moc"
