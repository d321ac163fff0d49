// The hidden keywords typed into the project tree, as the user types them,
// and what they switch: the stored check switches and debug modes, the
// expression monitor, the message-log dump; every use is logged by the
// keyword's entry name. Also the plain copies of definition files.

#include "comm/Phrase.h"
#include "common/DataFileCrc.h"
#include "common/DataFolders.h"
#include "comm/ui/frmTest.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/Settings.h"
#include "inverter/InverterCollection.h"
#include "inverter/InverterContext.h"
#include "operation/ui/frmEepromWrite.h"
#include "operation/ui/frmSelectInverter.h"
#include "drivemodel/ParamCollection.h"
#include "project/QVProject.h"
#include "shell/DevKeywords.h"
#include "shell/QvSession.h"
#include "shell/SessionConfig.h"
#include "common/Settings.h"
#include "shell/TestFn.h"
#include "shell/ui/ConfigCommand.h"
#include "shell/ui/DevTools.h"
#include "shell/ui/SelfTestSteps.h"
#include "shell/ui/ServiceWindows.h"
#include "shell/ui/frmExpressionMonitor.h"
#include "shell/ui/frmMain.h"
#include "shell/ui/frmTestFn.h"
#include "wizards/ui/frmAsisUSBInfo.h"

#include "support/QvTest.h"
#include "support/ui/MainScene.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

class tst_DevTools : public QObject {
    Q_OBJECT

    struct TScene : qvtest::TMainScene {
        bool Start(const QString& machineFile = {}) {
            // The machine file is read as the session starts.
            if (!machineFile.isEmpty())
                form.SetBeforeStart(
                    [machineFile](TQvSession& session) { session.Settings()->SetMachineFile(machineFile); });
            if (!Show())
                return false;
            // The service keywords' dialogs are modal: answered at once.
            form->DialogRunner() = [](QDialog*) { return int(QDialog::Rejected); };
            RecordStatusLine();
            Tree()->setFocus();
            return Tools() != nullptr;
        }
        QTreeView* Tree() const { return form->findChild<QTreeView*>(QStringLiteral("tvView")); }
        TDevTools* Tools() const { return TDevTools::Of(*form); }
        TSettings& Settings() const { return *form->Session().Settings(); }
        // Types the text into the tree; "+" holds Shift for the next key, "#"
        // types the next digit on the numeric keypad.
        void Type(const QString& keys) {
            Qt::KeyboardModifiers mods = Qt::NoModifier;
            for (QChar c : keys) {
                if (c == QLatin1Char('+')) {
                    mods = Qt::ShiftModifier;
                    continue;
                }
                if (c == QLatin1Char('#')) {
                    mods = Qt::KeypadModifier;
                    continue;
                }
                QTest::keyClick(Tree(), Qt::Key(c.toUpper().unicode()), mods);
                mods = Qt::NoModifier;
            }
        }
        int Uses(const char* entry) const {
            return int(status.filter(QStringLiteral("Developer keyword used: ") + QLatin1String(entry)).size());
        }
    };

private slots:
    void init() { qvtest::ResetMainWindowState(); }

    // A wrong key in the middle restarts the keyword; a doubled first
    // character still matches; Shift resets; keypad digits count.
    void matchingByKeys_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("uses");
        QTest::newRow("typed") << "boxquavern" << "LogInternalState" << 1;
        QTest::newRow("wrong key restarts") << "boxqxuavern" << "LogInternalState" << 0;
        QTest::newRow("wrong key, typed again") << "boxqxboxquavern" << "LogInternalState" << 1;
        QTest::newRow("first character doubled") << "bboxquavern" << "LogInternalState" << 1;
        QTest::newRow("shift resets") << "boxq+uavern" << "LogInternalState" << 0;
        QTest::newRow("main keyboard digit") << "kudwel7" << "EepromMode120" << 1;
        QTest::newRow("keypad digit") << "kudwel#7" << "EepromMode120" << 1;
        QTest::newRow("keypad digit with shift") << "kudwel+7" << "EepromMode120" << 0;
    }
    void matchingByKeys() {
        QFETCH(QString, keys);
        QFETCH(QString, entry);
        QFETCH(int, uses);
        TScene s;
        QVERIFY(s.Start());
        s.Type(keys);
        QCOMPARE(s.Uses(entry.toLatin1().constData()), uses);
    }

    // Keys that build a keyword are not also the tree's search for a node:
    // after the keyword the node the user had is still the current one
    // (its first key, a letter like any other, may search for a moment).
    // That letter alone still finds the node it begins.
    void keywordKeysDoNotSearchTheTree_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("current");
        QTest::addColumn<int>("uses");
        QTest::newRow("keyword") << "vormaquelbinto" << "Demo" << 1;
        QTest::newRow("keyword begun") << "vorma" << "Demo" << 0;
        QTest::newRow("first letter alone") << "v" << "Vexo Program" << 0;
    }
    void keywordKeysDoNotSearchTheTree() {
        QFETCH(QString, keys);
        QFETCH(QString, current);
        QFETCH(int, uses);
        TScene s;
        s.Form().Session().Config().SetIdfFolder(QStringLiteral(QV_SOURCE_DATA_DIR "/"));
        QVERIFY(s.Start());
        QVERIFY(s.form->OpenProject(QStringLiteral(QV_SOURCE_DATA_DIR "/demo/Demo.qvp")));
        QTreeView* tree = s.Tree();
        QTRY_VERIFY(s.form->NodeOf(s.form->Session().Project()).isValid());
        tree->expandAll();
        const QModelIndex project = s.form->NodeOf(s.form->Session().Project());
        tree->setCurrentIndex(project);
        tree->setFocus();
        s.Type(keys);
        QCOMPARE(tree->currentIndex().data().toString(), current);
        QCOMPARE(s.Uses("IgnoreLngCheck"), uses);
        if (uses)
            s.Type(keys); // the check back on
    }

    // Every keyword, typed into the tree, runs its own entry once (the
    // tools that need an active inverter do nothing without one).
    void everyKeywordRunsItsEntry_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("entry");
        const std::pair<const char*, const char*> rows[] = {
            {"quilbarn", "ProtocolTestWindow"},
            {"kalvinorthex", "KpxDebugMode"},
            {"marzoplek", "HintValuesDebug"},
            {"bluwantergoshkilvard", "ExpressionMonitor"},
            {"tapweldum", "IgnoreIdfCheck"},
            {"vormaquelbinto", "IgnoreLngCheck"},
            {"hazmurgelvonis", "DecodeAllIdfs"},
            {"wirkadus", "ClassicOperatorPanel"},
            {"glomviter", "LanguageToggle"},
            {"boxquavern", "LogInternalState"},
            {"kudwel7", "EepromMode120"},
            {"tingavorke", "EepromMode150"},
            {"sperwin4", "UsbInformation"},
            {"tolvmik84", "PhraseDigest"},
            {"crowpinskeldutra", "ValidationButtons"},
            {"moltravinguskeborpha", "LogScriptDependencies"},
            {"blanderwoquimfestorvake", "CriticalExpressions"},
        };
        for (const auto& [keys, entry] : rows)
            QTest::newRow(entry) << QString::fromLatin1(keys) << QString::fromLatin1(entry);
    }
    void everyKeywordRunsItsEntry() {
        QFETCH(QString, keys);
        QFETCH(QString, entry);
        TScene s;
        QVERIFY(s.Start());
        s.prompt.Always(qvtest::EAsk::InputText, qvtest::TAnswer(IDCANCEL));
        s.Type(keys);
        QCOMPARE(s.Uses(entry.toLatin1().constData()), 1);
        int all = 0;
        for (const RDevKeywordRow& row : kDevKeywordTable)
            all += s.Uses(row.Name);
        QCOMPARE(all, 1);
    }

    // MARZOPLEK twice switches the hint mode on and off and leaves 227 false.
    void hintModeTwice() {
        TScene s;
        QVERIFY(s.Start());
        s.Settings().SetOption(TOptionKey::HintValuesDebug, false);
        s.Type(QStringLiteral("marzoplek"));
        QCOMPARE(s.Settings().Option(TOptionKey::HintValuesDebug).toBool(), true);
        s.Type(QStringLiteral("marzoplek"));
        QCOMPARE(s.Settings().Option(TOptionKey::HintValuesDebug).toBool(), false);
        QCOMPARE(s.boxes.filter(QStringLiteral("HintValues debug mode toggled")).size(), 2);
        QCOMPARE(s.Uses("HintValuesDebug"), 2);
    }

    // TAPWELDUM stores its own text in 229, so that the next start skips the
    // check lines; typed again it stores "-". A configured word replaces it.
    void idfCheckSwitch_data() {
        QTest::addColumn<QByteArray>("machine");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("word");
        QTest::newRow("built-in word") << QByteArray() << "tapweldum" << "TAPWELDUM";
        QTest::newRow("configured word") << QByteArray("[Keywords]\r\nIgnoreIdfCheck=nocheck4\r\n") << "nocheck4"
                                         << "NOCHECK4";
    }
    void idfCheckSwitch() {
        QFETCH(QByteArray, machine);
        QFETCH(QString, keys);
        QFETCH(QString, word);
        QTemporaryDir dir;
        TScene s;
        QVERIFY(s.Start(machine.isEmpty() ? QString() : qvtest::WriteFile(dir, QStringLiteral("quorvel.ini"), machine)));
        s.form->Session().Config().SetIgnoreIdfCheck(false); // whatever an earlier run stored
        s.Type(keys);
        // In force at once: the definition loader takes failing files.
        QVERIFY(s.form->Session().Config().IgnoreIdfCheck());
        QVERIFY(s.form->Session().InverterContext().IgnoreIdfCrc());
        QCOMPARE(s.Settings().Option(TOptionKey::IdfCheckSwitch).toString(), word);
        QCOMPARE(s.boxes.last(), QStringLiteral("Validation ignore mode ON"));
        s.Type(keys);
        QVERIFY(!s.form->Session().Config().IgnoreIdfCheck());
        QVERIFY(!s.form->Session().InverterContext().IgnoreIdfCrc());
        QCOMPARE(s.Settings().Option(TOptionKey::IdfCheckSwitch).toString(), QStringLiteral("-"));
        QCOMPARE(s.boxes.last(), QStringLiteral("Validation ignore mode OFF"));
    }

    // An empty entry switches the keyword off.
    void emptyEntryDisables() {
        QTemporaryDir dir;
        TScene s;
        QVERIFY(s.Start(qvtest::WriteFile(dir, QStringLiteral("quorvel.ini"), "[Keywords]\r\nHintValuesDebug=\r\n")));
        const bool before = s.Settings().Flag(TOptionKey::HintValuesDebug);
        s.Type(QStringLiteral("marzoplek"));
        QCOMPARE(s.Settings().Flag(TOptionKey::HintValuesDebug), before);
        QCOMPARE(s.Uses("HintValuesDebug"), 0);
    }

    // A check switch holding the configured word is in force at the next
    // start and said so in the log; one whose keyword is switched off is not.
    void checkBypassAtStart_data() {
        QTest::addColumn<QByteArray>("machine");
        QTest::addColumn<bool>("inForce");
        QTest::newRow("built-in word") << QByteArray() << true;
        QTest::newRow("keyword switched off") << QByteArray("[Keywords]\r\nIgnoreIdfCheck=\r\n") << false;
    }
    void checkBypassAtStart() {
        QFETCH(QByteArray, machine);
        QFETCH(bool, inForce);
        QTemporaryDir dir;
        QSettings config(QStringLiteral("Veltrona"), QStringLiteral("Quorvel"));
        config.setValue(QStringLiteral("Settings/SettID229"), QStringLiteral("TAPWELDUM"));
        config.sync();
        TScene s;
        const QString machineFile = machine.isEmpty() ? QString() : qvtest::WriteFile(dir, QStringLiteral("quorvel.ini"), machine);
        // The machine file is read, and the status line recorded, as the session starts.
        s.form.SetBeforeStart([&s, machineFile](TQvSession& session) {
            if (!machineFile.isEmpty())
                session.Settings()->SetMachineFile(machineFile);
            s.RecordStatusLine();
        });
        QVERIFY(s.Show());
        QCOMPARE(s.form->Session().Config().IgnoreIdfCheck(), inForce);
        QCOMPARE(s.form->Session().InverterContext().IgnoreIdfCrc(), inForce); // the loader follows the switch
        QCOMPARE(s.Said(QStringLiteral("Definition-file check lines are not checked")), inForce);
        config.setValue(QStringLiteral("Settings/SettID229"), QStringLiteral("-"));
    }

    // The expression-monitor keyword opens and closes the monitor and keeps
    // the choice in 244.
    void expressionMonitorKeyword() {
        TScene s;
        QVERIFY(s.Start());
        s.Settings().SetOption(TOptionKey::InterpreterTrace, false);
        s.Type(QStringLiteral("bluwantergoshkilvard"));
        QVERIFY(s.Tools()->ExpressionMonitor()->isVisible());
        QCOMPARE(s.Settings().Option(TOptionKey::InterpreterTrace).toBool(), true);
        QVERIFY(s.form->Session().ScriptMonitor().TraceEnabled());
        QCOMPARE(s.boxes.last(), QStringLiteral("Popup of Expression Monitor on startup enabled"));
        s.Type(QStringLiteral("bluwantergoshkilvard"));
        QVERIFY(!s.Tools()->ExpressionMonitor()->isVisible());
        QCOMPARE(s.Settings().Option(TOptionKey::InterpreterTrace).toBool(), false);
        QCOMPARE(s.boxes.last(), QStringLiteral("Expression Monitor disabled"));
        QVERIFY(!s.form->Session().ScriptMonitor().TraceEnabled());
    }

    // The settings dialog offers its developer tools while the validation
    // keyword has switched them on, in developer mode or not.
    void validationKeywordShowsTools_data() {
        QTest::addColumn<bool>("developerMode");
        QTest::addColumn<int>("typed");
        QTest::addColumn<bool>("offered");
        QTest::newRow("developer mode alone") << true << 0 << false;
        QTest::newRow("switched on") << false << 1 << true;
        QTest::newRow("switched on and off") << true << 2 << false;
    }
    void validationKeywordShowsTools() {
        QFETCH(bool, developerMode);
        QFETCH(int, typed);
        QFETCH(bool, offered);
        TScene s;
        QVERIFY(s.Start());
        s.form->Session().Services().DeveloperMode = developerMode;
        for (int i = 0; i < typed; ++i)
            s.Type(QStringLiteral("crowpinskeldutra"));
        QCOMPARE(s.Tools()->ValidationEnabled, offered);
        int shown = -1;
        s.form->DialogRunner() = [&](QDialog* dialog) {
            dialog->show();
            auto* button = dialog->findChild<QPushButton*>(QStringLiteral("btLNGValidation"));
            shown = button && !button->isHidden() && button->isEnabled() ? 1 : 0;
            dialog->reject();
            return int(QDialog::Rejected);
        };
        QVERIFY(TConfigCommand::Of(*s.form));
        TConfigCommand::Of(*s.form)->mnuSettingsClick();
        QCOMPARE(shown, offered ? 1 : 0);
    }

    // With setting 244 on, the expression monitor opens with the main
    // window's first show; off, it stays closed and is not made.
    void expressionMonitorAtStart_data() {
        QTest::addColumn<bool>("on");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }
    void expressionMonitorAtStart() {
        QFETCH(bool, on);
        QSettings config(QStringLiteral("Veltrona"), QStringLiteral("Quorvel"));
        config.setValue(QStringLiteral("Settings/SettID244"), on ? 1 : 0);
        config.sync();
        const auto restore = qScopeGuard([&] { config.remove(QStringLiteral("Settings/SettID244")); });
        TScene s;
        QVERIFY(s.Show());
        QVERIFY(s.Tools());
        QCOMPARE(s.form->Session().ScriptMonitor().TraceEnabled(), on);
        // Left off, the window is made only when first asked for.
        QCOMPARE(s.form->findChild<TfrmExpressionMonitor*>() != nullptr, on);
        QCOMPARE(s.Tools()->ExpressionMonitor()->isVisible(), on);
        QVERIFY(s.form->findChild<TfrmExpressionMonitor*>());
    }

    // Without a project the internal state says so in the message log.
    void internalStateWithoutProject() {
        TScene s;
        QVERIFY(s.Start());
        auto* memo = s.form->findChild<QPlainTextEdit*>(QStringLiteral("memLog"));
        const int before = memo->blockCount();
        s.Type(QStringLiteral("boxquavern"));
        const QStringList lines = memo->toPlainText().split(QLatin1Char('\n')).mid(before);
        QVERIFY(lines.contains(QStringLiteral("QVProject:nil;")));
    }

    // The self-test runs offscreen into its window and finds no fault.
    void selfTest() {
        TScene s;
        QVERIFY(s.Start());
        s.Tools()->btTrgClick();
        QVERIFY(s.Tools()->TestWindow());
        const QStringList lines = s.Tools()->TestWindow()->Memo()->toPlainText().split(QLatin1Char('\n'));
        QCOMPARE(lines.first(), QStringLiteral("Watch out for the keyword \"ERROR\""));
        QCOMPARE(lines.last(), QStringLiteral("done"));
        for (const QString& line : lines.mid(1))
            QVERIFY2(!line.contains(QLatin1String("ERROR")), qPrintable(line));
    }

    // The self-test's per-model steps over the demo drives' definitions: the
    // inverters are added, converted and copied through the program's own
    // windows, answered by the self-test, and every check passes; a
    // definition whose values or scripts differ from what the steps expect,
    // or one missing, gives "ERROR" lines that name the fault.
    void selfTestPerModelSteps_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("find");
        QTest::addColumn<QString>("replace");
        QTest::addColumn<bool>("withSecondFamily");
        QTest::addColumn<QStringList>("errors");
        const QString first = QLatin1String(TSelfTestSteps::FamilyA);
        const QString opMode = QLatin1String(TSelfTestSteps::FamilyOpMode);
        const QString phases = QLatin1String(TSelfTestSteps::FamilyPhases);
        QTest::newRow("demo definitions") << first << QString() << QString() << true << QStringList();
        QTest::newRow("current default changed")
            << first << QStringLiteral("rangehigh=1000\r\ndefaultvalue=500")
            << QStringLiteral("rangehigh=1000\r\ndefaultvalue=600") << true
            << QStringList{QStringLiteral("ERROR: Fail Param b012 unexpected value: 6.00; expected: 5.00")};
        QTest::newRow("limit script changed")
            << first << QStringLiteral("A004.lo := thisparam.us;") << QStringLiteral("A004.lo := thisparam.us + 1;")
            << true << QStringList{QStringLiteral("ERROR: Fail Param A004 unexpected value: 41; expected: 40")};
        QTest::newRow("second family missing")
            << first << QString() << QString() << false
            << QStringList{QStringLiteral("ERROR: Definition file not listed: \"Veltrona MV52_Demo.idf\""),
                           QStringLiteral("ERROR: Inverter not added: \"Veltrona MV52_Demo.idf\"")};
        // Leaving the heavy-duty mode no longer gives the default back.
        QTest::newRow("default kept after the operating mode")
            << opMode << QStringLiteral("    b083.def := 50;\r\n") << QString() << true
            << QStringList{QStringLiteral("ERROR: Fail Param b083 unexpected value: 2.0; expected: 5.0")};
        // The write script takes the single-phase mains for every model.
        QTest::newRow("three-phase written against single-phase mains")
            << phases << QStringLiteral("thisparam.us * 100 / b052.us") << QStringLiteral("thisparam.us * 100 / 230")
            << true << QStringList{QStringLiteral("ERROR: Fail Param b053 EE value unexpected: 157; Expected: 90")};
        // Three-phase models that leave the mains at its single-phase limits.
        QTest::newRow("three-phase limits not set")
            << phases << QStringLiteral("    b052.lo := 380;\r\n    b052.hi := 480;\r\n") << QString() << true
            << QStringList{QStringLiteral("ERROR: Fail Param b052 unexpected value: 200; expected: 380"),
                           QStringLiteral("ERROR: Fail Param b052 unexpected value: 240; expected: 480")};
    }
    void selfTestPerModelSteps() {
        QFETCH(QString, file);
        QFETCH(QString, find);
        QFETCH(QString, replace);
        QFETCH(bool, withSecondFamily);
        QFETCH(QStringList, errors);
        QTemporaryDir data;
        // The demo drives' definitions and the tests' own of the operating
        // mode and phase families, one of them changed as the row says.
        const std::pair<const char*, QString> sources[] = {
            {TSelfTestSteps::FamilyA, QStringLiteral(QV_SOURCE_DATA_DIR "/")},
            {TSelfTestSteps::FamilyB, QStringLiteral(QV_SOURCE_DATA_DIR "/")},
            {TSelfTestSteps::FamilyOpMode, qvtest::Fixture(QStringLiteral("idf/"))},
            {TSelfTestSteps::FamilyPhases, qvtest::Fixture(QStringLiteral("idf/"))},
        };
        for (const auto& [name, folder] : sources) {
            if (!withSecondFamily && QLatin1String(name) == QLatin1String(TSelfTestSteps::FamilyB))
                continue;
            QByteArray bytes = qvtest::ReadBytes(folder + QLatin1String(name));
            QVERIFY2(!bytes.isEmpty(), name);
            if (file == QLatin1String(name) && !find.isEmpty()) {
                QVERIFY2(bytes.contains(find.toUtf8()), qPrintable(find));
                bytes.replace(find.toUtf8(), replace.toUtf8());
            }
            QVERIFY(StampIdfCrc(qvtest::WriteFile(data, QLatin1String(name), bytes), false));
        }
        TScene s;
        QVERIFY(s.Start());
        s.form->Session().Config().SetSharedDataFolder(data.path());
        // An add-inverter window made at start lists the folders of then.
        if (auto* dialog = s.form->findChild<TfrmSelectInverter*>())
            dialog->Detection().DefinitionFolders = DefinitionFolders(s.form->Session().Config().DataFolders());
        const int boxes = int(s.boxes.size());
        s.Tools()->RunSelfTest(true);
        QVERIFY(!s.form->Session().TestFn().Running);
        const QStringList lines = s.Tools()->TestWindow()->Memo()->toPlainText().split(QLatin1Char('\n'));
        const QString all = lines.join(QLatin1Char('\n'));
        QCOMPARE(lines.last(), QStringLiteral("done"));
        // The dialogs were answered by the self-test, none by the user.
        QCOMPARE(int(s.boxes.size()), boxes);
        QVERIFY2(lines.filter(QStringLiteral("----------Adding Inverter \"Veltrona KT52_Demo.idf\"----------")).size() == 2,
                 qPrintable(all));
        QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^Inverter added "))).size(), withSecondFamily ? 6 : 4);
        const QStringList found = lines.mid(1).filter(QStringLiteral("ERROR"));
        if (errors.isEmpty()) {
            QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
            for (const char* step : {"Starting interpreter test", "Rating KT52-004", "Rating KT52-007",
                                     "Rating KT52-015", "Cx41 write expression check", "trg1", "trg7",
                                     "Copy Paste test...", "OK, removed Inverter two",
                                     "Test whether Def val of b083 returns after leaving the operating mode...",
                                     "BEX9 Single phase write test...", "BEX9 Three phase write test..."})
                QVERIFY2(lines.contains(QLatin1String(step)), step);
            QVERIFY2(lines.contains(QStringLiteral("Ok Param b012 EE value: 350")), qPrintable(all));
            QVERIFY2(lines.contains(QStringLiteral("Ok Param A062 value: 45.00;")), qPrintable(all));
            QVERIFY2(lines.contains(QStringLiteral("Ok Param D001 value: 100.00;")), qPrintable(all));
            QCOMPARE(lines.filter(QStringLiteral("->Converted to inverter:")).size(), 1);
            QCOMPARE(lines.filter(QStringLiteral("---->Direct conversion to \"Veltrona MV52_Demo.idf\"----------")).size(),
                     2);
            QCOMPARE(lines.filter(QStringLiteral("Paste and check...")).size(), 2);
            QCOMPARE(lines.filter(QStringLiteral("Ok Param A001 value: 3-Serial link;")).size(), 2);
            QVERIFY2(lines.contains(QStringLiteral("Ok Param b031 value: 1-Lock all but F001;")), qPrintable(all));
            // The carrier's default moved in the heavy-duty mode and came back.
            QCOMPARE(lines.filter(QStringLiteral("Ok Param b083 value: 5.0;")).size(), 2);
            QVERIFY2(lines.contains(QStringLiteral("Ok Param b083 value: 2.0;")), qPrintable(all));
            // Each phase model sends the motor voltage in per cent of its mains.
            QVERIFY2(lines.contains(QStringLiteral("Ok Param b053 EE value: 96")), qPrintable(all));
            QVERIFY2(lines.contains(QStringLiteral("Ok Param b053 EE value: 90")), qPrintable(all));
            QVERIFY2(lines.contains(QStringLiteral("Ok Param b053 value: 200;")), qPrintable(all));
            // The refused conversion left the project with its two inverters.
            QCOMPARE(s.form->Session().Inverters()->UserInverters().size(), 2);
        }
        for (const QString& error : errors)
            QVERIFY2(lines.contains(error), qPrintable(all));
    }

    // A new empty project opens "Add Inverter" after its countdown, unless
    // the self-test runs: it adds its inverters itself.
    void emptyProjectCountdown_data() {
        QTest::addColumn<bool>("running");
        QTest::newRow("user") << false;
        QTest::newRow("self-test") << true;
    }
    void emptyProjectCountdown() {
        QFETCH(bool, running);
        TScene s;
        QVERIFY(s.Start());
        s.form->Session().TestFn().Running = running;
        const auto restore = qScopeGuard([&s] { s.form->Session().TestFn().Running = false; });
        // The second new project replaces one the user had.
        QSignalSpy opened(&s.form->Session().Projects(), &TProjectWorkflow::projectOpened);
        for (int i = 1; i <= 2; ++i) {
            s.form->acNewProjectExecute();
            QVERIFY(opened.count() >= i || opened.wait(10000));
            s.form->SyncProjectTree(0);
        }
        QVERIFY(s.form->Session().Project());
        QCOMPARE(s.form->Session().Project()->EmptyCountdownMs > 0, !running);
        QCOMPARE(s.form->Session().Project()->EmptyCountdownMs == -1, running);
    }

    // QUILBARN opens the protocol test window, which stays on top.
    void protocolTestKeyword() {
        TScene s;
        QVERIFY(s.Start());
        s.Type(QStringLiteral("quilbarn"));
        TfrmTest* window = s.form->findChild<TfrmTest*>(QStringLiteral("frmTest"));
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QVERIFY(window->windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(s.Uses("ProtocolTestWindow"), 1);
    }

    // The service keywords open the EEPROM options with the options of the
    // modes set so far, the keyword's own preselected, show the menu entry
    // and mark the caption.
    void eepromKeywords() {
        QTemporaryDir dir;
        TScene s;
        QVERIFY(s.Start(qvtest::WriteFile(dir, QStringLiteral("quorvel.ini"),
                                          "[settings]\r\nEepromOptionUnlock=4660\r\n")));
        QStringList shown;
        QStringList offered;
        QString selected;
        s.form->DialogRunner() = [&](QDialog* dialog) {
            shown << dialog->objectName();
            dialog->show();
            if (auto* options = dialog->findChild<QComboBox*>(QStringLiteral("cbEewrOption"))) {
                offered.clear();
                for (int i = 0; i < options->count(); ++i)
                    offered << options->itemText(i);
                selected = options->currentText();
            }
            dialog->hide();
            return int(QDialog::Rejected);
        };
        TServiceWindows* service = TServiceWindows::Of(*s.form);
        QVERIFY(service);
        QVERIFY(!service->EepromAction()->isVisible());
        s.Type(QStringLiteral("kudwel7"));
        QCOMPARE(shown, QStringList{QStringLiteral("frmEepromWrite")});
        QVERIFY(service->EepromAction()->isVisible());
        QCOMPARE(offered, QStringList{GetMLText(mlEEPR120)});
        QVERIFY(s.form->windowTitle().endsWith(QLatin1String(" [MV52_b012_120%]")));
        s.Type(QStringLiteral("tingavorke"));
        QCOMPARE(shown.size(), 2);
        QCOMPARE(offered, (QStringList{GetMLText(mlEEPR120), GetMLText(mlEEPR150)}));
        QCOMPARE(selected, GetMLText(mlEEPR150));
        QVERIFY(s.form->windowTitle().endsWith(QLatin1String(" [MV52_b012_120%_150%]")));
    }

    // SPERWIN4 shows the USB read-out, non-modal.
    void usbInfoKeyword() {
        TScene s;
        QVERIFY(s.Start());
        s.form->DialogRunner() = [](QDialog*) {
            QTest::qFail("nothing modal", __FILE__, __LINE__);
            return int(QDialog::Rejected);
        };
        s.Type(QStringLiteral("sperwin4"));
        TServiceWindows* service = TServiceWindows::Of(*s.form);
        QVERIFY(service->UsbInfo());
        QVERIFY(service->UsbInfo()->isVisible());
        QCOMPARE(s.Uses("UsbInformation"), 1);
    }

    // TOLVMIK84 asks for a text and shows its digest in the message log (and
    // nothing when cancelled); the session log never gets it.
    void phraseDigest_data() {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("typed") << false;
        QTest::newRow("cancelled") << true;
    }
    void phraseDigest() {
        QFETCH(bool, cancel);
        TScene s;
        QVERIFY(s.Start());
        QStringList logged;
        QObject listener;
        connect(&s.services, &TMainServices::logLine, &listener, [&logged](const QString& line) { logged << line; });
        const QString prompt = GetMLText(mlEnterString);
        s.prompt.Expect(qvtest::EAsk::InputText, prompt,
                        cancel ? qvtest::TAnswer(IDCANCEL) : qvtest::TAnswer("Secret_1"));
        auto* memo = s.form->findChild<QPlainTextEdit*>(QStringLiteral("memLog"));
        const int before = memo->blockCount();
        s.Type(QStringLiteral("tolvmik84"));
        QVERIFY(s.prompt.Verify());
        QCOMPARE(s.prompt.Asked.last().Caption, prompt);
        const QStringList lines = memo->toPlainText().split(QLatin1Char('\n')).mid(before);
        const QString digestLine = QStringLiteral("String: ") + HashPhrase(QStringLiteral("Secret_1"));
        QCOMPARE(lines.contains(digestLine), !cancel);
        QVERIFY(lines.filter(QStringLiteral("String: ")).size() <= 1);
        QVERIFY(logged.filter(HashPhrase(QStringLiteral("Secret_1"))).isEmpty());
    }

    // The project loading opens every project of the developer test folder
    // and compares it with its file: the demo project, saved by the program,
    // loads as it was saved.
    void selfTestLoadsProjects() {
        QTemporaryDir dir;
        const QString saved = dir.filePath(QStringLiteral("Saved.qvp"));
        TScene s;
        s.Form().Session().Config().SetIdfFolder(QStringLiteral(QV_SOURCE_DATA_DIR "/"));
        QVERIFY(s.Start());
        QVERIFY(s.form->OpenProject(QStringLiteral(QV_SOURCE_DATA_DIR "/demo/Demo.qvp")));
        QVERIFY(s.form->Session().Project()->SaveToFile(saved, false));
        s.Settings().SetOption(TOptionKey::DeveloperTestFolder, dir.path());
        s.Tools()->btTrgClick();
        s.Settings().SetOption(TOptionKey::DeveloperTestFolder, QString());
        const QStringList lines = s.Tools()->TestWindow()->Memo()->toPlainText().split(QLatin1Char('\n'));
        const QString tail = lines.mid(lines.size() - 30).join(QLatin1Char('\n'));
        QCOMPARE(lines.last(), QStringLiteral("done"));
        QVERIFY(lines.contains(QStringLiteral("---Testing loading of qvp files---")));
        QVERIFY(lines.contains(QStringLiteral("Comparing QV states to saved project: \"%1\"...").arg(saved)));
        QCOMPARE(lines.filter(QStringLiteral("  Evaluating Inverter #")).size(), 2);
        const QStringList ok = lines.filter(QStringLiteral("  OkCount: "));
        QCOMPARE(ok.size(), 1);
        QVERIFY2(ok.first().mid(11).toInt() > 0, qPrintable(tail));
        QVERIFY2(lines.filter(QStringLiteral("val not")).isEmpty(), qPrintable(tail));
        for (const QString& line : lines.mid(1))
            QVERIFY2(!line.contains(QLatin1String("ERROR")), qPrintable(line));
    }

    // The internal-data dump traces the lookup counters as they stand, the
    // procedure list and the inverters and drivers.
    void logInternalData() {
        TScene s;
        QVERIFY(s.Start());
        TMainServices& services = s.services;
        const bool developer = services.DeveloperMode;
        const bool allowed = services.LoggingAllowed;
        QStringList lines;
        services.DeveloperMode = true;
        services.LoggingAllowed = true;
        // Each of the four counters on its own line.
        const TParamLookupStats counted = ParamLookupStats();
        ParamLookupStats() = {11, 22, 33, 44};
        {
            QObject listener;
            connect(&services, &TMainServices::traceLine, &listener, [&lines](const QString& line) { lines << line; });
            s.Tools()->btLogInternalDataClick();
        }
        ParamLookupStats() = counted;
        services.DeveloperMode = developer;
        services.LoggingAllowed = allowed;
        QCOMPARE(lines.mid(0, 5), (QStringList{"_d_ -------Internal data--------",
                                              "_d_ CallCount_FindParamByIdentBasic: 11",
                                              "_d_ LoopCount_FindParamByIdentBasic: 22",
                                              "_d_ CallCount_FindParamByIdentEx: 33",
                                              "_d_ LoopCount_FindParamByIdentEx: 44"}));
        QVERIFY(lines.contains(QStringLiteral("_d_ S List start...")));
        QVERIFY(lines.indexOf(QStringLiteral("_d_ ...list done.")) < lines.indexOf(QStringLiteral("_d_ List of Inverters...")));
        QCOMPARE(lines.last(), QStringLiteral("_d_ ...done list of Drivers"));
    }

    // The plain copies go to the target folder as "DEC" + name: non-empty
    // lines, trimmed; other files are left alone.
    void decodeAllIdfs() {
        QTemporaryDir source, target;
        qvtest::WriteFile(source, QStringLiteral("a.IDF"), "[General]\r\n\r\n  Name=x  \r\n");
        qvtest::WriteFile(source, QStringLiteral("b.txt"), "no\r\n");
        QCOMPARE(TDevTools::DecodeAllIdfs(source.path(), target.path() + QStringLiteral("/sub/")), 1);
        QFile copy(target.filePath(QStringLiteral("sub/DECa.IDF")));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), QByteArray("[General]\r\nName=x\r\n"));
        QCOMPARE(QDir(target.filePath(QStringLiteral("sub"))).entryList(QDir::Files).size(), 1);
        QCOMPARE(QDir(source.path()).entryList(QDir::Files).size(), 2);
    }
};

QTEST_MAIN(tst_DevTools)
#include "tst_DevTools.moc"
