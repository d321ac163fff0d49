// The three builds of the getting-started wizard against the in-process
// stand-in of the program's data server: each accepts exactly its own base
// classes, GS63 registers its fifteen parameters and has no calculation page
// (A001 = 10 is "?"), the not-ready box of each build, and the language
// file each build extracts addresses its own form and form texts.

#include "support/FakeWizardServer.h"
#include "support/OwnServices.h"
#include "support/QvTest.h"
#include "support/ScriptedPrompt.h"

#include "gswizard/WizBuildProfile.h"
#include "gswizard/WizFormTexts.h"
#include "gswizard/ui/WizLanguageForms.h"
#include "gswizard/ui/frmGS63.h"
#include "gswizard/ui/frmGSKT52.h"
#include "gswizard/ui/frmGSKT52_2.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using qvtest::TFakeWizardServer;

namespace {

// The pairs name the value first, as the tests think of a menu, while RWizMenuEntry takes the text
// first, so the two are swapped here: {10, "Calc"} becomes an entry with the text "Calc" and the
// value 10.
QList<RWizMenuEntry> MenuOf(std::initializer_list<std::pair<int, const char*>> entries) {
    QList<RWizMenuEntry> out;
    for (const auto& [value, text] : entries)
        out << RWizMenuEntry{QString::fromLatin1(text), value};
    return out;
}

// The form must stay the last member. Members are destroyed in reverse order, so the window goes
// first, while the services, the server and the prompt it works with still exist.
struct TScene {
    qvtest::TOwnServices own;
    TFakeWizardServer server;
    qvtest::TScriptedPrompt prompt{own.services};
    std::unique_ptr<TfrmGSWizard> form;

    // Fills the server but opens no window, so a test can still change parameters or refuse items
    // before it calls Show.
    explicit TScene(const QString& baseClass) {
        QLocale::setDefault(QLocale::c());
        prompt.Always(qvtest::EAsk::MessageBox, IDOK);
        server.BaseClass = baseClass;
        // Values and limits are whole numbers scaled by the magnifier: A003 with 500 and 10 means
        // 50.0, F002 with 1000 and 100 means 10.00.
        const auto add = [this](const char* code, qint32 value, qint32 magnifier, qint32 low, qint32 high,
                                QList<RWizMenuEntry> menu = {}) {
            server.Params << TFakeWizardServer::TParam{QLatin1String(code), value, magnifier, low, high, false, menu};
        };
        // All builds are offered the same seven entries, 10 included. What a build shows for 10 is
        // therefore its own choice and not the effect of a shorter menu.
        add("A001", 1, 1, 0, 10,
            MenuOf({{0, "Keypad"}, {1, "O input"}, {2, "F001"}, {3, "RS485"}, {4, "Board 1"}, {5, "Board 2"},
                    {10, "Calc"}}));
        add("A002", 1, 1, 1, 5, MenuOf({{1, "Terminal"}, {2, "Run key"}, {3, "RS485"}, {4, "Board 1"}, {5, "Board 2"}}));
        const auto inputs = MenuOf({{0, "F001"}, {1, "Pot"}, {2, "O"}});
        // A141 = 2 picks "O" as the first input of the calculation; the summary expected by
        // gskt52ShowsTheCalculationFor10 depends on it.
        add("A141", 2, 1, 0, 2, inputs);
        add("A142", 1, 1, 0, 2, inputs);
        add("A143", 0, 1, 0, 2, MenuOf({{0, "Add"}, {1, "Subtract"}, {2, "Multiply"}}));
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
        add("A094", 0, 1, 0, 1, MenuOf({{0, "Single"}, {1, "Two"}}));
    }
    // The build's window, shown; `exposed`: and on screen.
    bool Show(const QString& build, bool exposed = true) {
        // The lambda captures the scene by its address, so a scene must not be copied or moved
        // once its window exists.
        const auto link = [this] { return server.Link(); };
        // Names other than the first two give the GS63 window, so the build name in a data row has
        // to be spelled exactly.
        if (build == QLatin1String("GSKT52_2"))
            form = std::make_unique<TfrmGSKT52_2>(own.services, link);
        else if (build == QLatin1String("GSKT52"))
            form = std::make_unique<TfrmGSKT52>(own.services, link);
        else
            form = std::make_unique<TfrmGS63>(own.services, link);
        form->show();
        // A window that is refused or finds no channel may close before it reaches the screen, and
        // waiting for it would run into the timeout. With `exposed` false the result is true at
        // once.
        return !exposed || QTest::qWaitForWindowExposed(form.get());
    }
    QStringList Boxes() const { return prompt.Texts(qvtest::EAsk::MessageBox); }
    // Needs a window made by Show and a QLabel of that name in the build, since the found pointer
    // is used directly.
    QString Text(const char* label) const { return form->findChild<QLabel*>(QLatin1String(label))->text(); }
};

} // namespace

// Qt Test pairs a function with the one of the same name ending in _data and runs it once for each
// row added there.
class tst_WizBuilds : public QObject {
    Q_OBJECT
private slots:
    // Runs after each data row. The form texts are one object shared by the whole process, so they
    // are set back to their defaults before the next build is shown.
    void cleanup() { WizFormTexts() = TWizFormTexts(); }

    // Base classes are compared exactly; each build names its family when
    // it refuses.
    void eachBuildAcceptsItsOwnBaseClasses_data() {
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("baseClass");
        QTest::addColumn<QString>("refusal"); // empty: accepted
        // Six base classes against three builds make 18 rows: two accepted per build, twelve
        // refused. KT52 beside KT52-2 shows that a common beginning is not enough for a match.
        const QStringList bases{"KT52-2", "KT52", "KT63", "PG31", "R52", "PN4"};
        const QList<std::pair<const char*, QStringList>> builds{
            {"GSKT52_2", {"KT52-2", "PG31"}}, {"GSKT52", {"KT52", "R52"}}, {"GS63", {"KT63", "PN4"}}};
        // The family is a text for the refusal and not the list of accepted classes: GSKT52_2 also
        // takes PG31, yet its box speaks of KT52-2/R52-2.
        const QHash<QString, QString> family{
            {"GSKT52_2", "KT52-2/R52-2"}, {"GSKT52", "KT52/R52"}, {"GS63", "KT63/R63P"}};
        for (const auto& [build, own] : builds)
            for (const QString& base : bases)
                QTest::addRow("%s, %s", build, qPrintable(base))
                    << QString::fromLatin1(build) << base
                    << (own.contains(base) ? QString()
                                           : "This Wizard works only with " + family.value(QLatin1String(build)));
    }
    void eachBuildAcceptsItsOwnBaseClasses() {
        QFETCH(QString, build);
        QFETCH(QString, baseClass);
        QFETCH(QString, refusal);
        TScene s(baseClass);
        QVERIFY(s.Show(build, refusal.isEmpty()));
        // Both names are derived from the build name, which also proves that Show made the
        // intended window. The object name matters beyond this test, as it heads the form's
        // section in a language file.
        QCOMPARE(s.form->objectName(), "frm" + build);
        QCOMPARE(QString::fromLatin1(s.form->metaObject()->className()), "Tfrm" + build);
        if (refusal.isEmpty()) {
            QVERIFY(!s.form->Refused);
            QVERIFY(s.Boxes().isEmpty());
            QVERIFY(s.form->isVisible());
        } else {
            QVERIFY(s.form->Refused);
            // The whole list is compared, so a second box after the refusal would fail the row.
            QCOMPARE(s.Boxes(), QStringList{refusal});
            // The window may close only once the event loop runs again, so its state is polled
            // instead of checked once.
            QTRY_VERIFY(!s.form->isVisible());
        }
    }

    void headerCaptionOfEachBuild_data() {
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("baseClass");
        QTest::addColumn<QString>("caption");
        // The captions don't follow one pattern: KT52-2 stands before R52-2, but R52 before KT52.
        // They are written out here and not built from the family names of the refusal.
        QTest::newRow("GSKT52_2") << "GSKT52_2" << "KT52-2" << "Get Started Wizard KT52-2/R52-2";
        QTest::newRow("GSKT52") << "GSKT52" << "KT52" << "Get Started Wizard R52/KT52";
        QTest::newRow("GS63") << "GS63" << "KT63" << "Get Started Wizard R63P/KT63";
    }
    void headerCaptionOfEachBuild() {
        QFETCH(QString, build);
        QFETCH(QString, baseClass);
        TScene s(baseClass);
        QVERIFY(s.Show(build));
        // QTEST compares with the named column of the current row, which is why the caption is not
        // fetched above.
        QTEST(s.Text("TntLabel1"), "caption");
    }

    // GS63: fifteen parameters, two menus, no calculation page; its own
    // summary texts, "?" for a value it has none for (10 included).
    void gs63HasNoCalculationPage_data() {
        QTest::addColumn<int>("a001");
        QTest::addColumn<QString>("shown");
        QTest::newRow("0") << 0 << "Key-Potentiometer";
        QTest::newRow("3") << 3 << "RS485 Serial command";
        QTest::newRow("5") << 5 << "Expansion Board 2";
        // The server's menu does contain 10, so the "?" comes from the build's summary texts and
        // not from a missing entry.
        QTest::newRow("10: no calculation") << 10 << "?";
    }
    void gs63HasNoCalculationPage() {
        QFETCH(int, a001);
        TScene s(QStringLiteral("KT63"));
        // Both values must be set before Show, because the summaries checked below come from what
        // the window reads while it is shown.
        s.server.Param(QStringLiteral("A001"))->Value = a001;
        s.server.Param(QStringLiteral("A002"))->Value = 4;
        QVERIFY(s.Show(QStringLiteral("GS63")));
        QTEST(s.Text("lbInfoA001"), "shown");
        QCOMPARE(s.Text("lbInfoA002"), QStringLiteral("Expansion Board 1"));
        QStringList added;
        for (const QString& c : s.server.Commands())
            if (c.startsWith(QLatin1String("AddTag=")))
                added << c.mid(7);
        // The order counts as well as the set. A141, A142 and A143 are missing from the list
        // although the server offers them, as they belong to the calculation.
        QCOMPARE(added, (QStringList{"A001", "A002", "A003", "A004", "A082", "A061", "A062", "A020", "F002", "F003",
                                     "A092", "A093", "A095", "A096", "A094"}));
        QVERIFY(!s.form->findChild<QWidget*>(QStringLiteral("tsCalcfunction")));
        QVERIFY(!s.form->findChild<QWidget*>(QStringLiteral("lbInfoA001Operator")));
        QVERIFY(!s.form->findChild<QWidget*>(QStringLiteral("lbInfoA001Add")));
        // count() includes hidden tabs, so 1 means the calculation page does not exist, where
        // GSKT52 has it and shows or hides it.
        QCOMPARE(s.form->findChild<QTabWidget*>(QStringLiteral("pc1"))->count(), 1);
        // The menu is taken over whole: the entry for 10 can still be chosen in this build.
        QCOMPARE(s.form->findChild<QComboBox*>(QStringLiteral("cbA001"))->count(), 7);
    }

    // The same value in GSKT52 opens the calculation page.
    void gskt52ShowsTheCalculationFor10() {
        TScene s(QStringLiteral("KT52"));
        // With 10 the summary names the first input of the calculation instead of the menu entry
        // "Calc".
        s.server.Param(QStringLiteral("A001"))->Value = 10;
        QVERIFY(s.Show(QStringLiteral("GSKT52")));
        QCOMPARE(s.Text("lbInfoA001"), QStringLiteral("[O]-Input (0-10V)")); // A141 = 2
        auto* tabs = s.form->findChild<QTabWidget*>(QStringLiteral("pc1"));
        // indexOf gives -1 for a page that is not there, and isTabVisible(-1) is false, so a
        // missing page fails here just like a hidden one.
        QVERIFY(tabs->isTabVisible(tabs->indexOf(s.form->findChild<QWidget*>(QStringLiteral("tsCalcfunction")))));
    }

    // Without the wizard channel: GSKT52_2 says its form text (which a
    // language file may translate), the others their fixed text.
    void notReadyBox_data() {
        QTest::addColumn<QString>("build");
        QTest::newRow("GSKT52_2") << "GSKT52_2";
        QTest::newRow("GSKT52") << "GSKT52";
        QTest::newRow("GS63") << "GS63";
    }
    void notReadyBox() {
        QFETCH(QString, build);
        // KT52 is a base class of GSKT52 alone. The other two builds run with a foreign inverter,
        // so the check below looks for the not-ready text among the boxes and does not demand that
        // it be the only one.
        TScene s(QStringLiteral("KT52"));
        s.server.RefusedItems << QStringLiteral("Sys.WizardInterface.WizardTerminal");
        QVERIFY(s.Show(build, false));
        QTRY_VERIFY(!s.form->isVisible());
        QVERIFY2(s.Boxes().contains(QStringLiteral("Quorvel Wizard Interface not ready")), qPrintable(s.Boxes().join('|')));
    }

    // The extracted language file: the build's form section and its own
    // form texts under [MLConsts] (GS63: seventeen).
    void extractedLanguageFileNamesTheBuildsForm_data() {
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("baseClass");
        QTest::addColumn<int>("formTexts");
        QTest::addColumn<QString>("lastText");
        // The count and the last text together pin the end of each build's list: 18 texts up to
        // mlA002info3, or 17 up to mlA002Binfo5.
        QTest::newRow("GSKT52_2") << "GSKT52_2" << "KT52-2" << 18 << "mlA002info3=RS485 MODBUS";
        QTest::newRow("GSKT52") << "GSKT52" << "KT52" << 18 << "mlA002info3=RS485 MODBUS";
        QTest::newRow("GS63") << "GS63" << "KT63" << 17 << "mlA002Binfo5=Expansion Board 2";
    }
    void extractedLanguageFileNamesTheBuildsForm() {
        QFETCH(QString, build);
        QFETCH(QString, baseClass);
        QFETCH(int, formTexts);
        TScene s(baseClass);
        // The extraction is given no window, only services, a path and the texts, so the form has
        // to be open for its section to be written.
        QVERIFY(s.Show(build));
        QTemporaryDir dir;
        const QString file = dir.filePath("Original.lng");
        QVERIFY(ExtractLanguageFile(s.own.services, file, WizFormTexts()));
        QFile in(file);
        QVERIFY(in.open(QIODevice::ReadOnly));
        // Lines end in CR LF. Splitting at LF alone would leave a CR on each line, and the
        // whole-line comparisons below would fail.
        const QStringList lines = QString::fromUtf8(in.readAll()).split(QStringLiteral("\r\n"));
        // Whole lines are compared, so "[frmGSKT52]" is not mistaken for a part of
        // "[frmGSKT52_2]".
        QVERIFY(lines.contains("[frm" + build + "]"));
        for (const char* other : {"[frmGSKT52_2]", "[frmGSKT52]", "[frmGS63]"})
            if (QLatin1String(other) != "[frm" + build + "]")
                QVERIFY(!lines.contains(QLatin1String(other)));
        const qsizetype consts = lines.indexOf(QStringLiteral("[MLConsts]"));
        QVERIFY(consts >= 0);
        // Everything after [MLConsts] is counted, which relies on it being the last section. Empty
        // strings go first, such as the one split() returns after a final line break.
        QStringList texts = lines.mid(consts + 1);
        texts.removeAll(QString());
        QCOMPARE(texts.size(), formTexts);
        QTEST(texts.last(), "lastText");
        QCOMPARE(texts.first(), QStringLiteral("mlCaption=Get Started Wizard"));
    }
};

QTEST_MAIN(tst_WizBuilds)
#include "tst_WizBuilds.moc"
