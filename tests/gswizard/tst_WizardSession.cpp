// The wizard's command session against the in-process stand-in of the data
// server: the calls of each operation in their order, a parameter the
// inverter lacks, the menu enumeration, the exit signal, what a failed
// write or read stops, and the start that cannot connect or is refused.

#include "support/FakeWizardServer.h"
#include "support/OwnServices.h"
#include "support/ScriptedPrompt.h"

#include "gswizard/OPCEngine.h"
#include "gswizard/WizardSession.h"

#include <QSignalSpy>
#include <QTest>

using qvtest::EAsk;
using qvtest::TFakeWizardServer;
using qvtest::TScriptedPrompt;

namespace {

// A started session over the stand-in, whose inverter has A001 (a menu),
// F002 (scaled by 100, with a range) and no B999.
struct TScene {
    // Member order matters: the prompt and the session are built on own.services, so own comes
    // first. Destruction runs in reverse, so the session goes while the server, the prompt and the
    // services still exist.
    qvtest::TOwnServices own;
    TFakeWizardServer server;
    TScriptedPrompt prompt{own.services};
    TWizardSession session{own.services};

    TScene() {
        // Message boxes are answered with OK and recorded, so a box does not end a test by itself.
        // A test that expects none has to check that Boxes() is empty.
        prompt.Always(EAsk::MessageBox, IDOK);
        server.Params << TFakeWizardServer::TParam{QStringLiteral("A001"), 2, 1, 0, 3, false,
                                                  {{QStringLiteral("Keypad"), 0},
                                                   {QStringLiteral("Terminal"), 1},
                                                   {QStringLiteral("Modbus"), 2}}};
        // The stored value is the raw one: 1000 with a magnifier of 100 reads as 10.0 when scaled.
        // The true flag comes back as RangeLowWithZero.
        server.Params << TFakeWizardServer::TParam{QStringLiteral("F002"), 1000, 100, 1, 360000, true, {}};
    }
    // Connects and then sends Init, giving false if either step fails, so callers wrap it in
    // QVERIFY. The calls made here stay in the server's log, which is why tests that compare calls
    // clear it first.
    bool Start() {
        if (session.Start(server.Link()) != TWizardSession::EStart::Ready)
            return false;
        return session.TerminalCommand(QStringLiteral("Init"));
    }
    QStringList Boxes() const { return prompt.Texts(EAsk::MessageBox); }
};

} // namespace

// Each test function builds its own TScene, so no state passes from one test or data row to the
// next. Qt Test runs a function once per row of the _data function that shares its name. Q_OBJECT
// in a .cpp file is what makes the .moc include at the end necessary.
class tst_WizardSession : public QObject {
    Q_OBJECT

private slots:
    void startAddsTheTenItemsToMyGroup() {
        TScene s;
        // Calls the session directly instead of TScene::Start(), so that connecting is tested
        // without the Init command.
        QCOMPARE(s.session.Start(s.server.Link()), TWizardSession::EStart::Ready);
        QCOMPARE(s.server.GroupName, QStringLiteral("MyGroup"));
        QCOMPARE(s.server.GroupRate, 0u);
        // The count is written out although the loop below runs to wiCount: an item more or less
        // in the group then fails here instead of passing along with the enumeration.
        QCOMPARE(s.server.Added.size(), 10);
        QCOMPARE(s.server.Added.first(), QStringLiteral("Sys.WizardInterface.WizardTerminal"));
        QCOMPARE(s.server.Added.last(), QStringLiteral("Sys.WizardInterface.WizardExit"));
        // Client handles are the tags' indexes.
        for (int i = 0; i < TWizardSession::wiCount; ++i)
            QCOMPARE(s.session.Tag(TWizardSession::EItem(i))->ClientHandle, quint32(i));
        QVERIFY(s.Boxes().isEmpty());
    }

    // The exact writes and reads of each operation of a show.
    void callSequence_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QStringList>("calls");
        // In the recorded calls ":=" marks a write and "?" a read. A command first clears the
        // result text and number, so a reply that sets nothing reads back as empty and 0 and not
        // as the result of the command before.
        const QStringList command{"ResultStr:=", "ResultNum0:=0"};
        // Gives the five calls of one command. For "ShowPreview" they are ResultStr:=,
        // ResultNum0:=0, Terminal:=ShowPreview, ResultStr? and ResultNum0?.
        auto cmd = [&](const QString& text) {
            return command + QStringList{"Terminal:=" + text, "ResultStr?", "ResultNum0?"};
        };
        QTest::newRow("terminal command") << "terminal" << cmd("GetActiveInverterBaseClass");
        // The number replied to AddTag is the tag id, 1 here, and it is written to TagID before
        // each of the two queries. GetTagRangeProps replies with more than one number, so
        // ResultNum1 to ResultNum3 are read after the usual ResultNum0.
        QTest::newRow("add a parameter")
            << "add" << cmd("AddTag=F002") + QStringList{"TagID:=1"} + cmd("GetTagMagnifier") +
                            QStringList{"TagID:=1"} + cmd("GetTagRangeProps") +
                            QStringList{"ResultNum1?", "ResultNum2?", "ResultNum3?"};
        QTest::newRow("read a value") << "get" << QStringList{"TagID:=1"} + cmd("GetTagValue");
        // SetTagVal carries no operands in its text: the tag and the value must already be in
        // TagID and TagVal when Terminal is written. The scaled 15 goes out as 15 * 100 = 1500.
        QTest::newRow("write a value")
            << "set" << QStringList{"TagID:=1", "TagVal:=1500"} + cmd("SetTagVal");
        QTest::newRow("preview") << "preview" << cmd("ShowPreview");
    }
    void callSequence() {
        QFETCH(QString, operation);
        QFETCH(QStringList, calls);
        TScene s;
        QVERIFY(s.Start());
        s.session.SetInverterAccepted(true);
        // For "add" the AddParam call is itself under test and must land in the log, so it waits
        // until the log is cleared. The other operations need the record beforehand.
        RWizParam* p = operation == QLatin1String("add") ? nullptr : s.session.AddParam(QStringLiteral("F002"));
        s.server.Calls.clear();
        if (operation == QLatin1String("terminal")) {
            QString text;
            // Starts at a value the reply does not have, so the 0 checked below proves that the
            // call wrote it.
            qint32 number = -1;
            QVERIFY(s.session.TerminalCommand(QStringLiteral("GetActiveInverterBaseClass"), text, number));
            QCOMPARE(text, QStringLiteral("KT52"));
            QCOMPARE(number, 0);
        } else if (operation == QLatin1String("add")) {
            p = s.session.AddParam(QStringLiteral("F002"));
            QCOMPARE(p->TagId, 1);
            QCOMPARE(p->Magnifier, 100);
            QCOMPARE(p->RangeLow, 1);
            QCOMPARE(p->RangeHigh, 360000);
            QVERIFY(p->RangeLowWithZero);
        } else if (operation == QLatin1String("get")) {
            // GetParamValue gives the raw 1000; the magnifier is applied in GetParamScaled.
            QCOMPARE(s.session.GetParamValue(*p), 1000);
        } else if (operation == QLatin1String("set")) {
            QSignalSpy changed(&s.session, &TWizardSession::ParameterChanged);
            s.session.SetParamScaled(*p, 15);
            QCOMPARE(changed.size(), 1);
            QCOMPARE(s.server.Param(QStringLiteral("F002"))->Value, 1500);
        } else {
            s.session.ShowPreview();
            QCOMPARE(s.server.Previews, 1);
        }
        // Compares the whole list, so an extra, missing or reordered call fails, not just a wrong
        // value.
        QCOMPARE(s.server.Calls, calls);
        QVERIFY(s.Boxes().isEmpty());
    }

    void scaledValue() {
        TScene s;
        QVERIFY(s.Start());
        RWizParam* p = s.session.AddParam(QStringLiteral("F002"));
        // 1000 / 100 = 10.0. The inverter has not been accepted in this scene, so reading a value
        // does not depend on that.
        QCOMPARE(s.session.GetParamScaled(*p), 10.0f);
    }

    // A parameter the inverter lacks: magnifier as replied, no range asked,
    // "Value nil" once however often it is read, nothing written.
    void parameterTheInverterLacks() {
        TScene s;
        QVERIFY(s.Start());
        s.session.SetInverterAccepted(true);
        s.server.Calls.clear();
        // A missing parameter still gets a record and not a null pointer; its TagId of 0 is the
        // mark the later calls go by.
        RWizParam* p = s.session.AddParam(QStringLiteral("B999"));
        QCOMPARE(p->TagId, 0);
        QCOMPARE(p->Magnifier, 0); // the reply of GetTagMagnifier said nothing
        QCOMPARE(s.server.Commands(), (QStringList{"AddTag=B999", "GetTagMagnifier"}));
        QVERIFY(s.server.Calls.contains(QStringLiteral("TagID:=0")));

        s.server.Calls.clear();
        QCOMPARE(s.session.GetParamValue(*p), 0);
        QCOMPARE(s.session.GetParamValue(*p), 0);
        // With a magnifier of 0 a plain division would give 0 / 0, which is NaN and not equal to
        // 0, so the missing parameter has to be caught before dividing.
        QCOMPARE(s.session.GetParamScaled(*p), 0.0f);
        s.session.SetParamValue(*p, 5);
        s.session.SetParamScaled(*p, 5);
        QList<RWizMenuEntry> entries;
        // Set to 7 so that the -1 below shows FillParamMenu resets the selection even when it
        // fills nothing.
        int selected = 7;
        QCOMPARE(s.session.FillParamMenu(*p, entries, selected), TWizardSession::EMenu::NoParameter);
        QVERIFY(entries.isEmpty());
        QCOMPARE(selected, -1);
        QVERIFY2(s.server.Calls.isEmpty(), qPrintable(s.server.Calls.join(QLatin1Char(' '))));
        QCOMPARE(s.Boxes(), QStringList{QStringLiteral("Value nil")});

        // A new show makes new records: the box comes once more.
        RWizParam* again = s.session.AddParam(QStringLiteral("B999"));
        s.session.GetParamValue(*again);
        // The first box still counts; the second comes from the new record, whose absence has not
        // been reported yet.
        QCOMPARE(s.Boxes().size(), 2);
    }

    // The show adds all its parameters, then one box names every one the
    // inverter lacks; reads of them stay silent afterwards, and a second
    // report has nothing left to say.
    void oneBoxNamesAllMissingParameters() {
        TScene s;
        QVERIFY(s.Start());
        s.session.SetInverterAccepted(true);
        QList<RWizParam*> params;
        // Missing and present codes alternate, so the box has to pick out the missing ones
        // wherever they stand.
        for (const char* code : {"B998", "F002", "B999", "A001"})
            params << s.session.AddParam(QLatin1String(code));
        QVERIFY(s.Boxes().isEmpty());
        // Called before any value is read: the report also marks the records as told, so the reads
        // below do not each bring their own "Value nil".
        s.session.ReportMissingParams();
        QCOMPARE(s.Boxes(), QStringList{QStringLiteral("Value nil: B998, B999")});
        for (RWizParam* p : params)
            s.session.GetParamValue(*p);
        s.session.ReportMissingParams();
        QCOMPARE(s.Boxes().size(), 1);
        // Nothing missing: no box.
        TScene full;
        QVERIFY(full.Start());
        full.session.AddParam(QStringLiteral("F002"));
        full.session.ReportMissingParams();
        QVERIFY(full.Boxes().isEmpty());
    }

    void menu_data() {
        QTest::addColumn<qint32>("current");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<int>("selected");
        // The value 2 belongs to Modbus, which the test moves behind an empty text. The
        // enumeration stops before reaching it, so no entry matches and the selection is -1.
        QTest::newRow("current value is an entry") << 2 << QStringList{"Keypad", "Terminal"} << -1;
        QTest::newRow("current value is the first entry") << 0 << QStringList{"Keypad", "Terminal"} << 0;
    }
    // The enumeration ends at the first empty text, even with entries after
    // it; the entry of the current value is selected.
    void menu() {
        QFETCH(qint32, current);
        QFETCH(QStringList, texts);
        QFETCH(int, selected);
        TScene s;
        TFakeWizardServer::TParam* a001 = s.server.Param(QStringLiteral("A001"));
        a001->Value = current;
        // The menu becomes Keypad, Terminal, an empty text with value 9, Modbus. Modbus must not
        // show up in the result.
        a001->Menu.insert(2, {QString(), 9});
        QVERIFY(s.Start());
        RWizParam* p = s.session.AddParam(QStringLiteral("A001"));
        QList<RWizMenuEntry> entries;
        // Starts at -2, which neither row expects, so a selection that was not written cannot
        // pass.
        int got = -2;
        QCOMPARE(s.session.FillParamMenu(*p, entries, got), TWizardSession::EMenu::Refused);
        QVERIFY(entries.isEmpty());
        // Accepting the inverter is all that changes between the two calls, and it turns Refused
        // into Filled.
        s.session.SetInverterAccepted(true);
        s.server.Calls.clear();
        QCOMPARE(s.session.FillParamMenu(*p, entries, got), TWizardSession::EMenu::Filled);
        QStringList shown;
        for (const RWizMenuEntry& e : std::as_const(entries))
            shown << e.Text;
        QCOMPARE(shown, texts);
        // value() gives a default entry when the list is too short, where indexing would go out of
        // bounds.
        QCOMPARE(entries.value(1).Value, 1);
        QCOMPARE(got, selected);
        // GetTagValue fetches the current value to select by. GetMenuTextsInit yields no entry
        // itself, so three GetMenuTextsNext follow: Keypad, Terminal and the empty text that ends
        // the loop.
        QCOMPARE(s.server.Commands(),
                 (QStringList{"GetTagValue", "GetMenuTextsInit", "GetMenuTextsNext", "GetMenuTextsNext",
                              "GetMenuTextsNext"}));
    }

    // Of the values tried, just 1 asks the wizard to close; being non-zero is not enough, as the
    // row with 2 shows.
    void exitSignal_data() {
        QTest::addColumn<qint32>("value");
        QTest::addColumn<int>("closes");
        QTest::newRow("0") << 0 << 0;
        QTest::newRow("2") << 2 << 0;
        QTest::newRow("1") << 1 << 1;
    }
    void exitSignal() {
        QFETCH(qint32, value);
        QFETCH(int, closes);
        TScene s;
        QVERIFY(s.Start());
        QSignalSpy close(&s.session, &TWizardSession::CloseRequested);
        s.server.SetExit(value);
        QCOMPARE(close.size(), closes);
        // The value came by the data change; the wizard never reads it.
        QVERIFY(!s.server.Calls.contains(QStringLiteral("Exit?")));
    }

    // A write or read that fails ends the command with a box naming the
    // item; nothing after it goes to the program.
    void failedCallStopsTheCommand_data() {
        QTest::addColumn<QString>("failingWrite");
        QTest::addColumn<QString>("failingRead");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QStringList>("commands");
        // The rows follow the order of calls in SetParamValue: TagID, TagVal, Terminal, then the
        // reply. In the first three the command does not reach the program, so no command is
        // expected.
        QTest::newRow("tag id") << "TagID" << "" << "Failed to write item Sys.WizardInterface.WizardTerminalTagID"
                                << QStringList{};
        QTest::newRow("value") << "TagVal" << "" << "Failed to write item Sys.WizardInterface.WizardTerminalTagVal"
                               << QStringList{};
        QTest::newRow("terminal") << "Terminal" << ""
                                  << "Failed to write item Sys.WizardInterface.WizardTerminal" << QStringList{};
        // Here the command has already gone out when reading its reply fails, so SetTagVal is in
        // the list, yet ParameterChanged must still not be emitted.
        QTest::newRow("reply")
            << "" << "ResultNum0" << "Failed to read item Sys.WizardInterface.WizardTerminalResultNum0"
            << QStringList{"SetTagVal"};
    }
    void failedCallStopsTheCommand() {
        QFETCH(QString, failingWrite);
        QFETCH(QString, failingRead);
        QFETCH(QString, box);
        QFETCH(QStringList, commands);
        TScene s;
        QVERIFY(s.Start());
        s.session.SetInverterAccepted(true);
        RWizParam* a001 = s.session.AddParam(QStringLiteral("A001"));
        RWizParam* f002 = s.session.AddParam(QStringLiteral("F002"));
        // The program's tag id points at A001 when the write of F002's fails.
        QCOMPARE(s.session.GetParamValue(*a001), 2);
        s.server.Calls.clear();
        // The faults are set after both parameters were added and A001 was read, so they strike
        // the write under test and not the preparation.
        s.server.FailingWrites = QStringList{failingWrite};
        s.server.FailingReads = QStringList{failingRead};
        QSignalSpy changed(&s.session, &TWizardSession::ParameterChanged);
        s.session.SetParamValue(*f002, 3);
        QCOMPARE(s.Boxes(), QStringList{box});
        QCOMPARE(s.server.Commands(), commands);
        QCOMPARE(changed.size(), 0);
        // Had SetTagVal gone out with the old tag id, A001 would now hold 3 in place of 2.
        QCOMPARE(s.server.Param(QStringLiteral("A001"))->Value, 2);
        // With a failed reply the program has received the command and may have stored the 3, so
        // F002 is checked just for the rows where nothing was sent.
        if (commands.isEmpty())
            QCOMPARE(s.server.Param(QStringLiteral("F002"))->Value, 1000);
    }

    // The results are stored as int, which Qt Test can keep in a column and print without the
    // enumeration being registered as a metatype.
    void start_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("boxes");
        QTest::newRow("no server") << "server" << int(TWizardSession::EStart::NotConnected)
                                   << QStringList{"Unable to connect to Quorvel, check installation"};
        QTest::newRow("no group") << "group" << int(TWizardSession::EStart::NotConnected)
                                  << QStringList{"Unable to add group to server"};
        // A failed callback is reported but does not stop the start: the session is still Ready,
        // unlike after the other faults.
        QTest::newRow("no callback") << "advise" << int(TWizardSession::EStart::Ready)
                                     << QStringList{"Failed to set up IDataObject advise callback"};
        // Two boxes are expected: one names the refused item, the other says that the interface as
        // a whole is not ready.
        QTest::newRow("terminal refused")
            << "terminal" << int(TWizardSession::EStart::NotReady)
            << QStringList{"Failed to add item Sys.WizardInterface.WizardTerminal", "Quorvel Wizard Interface not ready"};
        QTest::newRow("exit item refused")
            << "exit" << int(TWizardSession::EStart::NotReady)
            << QStringList{"Failed to add item Sys.WizardInterface.WizardExit", "Quorvel Wizard Interface not ready"};
    }
    void start() {
        QFETCH(QString, fault);
        QFETCH(int, result);
        QFETCH(QStringList, boxes);
        TScene s;
        // Each row switches on one fault; the comparisons leave the others off.
        s.server.NoServer = fault == QLatin1String("server");
        s.server.FailGroup = fault == QLatin1String("group");
        s.server.FailAdvise = fault == QLatin1String("advise");
        if (fault == QLatin1String("terminal"))
            s.server.RefusedItems << TWizardSession::ItemId(TWizardSession::wiTerminal);
        if (fault == QLatin1String("exit"))
            s.server.RefusedItems << TWizardSession::ItemId(TWizardSession::wiExit);
        const auto got = s.session.Start(s.server.Link());
        QCOMPARE(int(got), result);
        QCOMPARE(s.Boxes(), boxes);
        for (const qvtest::TAsked& asked : std::as_const(s.prompt.Asked)) {
            QCOMPARE(asked.Caption, QStringLiteral("Error"));
            QCOMPARE(asked.Flags, MB_ICONERROR);
        }
        // Started() holds after a failed start too, so it tells that Start was called and not that
        // it worked. Engine() is the one to ask: it is non-null just when the result is Ready.
        QVERIFY(s.session.Started());
        QCOMPARE(s.session.Engine() != nullptr, got == TWizardSession::EStart::Ready);
        QCOMPARE(TWizardSession::ExitCodeOf(got) != 0, got != TWizardSession::EStart::Ready);
        // The terminal is the first item, and its refusal ends the adding. With the exit item, the
        // last one, others may have been added before it, so that row is not checked.
        if (fault == QLatin1String("terminal"))
            QVERIFY(s.server.Added.isEmpty());
        // A session that is not ready has let go of the server.
        QCOMPARE(s.server.Released, got != TWizardSession::EStart::Ready);
    }

    void nothingBeforeTheStart() {
        TScene s;
        RWizParam p;
        // A non-zero id makes the record look like a parameter the inverter has. The zeros and the
        // absence of a "Value nil" box then come from the session not being started, not from a
        // missing parameter.
        p.TagId = 3;
        QCOMPARE(s.session.GetParamValue(p), 0);
        QCOMPARE(s.session.GetParamScaled(p), 0.0f);
        s.session.SetParamValue(p, 1);
        QList<RWizMenuEntry> entries;
        int selected = 0;
        QCOMPARE(s.session.FillParamMenu(p, entries, selected), TWizardSession::EMenu::NotStarted);
        QVERIFY(s.server.Calls.isEmpty());
        QVERIFY(s.Boxes().isEmpty());
    }
};

// Runs on a QCoreApplication without a display, which is enough because message boxes go to the
// scripted prompt.
QTEST_GUILESS_MAIN(tst_WizardSession)
#include "tst_WizardSession.moc"
