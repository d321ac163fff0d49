/*
 * Tests a single inverter parameter without a real inverter: its texts, value slots, range checks,
 * choice of communication action, scripts, links to other parameters and column texts. A test
 * fills a descriptor, builds the parameter through make(), sets its cells and then checks the
 * parameter itself or what reached the owner. The owner is a fake that answers the parameter's
 * questions from public fields and records its requests in lists and counters. The clock, the
 * services and the list of status lines belong to the test object and are shared by the tests;
 * init() resets the clock and the list before each test and each data row.
 */
#include "drivemodel/InvParam.h"

#include "common/Clock.h"
#include "common/QvError.h"
#include "drivemodel/Interpreter.h"
#include "drivemodel/InverterNotifier.h"
#include "drivemodel/ParamCollection.h"
#include "drivemodel/ParamOwner.h"
#include "common/MainServices.h"
#include "support/ScriptedPrompt.h"

#include <QHash>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>

#include <limits>
#include <memory>

namespace {

// An inverter as far as its parameters see it.
class TFakeOwner : public TParamOwner, public TParamBatches {
public:
    // The test's services: what its parameters say reaches them.
    explicit TFakeOwner(TMainServices& services) : m_services(services) {}
    // A family 3 class. Tests that do not set cls rely on this, for example writeActionStamp(),
    // where family 3 notes the multi-speed value.
    Enum_InvClass cls = eicR52;
    // 0 stands for a mode other than Direct; tests that want user settings written at once set
    // eolmDirect.
    int onLineMode = 0;
    // Kept as int and cast in GetRunState(); the tests use 0 for stopped and 2 for running.
    int runState = 0;
    bool passwordNeeded = false;
    bool versionParam = false;
    bool pidEnabled = false;
    // Serves both as the "known" output and as the return value of GetActiveMotorSet(), so the
    // fake cannot express a case where the two differ.
    bool motorSelection = true;
    int motorSet = 1;
    // What DriverStamp() answers; a parameter copies it into its ActionStamp when a write action
    // is raised.
    quint64 stamp = 0;
    // Answered for whatever collection ReceptKindOf() is asked about, so a test sets it before the
    // call that queues a read.
    Enum_ReceptKind batchKind = erkNone;

    // "event:script" of every script run, in order.
    QStringList scriptRuns;
    // Runs inside a script run; answers the script's success.
    std::function<bool(TInvParam*, int event)> onScript;
    QStringList notWriteable;
    // The two counters are kept apart because they belong to different moments: a value that was
    // read posts a check, a finished write queues one.
    int postedChecks = 0;
    int queuedChecks = 0;
    QList<Enum_ReceptKind> newRecepts;
    QStringList addedToRecept;
    // Keyed by the identifier in lower case, since FindParam() lowers what it is asked for. An
    // entry inserted as "A001" would not be found.
    QHash<QString, TInvParam*> params;
    QList<qint32> a020Values;
    int writtenListCleared = 0;
    // One collection handed out for each new batch. AddParamToRecept() notes the identifier and
    // does not fill it, so look at addedToRecept and not in here.
    TParamCollection batch;
    TParamSwitches switches;

    bool RunScript(const QString& script, TExecFlow* flow, TInvParam* param, int event) override {
        Q_UNUSED(flow);
        // Recorded before onScript runs, so a script started from inside another one appears after
        // it in the list.
        scriptRuns << QStringLiteral("%1:%2").arg(event).arg(script);
        // Without a callback each script counts as successful.
        return onScript ? onScript(param, event) : true;
    }
    QString Name() const override { return QStringLiteral("Inv1"); }
    Enum_InvClass InvClass() const override { return cls; }
    int OnLineMode() const override { return onLineMode; }
    TRunState GetRunState() const override { return TRunState(runState); }
    bool PasswordNeeded() const override { return passwordNeeded; }
    // The parameter is not looked at; the field alone decides, which lets versionText() use the
    // same identifier for both answers.
    bool IsVersionDisplayParam(const TInvParam*) const override { return versionParam; }
    TInvParam* FindParam(const QString& ident) const override { return params.value(ident.toLower()); }
    bool GetActiveMotorSet(int& set, bool& known) const override {
        // The set is filled in even when the answer is false, so a caller that ignores the return
        // value would still see motorSet.
        set = motorSet;
        known = motorSelection;
        return motorSelection;
    }
    bool IsPIDEnabled() const override { return pidEnabled; }
    quint64 DriverStamp() const override { return stamp; }
    // The fake implements both interfaces, so batches land in the same object as everything else
    // that is recorded.
    TParamBatches& Batches() override { return *this; }
    TParamCollection* NewRecept(Enum_ReceptKind kind) override {
        // The kinds are listed in order of request; a missing entry means that no batch was opened
        // at all.
        newRecepts << kind;
        return &batch;
    }
    Enum_ReceptKind ReceptKindOf(const TParamCollection*) const override { return batchKind; }
    void AddParamToRecept(TParamCollection*, TInvParam* param, qint32) override {
        addedToRecept << param->Desc().Ident;
    }
    void PostCheckReceptsUpdated() override { ++postedChecks; }
    void QueueCheckReceptsUpdated() override { ++queuedChecks; }
    // Kept out of the status lines, because some refusals reach this list alone and others reach
    // the status line as well.
    void ReportNotWriteable(const QString& text) override { notWriteable << text; }
    void NoteA020Write(qint32 value) override { a020Values << value; }
    void ClearParamsWrittenSinceStore() override { ++writtenListCleared; }
    const TParamSwitches& Switches() const override { return switches; }
    TMainServices& Services() const override { return m_services; }

private:
    // Borrowed, so the services must outlive the owner; in the tests they are a member of the test
    // object and the owner is a local.
    TMainServices& m_services;
};

// An owner that announces its parameters' edits, as an inverter does.
class TAnnouncingOwner : public TFakeOwner {
public:
    using TFakeOwner::TFakeOwner;
    // Created as a member of the derived class, so the TFakeOwner part is already complete when it
    // is passed in, and it is destroyed before that part.
    std::unique_ptr<TInverterNotifier> announcer = std::make_unique<TInverterNotifier>(*this);
    // TFakeOwner does not override Notifier(), so a test that spies on ProjectDataEdited needs
    // this class.
    TInverterNotifier* Notifier() const override { return announcer.get(); }
};

// Keeps the order given, so an entry's index in the menu is its position in the list. Tests
// address entries by index and not by value.
AR_ValStringArray menuOf(std::initializer_list<std::pair<qint32, const char*>> entries) {
    AR_ValStringArray menu;
    for (const auto& [value, text] : entries) {
        RValString e;
        e.Value = value;
        e.Text = QString::fromUtf8(text);
        menu.append(e);
    }
    return menu;
}

// Of() gives a valid cell; none() is its counterpart, a default cell without a value.
RInverterValue valueOf(qint32 v) { return RInverterValue::Of(v); }

RInverterValue none() { return RInverterValue(); }

} // namespace

// Lets the cells be table columns, as addColumn and QFETCH work through the meta-type system. It
// has to stand outside the unnamed namespace and before the first use as a column.
Q_DECLARE_METATYPE(RInverterValue)

class tst_InvParam : public QObject {
    Q_OBJECT
private slots:
    // initTestCase() runs once before all tests, init() before each test function and again for
    // each of its data rows.
    void initTestCase();
    void init();

    void valueText_data();
    void valueText();
    void versionText_data();
    void versionText();
    void signExtension_data();
    void signExtension();
    void activeSlots();
    void readValueClearsActionAndSchedules();

    void rangeReasons_data();
    void rangeReasons();
    void rangeOfLimits_data();
    void rangeOfLimits();
    void offeredValueFits_data();
    void offeredValueFits();
    void deactivatedMenuEntry();
    void resetActivatesEveryMenuEntry_data();
    void resetActivatesEveryMenuEntry();
    void chainMembers();

    void writeAction_data();
    void writeAction();
    void writeActionStamp();
    void writeChoiceWhileRunning_data();
    void writeChoiceWhileRunning();
    void readAction_data();
    void readAction();
    void queueRead();
    void actionFinished();
    void updatedSince();

    void setASRunsScripts_data();
    void setASRunsScripts();
    void userSettingRunsScripts();
    void actualColumnIgnoredDuringWriteAS();
    void directModeRangeRefusal();
    void columnValueOnlyActualInOtherSlot();
    void defaultColumnClearsEvenWhenEqual();
    void readScript();
    void aliasFollowsVariation();
    void dependencyAnalysis();
    void writeFromOpc();
    void shortTextAndHint();

    void samples();
    void opcQuality_data();
    void opcQuality();
    void columnTexts_data();
    void columnTexts();
    void secretsMasked();
    void templateKeys();
    void optionSlots();
    void secondAddressValue_data();
    void secondAddressValue();
    void identifiersLoose_data();
    void identifiersLoose();
    void sameDefault();

private:
    // Without an owner the parameter belongs to no inverter, a case of its own: no write action is
    // chosen for it and versions are shown as plain numbers.
    std::unique_ptr<TInvParam> make(const RInvParamDescriptor& d, TParamOwner* owner = nullptr);
    RInvParamDescriptor descriptor(const QString& ident = QStringLiteral("A001"));

    TTestClock clock;
    QStringList status;
    TMainServices services;
    // Built from services and therefore declared after it, as members are initialised in the order
    // of declaration.
    qvtest::TScriptedPrompt prompt{services};
};

void tst_InvParam::initTestCase() {
    // Fixes the decimal point, so that expected texts such as "12.34Hz" do not depend on the
    // machine's language settings.
    QLocale::setDefault(QLocale::c());
    connect(&services, &TMainServices::statusLine, this,
            [this](const QString& text) { status << text; });
    connect(&services, &TMainServices::logLine, this, [](const QString&) {});
    // Message boxes are answered with OK at once; a test that raises one would otherwise wait for
    // a user.
    prompt.Always(qvtest::EAsk::MessageBox, IDOK);
}

void tst_InvParam::init() {
    status.clear();
    // Time moves only when a test sets or advances the clock, which makes the 50 ms spacing in
    // samples() and the read time exact.
    clock.Set(1000);
}

RInvParamDescriptor tst_InvParam::descriptor(const QString& ident) {
    RInvParamDescriptor d;
    d.Ident = ident;
    d.Name = QStringLiteral("Name of ") + ident;
    d.Size = 2;
    // With an address and no coil the parameter goes the plain register way when read or written;
    // tests of other ways change these fields. columnTexts() also expects this address as the
    // original one, "$0010".
    d.IdfAddress = 0x10;
    return d;
}

std::unique_ptr<TInvParam> tst_InvParam::make(const RInvParamDescriptor& d, TParamOwner* owner) {
    auto p = TInvParam::CreateForDescriptor(d, owner);
    // The parameter borrows the clock of the test object, which outlives the locals of a test.
    // Parameters built without make() would not follow the test's time.
    p->Clock = &clock;
    return p;
}

// --- Value texts -------------------------------------------------------------

void tst_InvParam::valueText_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<int>("shownDecimals");
    QTest::addColumn<int>("size");
    QTest::addColumn<RInverterValue>("high");
    QTest::addColumn<RInverterValue>("cell");
    QTest::addColumn<bool>("plain");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("expected");

    // The column decides which unit is appended: the user setting takes the descriptor's "Hz", the
    // actual value "rpm" from UnitAS and the default "%" from UnitDefault.
    const int us = ehiOFFLineEdit;
    // Returns the row by reference so that the cells can be streamed into it directly.
    auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };
    row("simple") << int(edkSimpleValue) << 2 << -1 << 2 << none() << valueOf(1234) << false << us << "12.34Hz";
    row("simple plain") << int(edkSimpleValue) << 2 << -1 << 2 << none() << valueOf(1234) << true << us << "12.34";
    row("simple negative") << int(edkSimpleValue) << 1 << -1 << 2 << none() << valueOf(-5) << true << us << "-0.5";
    row("simple actual unit") << int(edkSimpleValue) << 0 << -1 << 2 << none() << valueOf(7) << false << int(ehiActualValue) << "7rpm";
    row("simple default unit") << int(edkSimpleValue) << 0 << -1 << 2 << none() << valueOf(7) << false << int(ehiDefault) << "7%";
    // A displayed decimal count of -1 means no override. With 3 stored and 1 shown, 12345 stands
    // for 12.345 and appears as "12.3".
    row("fewer shown decimals") << int(edkSimpleValue) << 3 << 1 << 2 << none() << valueOf(12345) << true << us << "12.3";
    row("no value") << int(edkSimpleValue) << 0 << -1 << 2 << none() << none() << false << us << "";
    // The number of binary digits follows the high limit: 255 needs 8 bits, 256 needs 9 and 1
    // needs one. If the limit is missing, zero or negative, these one-byte rows fall back to 8
    // digits.
    row("binary 255") << int(edkBinary) << 0 << -1 << 1 << valueOf(255) << valueOf(5) << false << us << "00000101b";
    row("binary 256") << int(edkBinary) << 0 << -1 << 2 << valueOf(256) << valueOf(5) << false << us << "000000101b";
    row("binary no limit") << int(edkBinary) << 0 << -1 << 1 << none() << valueOf(3) << false << us << "00000011b";
    row("binary zero limit") << int(edkBinary) << 0 << -1 << 1 << valueOf(0) << valueOf(3) << false << us << "00000011b";
    row("binary negative limit") << int(edkBinary) << 0 << -1 << 1 << valueOf(-8) << valueOf(3) << false << us << "00000011b";
    row("binary 1") << int(edkBinary) << 0 << -1 << 1 << valueOf(1) << valueOf(1) << false << us << "1b";
    row("binary plain") << int(edkBinary) << 0 << -1 << 1 << valueOf(255) << valueOf(5) << true << us << "5";
    // The values of the menu entries serve as bit masks here: 5 is 1 + 4, the entries a and c.
    row("bit set") << int(edkBinarySet) << 0 << -1 << 1 << none() << valueOf(5) << false << us << "{a|c}";
    row("bit set empty") << int(edkBinarySet) << 0 << -1 << 1 << none() << valueOf(0) << false << us << "{}";
    // Bits beyond the size are dropped: with one byte, 0x104 loses 0x100 and leaves 4, the entry
    // c.
    row("bit set beyond size") << int(edkBinarySet) << 0 << -1 << 1 << none() << valueOf(0x104) << false << us << "{c}";
    row("bit set plain") << int(edkBinarySet) << 0 << -1 << 1 << none() << valueOf(5) << true << us << "5";
    row("opcode no") << int(edkHexdecToOPCode) << 0 << -1 << 2 << none() << valueOf(65535) << false << us << "__no";
    // Read in reverse to ParamOpCode(): 8192 is group 2, letter A, and 0x1F gives the three hex
    // digits 01F. The "(*)" marks a code that has no entry.
    row("opcode unknown") << int(edkHexdecToOPCode) << 0 << -1 << 2 << none() << valueOf(8192 + 0x1F) << false << us << "A01F (*)";
    row("opcode group 1") << int(edkHexdecToOPCode) << 0 << -1 << 2 << none() << valueOf(4097) << false << us << "F001 (*)";
    // An entry with the value wins over decoding it as a code.
    row("opcode entry") << int(edkHexdecToOPCode) << 0 << -1 << 2 << none() << valueOf(1) << false << us << "a";
    row("menu entry") << int(edkMenu) << 0 << -1 << 2 << none() << valueOf(2) << false << us << "2-b";
    // The number in front of an entry is scaled like a value, so 2 with one decimal becomes
    // "0.2-b"; a value without an entry is scaled in the same way, 125 to 12.5.
    row("menu scaled entry") << int(edkMenu) << 1 << -1 << 2 << none() << valueOf(2) << false << us << "0.2-b";
    row("menu unknown") << int(edkMenu) << 1 << -1 << 2 << none() << valueOf(125) << false << us << "unknown (12.5)";
    // A hidden value leaves out the number and shows the entry's text alone.
    row("menu hidden value") << int(edkMenu) << 0 << -1 << 2 << none() << valueOf(16) << false << us << "hidden";
    row("menu only") << int(edkMenuOnly) << 0 << -1 << 2 << none() << valueOf(2) << false << us << "b";
    row("menu hex") << int(edkMenuHexdec) << 0 << -1 << 2 << none() << valueOf(4) << false << us << "04h-c";
    // Entries of a hex menu carry a hex prefix such as "04h", but a value without an entry is
    // shown in decimal.
    row("menu hex unknown") << int(edkMenuHexdec) << 0 << -1 << 2 << none() << valueOf(300) << false << us << "unknown (300)";
    row("value with menu, entry") << int(edkValueWithMenu) << 0 << -1 << 2 << none() << valueOf(1) << false << us << "1-a";
    // With this kind a value outside the menu is legitimate and appears as a number with its unit,
    // not as "unknown".
    row("value with menu, none") << int(edkValueWithMenu) << 1 << -1 << 2 << none() << valueOf(125) << false << us << "12.5Hz";
    // The size sets the width: two bytes give four hex digits, one byte gives two. The plain form
    // drops the "hex" suffix but stays hexadecimal.
    row("hex") << int(edkHexdecimal) << 0 << -1 << 2 << none() << valueOf(255) << false << us << "00FFhex";
    row("hex plain") << int(edkHexdecimal) << 0 << -1 << 1 << none() << valueOf(10) << true << us << "0A";
    RInverterValue text;
    text.SetText(QStringLiteral("drive 7"));
    row("string without value") << int(edkString) << 0 << -1 << 0 << none() << text << false << us << "drive 7";
    // 11 lies one past the last named kind; the cell's text has to come through unchanged here
    // too.
    row("address pseudo kind") << 11 << 0 << -1 << 0 << none() << text << false << us << "drive 7";
}

void tst_InvParam::valueText() {
    QFETCH(int, kind);
    QFETCH(int, decimals);
    QFETCH(int, shownDecimals);
    QFETCH(int, size);
    QFETCH(RInverterValue, high);
    QFETCH(RInverterValue, cell);
    QFETCH(bool, plain);
    QFETCH(int, column);
    QFETCH(QString, expected);

    RInvParamDescriptor d = descriptor();
    d.DisplayKind = quint8(kind);
    d.DecimalPlaces = decimals;
    d.DisplayedDecimalPlaces = shownDecimals;
    d.Size = size;
    d.IdfRangeHigh = high;
    d.Unit = QStringLiteral("Hz");
    d.ValueStrings = menuOf({{1, "a"}, {2, "b"}, {4, "c"}, {16, "hidden"}});
    // Index 3 is the entry with value 16, the last in the list above.
    d.ValueStrings[3].ValueHidden = true;
    auto p = make(d);
    // These two units are fields of the parameter and not of the descriptor, so they are set after
    // it is built.
    p->UnitAS = QStringLiteral("rpm");
    p->UnitDefault = QStringLiteral("%");
    QCOMPARE(p->ValueToText(plain, cell, column), expected);
}

void tst_InvParam::versionText_data() {
    QTest::addColumn<bool>("withInverter");
    QTest::addColumn<bool>("versionParam");
    QTest::addColumn<qint32>("value");
    QTest::addColumn<QString>("expected");
    // The digits are read as hex: the last two go behind the point and the rest in front, so 0x123
    // is 1.23 and 0x200 is 2.00. A single digit is not padded: 0x5 gives "0.5", not "0.05".
    QTest::newRow("three digits") << true << true << 0x123 << "1.23";
    QTest::newRow("one digit") << true << true << 0x5 << "0.5";
    QTest::newRow("two digits") << true << true << 0x42 << "0.42";
    QTest::newRow("whole version") << true << true << 0x200 << "2.00";
    // 0x123 in decimal is 291: unless the owner names the parameter as a version, the number is
    // shown as it is.
    QTest::newRow("other parameter") << true << false << 0x123 << "291";
    QTest::newRow("no inverter") << false << true << 0x123 << "291";
}

void tst_InvParam::versionText() {
    QFETCH(bool, withInverter);
    QFETCH(bool, versionParam);
    QFETCH(qint32, value);
    QFETCH(QString, expected);
    TFakeOwner owner{services};
    owner.versionParam = versionParam;
    RInvParamDescriptor d = descriptor(QStringLiteral("def_version"));
    d.DisplayKind = edkHardCodedCustom;
    auto p = make(d, withInverter ? &owner : nullptr);
    QCOMPARE(p->ValueToText(true, valueOf(value), ehiActualValue), expected);
}

// --- Values and slots --------------------------------------------------------

void tst_InvParam::signExtension_data() {
    QTest::addColumn<bool>("isSigned");
    QTest::addColumn<int>("size");
    QTest::addColumn<qint32>("received");
    QTest::addColumn<qint32>("stored");
    // With two signed bytes the low 16 bits are taken and sign-extended: 65535 becomes -1, and
    // 0x12345 loses its high word and stays positive as 0x2345.
    QTest::newRow("signed 2 bytes") << true << 2 << 65535 << -1;
    QTest::newRow("unsigned 2 bytes") << false << 2 << 65535 << 65535;
    QTest::newRow("signed 2 bytes positive") << true << 2 << 0x7FFF << 0x7FFF;
    QTest::newRow("signed 2 bytes high word dropped") << true << 2 << 0x12345 << 0x2345;
    // One byte is extended from bit 15 and not from bit 7, so 0xFF stays 255 instead of becoming
    // -1.
    QTest::newRow("signed 1 byte takes 16 bits") << true << 1 << 0xFF << 0xFF;
    QTest::newRow("signed 4 bytes") << true << 4 << 65535 << 65535;
}

void tst_InvParam::signExtension() {
    QFETCH(bool, isSigned);
    QFETCH(int, size);
    QFETCH(qint32, received);
    QFETCH(qint32, stored);
    RInvParamDescriptor d = descriptor();
    d.SignedInt = isSigned;
    d.Size = size;
    auto p = make(d);
    p->SetEELastRead(received, true, true, ecaReadBlock);
    QCOMPARE(p->EELastRead.Value, stored);
    QVERIFY(p->EELastRead.Valid);
}

void tst_InvParam::activeSlots() {
    auto p = make(descriptor());
    p->SetPrimaryAS(5);
    p->ActiveSlot = 1;
    // Texts are stored in slot 0 whatever slot is active, and GetASString() reads them from there.
    p->SetASString(QStringLiteral("text"));
    QCOMPARE(p->GetASString(), QStringLiteral("text"));
    QCOMPARE(p->ActualSetting[0].Text(), QStringLiteral("text"));
    QVERIFY(!p->GetAS().Valid); // slot 1 is still empty
    // SetAS() writes to the active slot, now 1, while the 5 that SetPrimaryAS() put into slot 0 is
    // left alone.
    p->SetAS(9, true, NewFlow(eecReadFileSetsValue));
    QCOMPARE(p->GetAS().Value, 9);
    QCOMPARE(p->GetPrimaryAS().Value, 5);
    QCOMPARE(p->GetASIntDef(-1), 9);
    p->InvalidateAS();
    // The default is returned when the active slot holds no valid value, even though slot 0 still
    // has one.
    QCOMPARE(p->GetASIntDef(-1), -1);
    QVERIFY(p->GetPrimaryAS().Valid);
    // The free functions also take care of the missing cases: no parameter gives the caller's
    // default, and an empty slot gives 0.
    QCOMPARE(ParamASIntDef(nullptr, 7), 7);
    QCOMPARE(ParamASInt(p.get()), 0);
}

void tst_InvParam::readValueClearsActionAndSchedules() {
    TFakeOwner owner{services};
    auto p = make(descriptor(), &owner);
    // Two actions are pending, to show that a result clears the bit of its own action and leaves
    // the other waiting.
    p->PendingActions = CommActionMask(ecaReadBlock) | CommActionMask(ecaWrite);
    p->ActiveSlot = 1;
    p->ActualSetting[1] = valueOf(3);
    p->ActualSetting[1].Evaluated = true;
    p->ActualSetting[0] = valueOf(4);
    clock.Set(5000);
    p->SetEELastRead(8, true, false, ecaReadBlock);
    QCOMPARE(p->PendingActions, CommActionMask(ecaWrite));
    // A new reading makes the value derived from the old one stale, so the active slot loses both
    // its value and its evaluated mark. Slot 0 is not active and keeps its 4.
    QVERIFY(!p->ActualSetting[1].Valid);
    QVERIFY(!p->ActualSetting[1].Evaluated);
    QVERIFY(p->ActualSetting[0].Valid);
    QCOMPARE(p->ReadMs, 5000);
    QCOMPARE(owner.postedChecks, 1);
    p->SetEELastRead(8, true, true, ecaWrite);
    QCOMPARE(p->PendingActions, quint16(0));
    // The result of a write clears its bit but posts no further check.
    QCOMPARE(owner.postedChecks, 1);
}

// --- Ranges ------------------------------------------------------------------

void tst_InvParam::rangeReasons_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("given");
    QTest::addColumn<qint32>("value");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("invClass");
    QTest::addColumn<QString>("ident");
    QTest::addColumn<int>("tolerance"); // 0 none, 150, 120, or 270 for both
    QTest::addColumn<bool>("inRange");
    // Reason 0 means that nothing is reported, 1 a value accepted through a tolerance, 2 below the
    // low limit and 3 above the high limit.
    QTest::addColumn<int>("reason");

    // Limits 0..100 in force and in the definition, add-on value 120.
    const int us = ehiOFFLineEdit, as = ehiActualValue, def = ehiDefault;
    const int simple = edkSimpleValue, r52 = eicR52, mv52 = eicMV52;
    const QString a = QStringLiteral("A001"), b012 = QStringLiteral("b012");
    QTest::newRow("within") << us << true << 50 << simple << r52 << a << 0 << true << 0;
    QTest::newRow("at high") << us << true << 100 << simple << r52 << a << 0 << true << 0;
    QTest::newRow("above") << us << true << 101 << simple << r52 << a << 0 << false << 3;
    QTest::newRow("below") << us << true << -1 << simple << r52 << a << 0 << false << 2;
    // The add-on value is one single number allowed beside the limits: 120 passes although the
    // high limit is 100. It does not help a default that is offered.
    QTest::newRow("add-on value") << us << true << 120 << simple << r52 << a << 0 << true << 0;
    QTest::newRow("add-on for actual") << as << true << 120 << simple << r52 << a << 0 << true << 0;
    QTest::newRow("add-on not for given default") << def << true << 120 << simple << r52 << a << 0 << false << 3;
    // An entry outside the limits is accepted for a value with menu, where 200 is "special"; for a
    // plain menu the limits still rule.
    QTest::newRow("value with menu entry") << us << true << 200 << int(edkValueWithMenu) << r52 << a << 0 << true << 0;
    QTest::newRow("menu entry does not widen Menu") << us << true << 200 << int(edkMenu) << r52 << a << 0 << false << 3;
    // The tolerance applies to b012 on an MV52 in the user setting column; the rows below change
    // one of these conditions at a time and fall back to reason 3.
    QTest::newRow("b012 tolerance 150") << us << true << 150 << simple << mv52 << b012 << 150 << true << 1;
    QTest::newRow("b012 beyond 150") << us << true << 151 << simple << mv52 << b012 << 150 << false << 3;
    // 120 is also the add-on value, but the reason is 1 and not 0, so the tolerance is reported
    // first. The next row uses 119, which the add-on cannot explain.
    QTest::newRow("b012 tolerance 120") << us << true << 120 << simple << mv52 << b012 << 120 << true << 1;
    QTest::newRow("b012 tolerance 120, 119") << us << true << 119 << simple << mv52 << b012 << 120 << true << 1;
    QTest::newRow("b012 beyond 120") << us << true << 121 << simple << mv52 << b012 << 120 << false << 3;
    // 140 lies beyond the 120 switch and within the 150 one, so it passes only if the 150 switch
    // is preferred when both are on.
    QTest::newRow("b012 first switch wins") << us << true << 140 << simple << mv52 << b012 << 270 << true << 1;
    QTest::newRow("b012 within stays 0") << us << true << 90 << simple << mv52 << b012 << 150 << true << 0;
    QTest::newRow("b012 actual column") << as << true << 140 << simple << mv52 << b012 << 150 << false << 3;
    QTest::newRow("b012 other class") << us << true << 140 << simple << r52 << b012 << 150 << false << 3;
    QTest::newRow("other parameter") << us << true << 140 << simple << mv52 << a << 150 << false << 3;
    // With given set to false the value column is ignored and the parameter's own cell is judged:
    // the user setting 130 is too high, the default 100 is not. Columns without a range check
    // count as in range.
    QTest::newRow("own user setting") << us << false << 0 << simple << r52 << a << 0 << false << 3;
    QTest::newRow("own default") << def << false << 0 << simple << r52 << a << 0 << true << 0;
    QTest::newRow("other column") << int(ehiName) << false << 0 << simple << r52 << a << 0 << true << 0;
}

void tst_InvParam::rangeReasons() {
    QFETCH(int, column);
    QFETCH(bool, given);
    QFETCH(qint32, value);
    QFETCH(int, kind);
    QFETCH(int, invClass);
    QFETCH(QString, ident);
    QFETCH(int, tolerance);
    QFETCH(bool, inRange);
    QFETCH(int, reason);

    TFakeOwner owner{services};
    owner.cls = Enum_InvClass(invClass);
    // 270 is the sum of both numbers and turns both switches on.
    owner.switches.RangeTolerance150 = tolerance == 150 || tolerance == 270;
    owner.switches.RangeTolerance120 = tolerance == 120 || tolerance == 270;
    RInvParamDescriptor d = descriptor(ident);
    d.IdfRangeLow = valueOf(0);
    d.IdfRangeHigh = valueOf(100);
    d.RangeAddOnValue = valueOf(120);
    d.IdfDefault = valueOf(100);
    d.DisplayKind = quint8(kind);
    d.ValueStrings = menuOf({{200, "special"}});
    auto p = make(d, &owner);
    p->UserSetting = valueOf(130);
    // Starts at a value that is not a reason, so a call that leaves it untouched is noticed.
    int got = -1;
    QCOMPARE(p->IsInRange(column, given ? std::optional<qint32>(value) : std::nullopt, got), inRange);
    QCOMPARE(got, reason);
}

// A parameter without limits takes what its register can hold, and a closed
// menu only its entries, from whichever writer offers the value; a stored
// value is judged by its limits alone, as before.
void tst_InvParam::offeredValueFits_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("signedInt");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("given");
    QTest::addColumn<qint32>("value");
    QTest::addColumn<bool>("inRange");

    const int simple = edkSimpleValue, menuOnly = edkMenuOnly, withMenu = edkValueWithMenu;
    // Without limits the register width decides: one byte holds 0 to 255, or -128 to 127 when
    // signed, and two bytes hold 0 to 65535 unsigned.
    QTest::newRow("byte, top") << 1 << false << simple << true << 255 << true;
    QTest::newRow("byte, one above") << 1 << false << simple << true << 256 << false;
    QTest::newRow("byte, negative") << 1 << false << simple << true << -1 << false;
    QTest::newRow("signed byte, bottom") << 1 << true << simple << true << -128 << true;
    QTest::newRow("signed byte, one below") << 1 << true << simple << true << -129 << false;
    QTest::newRow("word, top") << 2 << false << simple << true << 65535 << true;
    QTest::newRow("word, one above") << 2 << false << simple << true << 65536 << false;
    QTest::newRow("signed word, lowest 32-bit") << 2 << true << simple << true << std::numeric_limits<qint32>::min() << false;
    // Four bytes hold the full qint32, so not even the lowest value is refused.
    QTest::newRow("long, anything") << 4 << true << simple << true << std::numeric_limits<qint32>::min() << true;
    QTest::newRow("menu, an entry") << 1 << false << menuOnly << true << 2 << true;
    QTest::newRow("menu, no entry") << 1 << false << menuOnly << true << 7 << false;
    // 7 is no entry of the menu but fits a byte, and this kind accepts free numbers.
    QTest::newRow("value with menu, free value") << 1 << false << withMenu << true << 7 << true;
    QTest::newRow("menu, stored value not offered") << 1 << false << menuOnly << false << 7 << true;
}

void tst_InvParam::offeredValueFits() {
    QFETCH(int, size);
    QFETCH(bool, signedInt);
    QFETCH(int, kind);
    QFETCH(bool, given);
    QFETCH(qint32, value);
    QFETCH(bool, inRange);

    RInvParamDescriptor d = descriptor();
    d.Size = size;
    d.SignedInt = signedInt;
    d.DisplayKind = quint8(kind);
    d.ValueStrings = menuOf({{0, "Keypad"}, {1, "Control terminal"}, {2, "Remote"}, {3, "Option"}});
    auto p = make(d);
    // The own cell gets the same number as the one offered, so the two menu rows with 7 differ
    // solely in whether the value is passed in or already stored.
    p->UserSetting = valueOf(value);
    int reason = -1;
    QCOMPARE(p->IsInRange(ehiOFFLineEdit, given ? std::optional<qint32>(value) : std::nullopt, reason),
             inRange);
}

void tst_InvParam::rangeOfLimits_data() {
    QTest::addColumn<RInverterValue>("idfLow");
    QTest::addColumn<RInverterValue>("idfHigh");
    QTest::addColumn<RInverterValue>("low");
    QTest::addColumn<RInverterValue>("high");
    QTest::addColumn<bool>("valid");
    // The working limits have to lie within those of the definition, must not cross, and may not
    // be missing when the definition has them.
    QTest::newRow("same") << valueOf(0) << valueOf(10) << valueOf(0) << valueOf(10) << true;
    QTest::newRow("narrowed") << valueOf(0) << valueOf(10) << valueOf(2) << valueOf(8) << true;
    QTest::newRow("low below definition") << valueOf(0) << valueOf(10) << valueOf(-1) << valueOf(8) << false;
    QTest::newRow("high above definition") << valueOf(0) << valueOf(10) << valueOf(0) << valueOf(11) << false;
    QTest::newRow("crossed") << valueOf(0) << valueOf(10) << valueOf(6) << valueOf(5) << false;
    QTest::newRow("limit missing") << valueOf(0) << valueOf(10) << none() << valueOf(5) << false;
    // Without limits in the definition there is nothing to stay within, and -50 to 50 is accepted.
    QTest::newRow("no definition limits") << none() << none() << valueOf(-50) << valueOf(50) << true;
    QTest::newRow("none at all") << none() << none() << none() << none() << true;
}

void tst_InvParam::rangeOfLimits() {
    QFETCH(RInverterValue, idfLow);
    QFETCH(RInverterValue, idfHigh);
    QFETCH(RInverterValue, low);
    QFETCH(RInverterValue, high);
    QFETCH(bool, valid);
    RInvParamDescriptor d = descriptor();
    d.IdfRangeLow = idfLow;
    d.IdfRangeHigh = idfHigh;
    auto p = make(d);
    // make() works from the definition's limits; the limits in force are overwritten afterwards,
    // as a script or another parameter could do.
    p->RangeLow = low;
    p->RangeHigh = high;
    int reason = -1;
    QCOMPARE(p->IsInRange(ehiRange, std::nullopt, reason), valid);
    // The range column reports its verdict through the return value alone; the reason stays 0 even
    // for crossed limits.
    QCOMPARE(reason, 0);
}

void tst_InvParam::deactivatedMenuEntry() {
    RInvParamDescriptor d = descriptor();
    d.DisplayKind = edkMenu;
    d.IdfRangeLow = valueOf(0);
    d.IdfRangeHigh = valueOf(3);
    d.ValueStrings = menuOf({{0, "off"}, {1, "on"}, {2, "auto"}});
    auto p = make(d);
    p->UserSetting = valueOf(1);
    int reason = -1;
    QVERIFY(p->IsInRange(ehiOFFLineEdit, std::nullopt, reason));
    d.ValueStrings[1].Deactivated = true;
    // The parameter's own definition is changed through EditDesc(); setting the flag in the local
    // descriptor does not stand in for it.
    p->EditDesc().ValueStrings[1].Deactivated = true;
    QVERIFY(p->IsValueDeactivated(1));
    QVERIFY(!p->IsInRange(ehiOFFLineEdit, std::nullopt, reason));
    // A deactivated entry is refused without a reason of its own, so 0 must not be read as "in
    // range"; the return value decides.
    QCOMPARE(reason, 0);
    // A deactivated parameter's own user setting is never out of range.
    p->Deactivated = true;
    QVERIFY(p->IsInRange(ehiOFFLineEdit, std::nullopt, reason));
    // Loading the definition again switches every entry on.
    p->InitRuntime();
    QVERIFY(!p->IsValueDeactivated(1));
}

// However an entry was switched off after the last reset (an edit of the
// parameter's own definition, a value rule, a replaced or shared definition,
// in the main or the alternative menu), the next reset switches it on again;
// so does a second reset after another change.
void tst_InvParam::resetActivatesEveryMenuEntry_data() {
    QTest::addColumn<int>("how");
    QTest::newRow("edited entry") << 0;
    QTest::newRow("value rule") << 1;
    QTest::newRow("alternative menu") << 2;
    QTest::newRow("replaced definition") << 3;
    QTest::newRow("shared definition") << 4;
}

void tst_InvParam::resetActivatesEveryMenuEntry() {
    QFETCH(int, how);
    RInvParamDescriptor d = descriptor();
    d.DisplayKind = edkMenu;
    // This descriptor keeps every entry active throughout; the changed copies are made from it in
    // each round.
    d.ValueStrings = menuOf({{0, "off"}, {1, "on"}, {2, "auto"}});
    d.ValueStringsAlt1 = menuOf({{0, "none"}, {1, "one"}});
    auto p = make(d);
    // Looks through both menus, because an entry may be switched off in the alternative one as
    // well.
    auto anyDeactivated = [&] {
        for (const AR_ValStringArray* menu : {&p->Desc().ValueStrings, &p->Desc().ValueStringsAlt1})
            for (const RValString& e : *menu)
                if (e.Deactivated)
                    return true;
        return false;
    };
    // The second round starts from a parameter that has already been reset, so a reset that
    // restores the entries just once would fail here.
    for (int round = 0; round < 2; ++round) {
        p->ResetRuntimeValues();
        QVERIFY(!anyDeactivated());
        RInvParamDescriptor off = d;
        off.ValueStrings[2].Deactivated = true;
        switch (how) {
        case 0: p->EditDesc().ValueStrings[2].Deactivated = true; break;
        // Takes the value 2 and not an index; in this menu the two happen to be the same.
        case 1: p->DeactivateMenuValue(2); break;
        case 2: p->EditDesc().ValueStringsAlt1[1].Deactivated = true; break;
        case 3: p->SetDesc(off); break;
        case 4: p->ShareDesc(std::make_shared<RInvParamDescriptor>(off)); break;
        }
        // Confirms that the chosen way really switched an entry off. Otherwise the check after the
        // reset would pass without having tested anything.
        QVERIFY2(anyDeactivated(), qPrintable(QStringLiteral("round %1").arg(round)));
        p->ResetRuntimeValues();
        QVERIFY2(!anyDeactivated(), qPrintable(QStringLiteral("round %1").arg(round)));
        QVERIFY(!p->IsValueDeactivated(2));
    }
}

void tst_InvParam::chainMembers() {
    RInvParamDescriptor d = descriptor();
    bool error = false;
    // In this text '*' ties an entry to the one before it and ':' starts a new chain, so 1, 2, 3
    // form one chain and 4, 5 another.
    ParseValStrings(d.ValueStrings, QStringLiteral(R"(1:"a",2*"b",3*"c",4:"d",5*"e")"), error, QString());
    auto p = make(d);
    QVERIFY(p->IsChainedMember(3, 1));
    // The first entry belongs to its own chain.
    QVERIFY(p->IsChainedMember(1, 1));
    QVERIFY(!p->IsChainedMember(4, 1));
    QVERIFY(p->IsChainedMember(5, 4));
    // 9 starts no chain, so nothing is a member of it.
    QVERIFY(!p->IsChainedMember(1, 9));
}

// --- Communication actions ---------------------------------------------------

void tst_InvParam::writeAction_data() {
    QTest::addColumn<int>("invClass");
    QTest::addColumn<int>("runState");
    QTest::addColumn<QString>("ident");
    QTest::addColumn<qint32>("address");
    QTest::addColumn<qint32>("coil");
    QTest::addColumn<int>("commandKind");
    QTest::addColumn<bool>("storeCommand");
    QTest::addColumn<bool>("actionProcess");
    QTest::addColumn<qint32>("toWrite");
    // A raw bit mask of the communication actions, compared as a number so that an extra bit is
    // noticed too.
    QTest::addColumn<int>("pendingBefore");
    QTest::addColumn<int>("pending");
    QTest::addColumn<bool>("processFlag");
    QTest::addColumn<QString>("message");

    const QString a = QStringLiteral("A001");
    const int stopped = 0, running = 2;
    auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };
    //                          class     run      ident  addr  coil cmd store  AP     value before pending process message
    row("family 3 stopped")   << int(eicR52) << stopped << a << 5 << -1 << 0 << false << false << 1 << 0 << 0x10 << false << "";
    row("family 3 running")   << int(eicR52) << running << a << 5 << -1 << 0 << false << false << 1 << 0 << 0x10 << false << "";
    // The process flag needs both a running inverter and a parameter marked for it; the next row,
    // stopped, gets the same action without the flag.
    row("family 3 running, action process") << int(eicR52) << running << a << 5 << -1 << 0 << false << true << 1 << 0 << 0x10 << true << "";
    row("family 3 stopped, action process") << int(eicR52) << stopped << a << 5 << -1 << 0 << false << true << 1 << 0 << 0x10 << false << "";
    // Without an address no action is raised. While the inverter is running this is reported in
    // the status line; when it is stopped, as in the row after it, nothing is said.
    row("family 3 running, no address")
        << int(eicR52) << running << "MODBUS_VEXOPROXY" << -1 << -1 << 0 << false << false << 1 << 0 << 0
        << false << "Write of parameter MODBUS_VEXOPROXY failed1, address not defined";
    row("family 3 stopped, no address") << int(eicR52) << stopped << a << -1 << -1 << 0 << false << false << 1 << 0 << 0 << false << "";
    row("family 24 running") << int(eicZ52) << running << a << 5 << -1 << 0 << false << false << 1 << 0 << 0x10 << false << "";
    row("run table while running") << int(eicMV52) << running << a << 5 << -1 << 0 << false << false << 1 << 0 << 0x10 << false << "";
    // The identifier alone changes the way here: the same class and address would otherwise give
    // the block write of the row above.
    row("autotuning pseudo parameter") << int(eicMV52) << stopped << "ATWIZ_H01" << 5 << -1 << 0 << false << false << 1 << 0 << 0x20 << false << "";
    // Families 1 and 2 get an action of their own, 0x04, in place of the 0x10 of the newer
    // families.
    row("family 1 verifies") << int(eicR41) << stopped << a << 5 << -1 << 0 << false << false << 1 << 0 << 0x04 << false << "";
    row("family 2 verifies") << int(eicKT41) << running << a << 5 << -1 << 0 << false << false << 1 << 0 << 0x04 << false << "";
    row("family 1 without address") << int(eicR41) << stopped << a << -1 << -1 << 0 << false << false << 1 << 0 << 0 << false << "";
    // A coil takes precedence over the register address, although 5 is also given.
    row("coil") << int(eicMV52) << stopped << a << 5 << 12 << 0 << false << false << 1 << 0 << 0x200 << false << "";
    row("command") << int(eicR52) << stopped << a << 5 << -1 << 3 << false << false << 1 << 0 << 0x40 << false << "";
    // For commands a value of 0 withdraws a request that is still waiting instead of sending 0 to
    // the inverter.
    row("command zero removes") << int(eicR52) << stopped << a << 5 << -1 << 3 << false << false << 0 << 0x40 << 0 << false << "";
    row("store") << int(eicR52) << stopped << a << -1 << -1 << 0 << true << false << 1 << 0 << 0x80 << false << "";
    // Just the store bit is taken back: 0x82 without 0x80 leaves 0x02, the read that was also
    // pending.
    row("store zero removes") << int(eicR52) << stopped << a << -1 << -1 << 0 << true << false << 0 << 0x82 << 0x02 << false << "";
}

void tst_InvParam::writeAction() {
    QFETCH(int, invClass);
    QFETCH(int, runState);
    QFETCH(QString, ident);
    QFETCH(qint32, address);
    QFETCH(qint32, coil);
    QFETCH(int, commandKind);
    QFETCH(bool, storeCommand);
    QFETCH(bool, actionProcess);
    QFETCH(qint32, toWrite);
    QFETCH(int, pendingBefore);
    QFETCH(int, pending);
    QFETCH(bool, processFlag);
    QFETCH(QString, message);

    TFakeOwner owner{services};
    owner.cls = Enum_InvClass(invClass);
    owner.runState = runState;
    RInvParamDescriptor d = descriptor(ident);
    d.IdfAddress = address;
    d.ModbusCoil = coil;
    d.CommandKind = commandKind;
    d.IsStoreCommand = storeCommand;
    d.ActionProcess = actionProcess;
    auto p = make(d, &owner);
    // Set before the call, so that the rows which remove an action have something to remove.
    p->PendingActions = quint16(pendingBefore);
    p->SetEEForWrite(toWrite);
    p->SetSuitableCommActionForWriting();
    QCOMPARE(int(p->PendingActions), pending);
    QCOMPARE(p->WriteProcessFlag, processFlag);
    // Joining the lines compares their number as well as their text; an empty expectation means
    // that no message was shown.
    QCOMPARE(status.join(QLatin1Char('|')), message);
}

void tst_InvParam::writeActionStamp() {
    TFakeOwner owner{services};
    owner.stamp = 77;
    RInvParamDescriptor d = descriptor(QStringLiteral("A020"));
    d.CommandKind = 1;
    auto p = make(d, &owner);
    p->SetEEForWrite(1);
    p->SetSuitableCommActionForWriting();
    // The stamp records when the action was raised and is what IsUpdatedSince() later compares
    // against.
    QCOMPARE(p->ActionStamp, quint64(77));
    QCOMPARE(owner.a020Values, QList<qint32>{1}); // family 3 notes the multi-speed value

    // A removal keeps the old stamp.
    owner.stamp = 90;
    p->SetEEForWrite(0);
    p->SetSuitableCommActionForWriting();
    QCOMPARE(p->ActionStamp, quint64(77));
    QCOMPARE(p->PendingActions, quint16(0));

    // Without inverter nothing happens.
    auto lone = make(descriptor());
    lone->SetEEForWrite(1);
    lone->SetSuitableCommActionForWriting();
    // The action depends on the inverter's class and state, so without an owner none is chosen and
    // the request is ignored.
    QCOMPARE(lone->PendingActions, quint16(0));
}

void tst_InvParam::writeChoiceWhileRunning_data() {
    QTest::addColumn<bool>("rte");
    QTest::addColumn<bool>("ioArea");
    QTest::addColumn<QString>("kpxDescriptor");
    QTest::addColumn<QString>("kpxFunction");
    QTest::addColumn<bool>("motorSelection");
    QTest::addColumn<int>("motorSet");
    QTest::addColumn<int>("pending");
    QTest::addColumn<QString>("notWriteable");
    QTest::addColumn<QString>("message");

    // This text can arrive in two places, the owner's list and the status line, and the rows tell
    // them apart.
    const QString refused = QStringLiteral("A001 cannot be written during RUN");
    // A parameter that is not marked for writing during RUN is told to the owner alone. A missing
    // descriptor, one row down, is also shown in the status line.
    QTest::newRow("not writeable in run") << false << true << "F1" << "01" << true << 1 << 0 << refused << "";
    QTest::newRow("no descriptor") << true << true << "" << "01" << true << 1 << 0 << refused << refused;
    QTest::newRow("kpx write") << true << true << "F1" << "01" << true << 1 << 0x20 << "" << "";
    // A function that starts with 2 belongs to the second motor and needs the motor selection to
    // be available, whichever set is active.
    QTest::newRow("second motor, no selection") << true << true << "F1" << "2x" << false << 1 << 0 << ""
        << "Second motor parameter A001 cannot be written with KPX while second motor mode disabled";
    // 2MON goes further and needs set 2 to be active; "2x" with set 1 is written in a later row.
    QTest::newRow("second motor needed, set 1") << true << true << "F1" << "2MON" << true << 1 << 0 << ""
        << "Second motor parameter A001 cannot be written while second motor not activated";
    QTest::newRow("second motor needed, set 2") << true << true << "F1" << "2mon" << true << 2 << 0x20 << "" << "";
    QTest::newRow("second motor, set 1") << true << true << "F1" << "2x" << true << 1 << 0x20 << "" << "";
    // Outside the IO area the write is dropped without any message, so the pending mask is the one
    // place where this shows.
    QTest::newRow("outside the IO area") << true << false << "F1" << "01" << true << 1 << 0 << "" << "";
}

void tst_InvParam::writeChoiceWhileRunning() {
    QFETCH(bool, rte);
    QFETCH(bool, ioArea);
    QFETCH(QString, kpxDescriptor);
    QFETCH(QString, kpxFunction);
    QFETCH(bool, motorSelection);
    QFETCH(int, motorSet);
    QFETCH(int, pending);
    QFETCH(QString, notWriteable);
    QFETCH(QString, message);

    TFakeOwner owner{services};
    owner.cls = eicR41; // family 1, no RUN table
    owner.runState = 2;
    owner.pidEnabled = true;
    owner.motorSelection = motorSelection;
    owner.motorSet = motorSet;
    RInvParamDescriptor d = descriptor();
    d.Rte = rte;
    d.IoArea = ioArea;
    d.KpxDescriptor = kpxDescriptor;
    d.KpxFunction = kpxFunction;
    auto p = make(d, &owner);
    // Left over from an earlier write on purpose: choosing an action has to clear it, even when
    // the write is refused.
    p->WriteProcessFlag = true;
    p->ChooseWriteAction();
    QCOMPARE(int(p->PendingActions), pending);
    // PID is enabled in each row, so the flag follows whether a write was raised and is not left
    // set by a refusal.
    QCOMPARE(p->KpxPidFlag, pending != 0);
    QVERIFY(!p->WriteProcessFlag);
    QCOMPARE(owner.notWriteable.join(QLatin1Char('|')), notWriteable);
    QCOMPARE(status.join(QLatin1Char('|')), message);
    // The change is counted whether or not it leads to a write.
    QCOMPARE(p->ChangeCount, 1);
}

void tst_InvParam::readAction_data() {
    QTest::addColumn<int>("invClass");
    QTest::addColumn<qint32>("address");
    QTest::addColumn<qint32>("coil");
    QTest::addColumn<bool>("withoutAddress");
    QTest::addColumn<bool>("viaDisplay");
    QTest::addColumn<bool>("added");
    QTest::addColumn<int>("pending");
    QTest::newRow("register") << int(eicR52) << 5 << -1 << false << false << true << 0x2;
    // Lets a parameter be read although it has no register; without the flag, in the next row, the
    // call answers false and nothing is pending.
    QTest::newRow("without address flag") << int(eicR52) << -1 << -1 << true << false << true << 0x2;
    QTest::newRow("nothing to read") << int(eicR52) << -1 << -1 << false << false << false << 0;
    // As with writing, the coil wins over the register address.
    QTest::newRow("coil") << int(eicMV52) << 5 << 3 << false << false << true << 0x400;
    QTest::newRow("display on family 2") << int(eicPN3) << 5 << -1 << false << true << true << 0x100;
    // Reading through the display is a matter of family 2. On family 1 the flag is ignored and the
    // register is read as usual.
    QTest::newRow("display flag on family 1") << int(eicR41) << 5 << -1 << false << true << true << 0x2;
}

void tst_InvParam::readAction() {
    QFETCH(int, invClass);
    QFETCH(qint32, address);
    QFETCH(qint32, coil);
    QFETCH(bool, withoutAddress);
    QFETCH(bool, viaDisplay);
    QFETCH(bool, added);
    QFETCH(int, pending);
    TFakeOwner owner{services};
    owner.cls = Enum_InvClass(invClass);
    RInvParamDescriptor d = descriptor();
    d.IdfAddress = address;
    d.ModbusCoil = coil;
    d.ReadWithoutAddress = withoutAddress;
    d.ReadViaDisplay = viaDisplay;
    auto p = make(d, &owner);
    QCOMPARE(p->SetSuitableCommActionForReading(), added);
    QCOMPARE(int(p->PendingActions), pending);
}

void tst_InvParam::queueRead() {
    TFakeOwner owner{services};
    auto p = make(descriptor(QStringLiteral("A001")), &owner);
    auto dep = make(descriptor(QStringLiteral("A002")), &owner);
    p->EditLinks().MyScriptReadASAssignmentsDependOfFollowingParameters << dep.get();
    // A cycle of read dependencies ends.
    dep->EditLinks().MyScriptReadASAssignmentsDependOfFollowingParameters << p.get();
    p->ActualSetting[0] = valueOf(4);
    p->ActualSetting[0].Evaluated = true;

    p->QueueRead(nullptr, 0);
    QCOMPARE(owner.newRecepts, QList<Enum_ReceptKind>{erkParamRead});
    // Each parameter enters the batch once, the one asked for first and then the one its read
    // script depends on.
    QCOMPARE(owner.addedToRecept, (QStringList{"A001", "A002"}));
    QCOMPARE(p->PendingActions, CommActionMask(ecaReadBlock));
    QVERIFY(!p->ActualSetting[0].Evaluated);
    // An ordinary read marks the value for a new evaluation but keeps it, so there is still
    // something to show until the answer arrives.
    QVERIFY(p->ActualSetting[0].Valid);

    // Reading all actual settings drops the old value; a batch script reads
    // into slot 1.
    owner.addedToRecept.clear();
    owner.batchKind = erkReadAllAS;
    dep->EditLinks().MyScriptReadASAssignmentsDependOfFollowingParameters.clear();
    p->QueueRead(nullptr, 0);
    QVERIFY(!p->ActualSetting[0].Valid);
    owner.batchKind = erkScript;
    p->QueueRead(nullptr, 0);
    QCOMPARE(p->ActiveSlot, 1);

    // A write-only parameter warns.
    RInvParamDescriptor d = descriptor(QStringLiteral("C001"));
    d.IsWriteOnly = true;
    auto w = make(d, &owner);
    w->QueueRead(nullptr, 0);
    // The status list holds the warning alone, so the reads above were silent. The warning does
    // not stop the read from being queued by itself.
    QCOMPARE(status, QStringList{"internal warning: reading writeonly parameter C001 could fail"});
}

void tst_InvParam::actionFinished() {
    TFakeOwner owner{services};
    auto a1 = make(descriptor(QStringLiteral("A001")), &owner);
    auto a2 = make(descriptor(QStringLiteral("A002")), &owner);
    // Registered in lower case, as the parameter finds its neighbour through the owner's
    // FindParam().
    owner.params.insert(QStringLiteral("a001"), a1.get());
    owner.params.insert(QStringLiteral("a002"), a2.get());
    a1->CommActionFinished(ecaWrite);
    // Finishing the write of A001 opens a batch that reads it back together with A002, as the
    // order of the list shows.
    QCOMPARE(owner.newRecepts, QList<Enum_ReceptKind>{erkReRead});
    QCOMPARE(owner.addedToRecept, (QStringList{"A001", "A002"}));
    QCOMPARE(owner.queuedChecks, 1);

    RInvParamDescriptor d = descriptor(QStringLiteral("C010"));
    d.StoresOnWrite = true;
    auto store = make(d, &owner);
    store->CommActionFinished(ecaWrite);
    // Once the values are stored in the inverter, the list of those written since the last store
    // starts again from empty.
    QCOMPARE(owner.writtenListCleared, 1);
    QCOMPARE(owner.queuedChecks, 2);
}

void tst_InvParam::updatedSince() {
    auto p = make(descriptor(QStringLiteral("A001")));
    auto q = make(descriptor(QStringLiteral("A002")));
    auto r = make(descriptor(QStringLiteral("A003")));
    TParamCollection batch;
    batch.ReceptMode = true;
    // The third parameter is left out of the batch on purpose; it is linked but must not be asked.
    batch.Add(p.get());
    batch.Add(q.get());
    p->EditLinks().MyScriptIncludesFollowingParameters << q.get() << r.get();
    q->EditLinks().MyScriptIncludesFollowingParameters
        << p.get(); // a cycle answers true when re-entered

    p->ActionStamp = 10;
    p->UpdatedStamp = 11;
    // The action was raised at 10, no earlier than the stamp asked for, so the update at 11
    // answers yes and the one at 9 no, without a look at the links.
    QVERIFY(p->IsUpdatedSince(&batch, 10));  // raised at the stamp: its own update decides
    p->UpdatedStamp = 9;
    QVERIFY(!p->IsUpdatedSince(&batch, 10));

    p->ActionStamp = 5; // raised before the batch: the parameters it includes decide
    q->ActionStamp = 20;
    q->UpdatedStamp = 15;
    // No update is recorded for this one, so asking it would turn the last answer below into
    // false.
    r->ActionStamp = 20; // not in the batch: not asked
    // The included parameter was last updated at 15, before 16; moving it to 17 changes the
    // answer.
    QVERIFY(!p->IsUpdatedSince(&batch, 16));
    q->UpdatedStamp = 17;
    QVERIFY(p->IsUpdatedSince(&batch, 16));
    // The mark that stops the cycle has to be taken back, or the next question would be answered
    // as if it were re-entered.
    QVERIFY(!p->InUpdateCheck);
}

// --- Setters and scripts -----------------------------------------------------

void tst_InvParam::setASRunsScripts_data() {
    QTest::addColumn<int>("flowCode");
    QTest::addColumn<bool>("withWriteScript");
    QTest::addColumn<QStringList>("runs");
    QTest::addColumn<bool>("writePending");

    // The numbers are the script events: 3 is ChangeAS and 1 is WriteAS. ChangeAS runs first, and
    // the write script then takes the place of the direct write, so nothing is pending.
    QTest::newRow("user edit") << int(eecUserClickOrPressChangesValue) << true
                               << QStringList{"3:chas", "1:wras"} << false;
    // Without a write script the value itself is prepared for writing.
    QTest::newRow("user edit, no write script") << int(eecUserClickOrPressChangesValue) << false
                                                << QStringList{"3:chas"} << true;
    // An assignment from a script runs ChangeAS but neither WriteAS nor a write, so a calculated
    // value is not sent by itself. A value loaded from a file runs nothing at all.
    QTest::newRow("script assigns") << int(eecScriptSetsValue) << true << QStringList{"3:chas"} << false;
    QTest::newRow("file assigns") << int(eecReadFileSetsValue) << true << QStringList{} << false;
}

void tst_InvParam::setASRunsScripts() {
    QFETCH(int, flowCode);
    QFETCH(bool, withWriteScript);
    QFETCH(QStringList, runs);
    QFETCH(bool, writePending);
    TFakeOwner owner{services};
    RInvParamDescriptor d = descriptor();
    d.ChangeAS = QStringLiteral("chas");
    d.WriteAS = withWriteScript ? QStringLiteral("wras") : QString();
    auto p = make(d, &owner);
    int notified = 0;
    // The listener gets a flow extended by the notification code, so it can tell where a change
    // came from; it is told once, however many scripts ran.
    p->OnChange = [&](TInvParam* changed, TExecFlow* flow) {
        QCOMPARE(changed, p.get());
        QVERIFY(FlowContains(flow, eecSetActVal_Notify));
        ++notified;
    };
    // A script's assignment happens inside a running flow, so its code is added to an existing one
    // instead of starting it.
    TExecFlow* flow = flowCode == eecScriptSetsValue
                          ? AddToFlow(NewFlow(eecLoopstart), eecScriptSetsValue)
                          : NewFlow(Enum_ExecFlowCode(flowCode));
    p->SetAS(42, true, flow);
    QCOMPARE(owner.scriptRuns, runs);
    QCOMPARE(p->GetAS().Value, 42);
    QCOMPARE(p->EEForWrite.Changed, writePending);
    QCOMPARE(p->EEForWrite.Value, writePending ? 42 : 0);
    QCOMPARE(notified, 1);
}

void tst_InvParam::userSettingRunsScripts() {
    TAnnouncingOwner owner{services};
    QSignalSpy edited(owner.announcer.get(), &TInverterNotifier::ProjectDataEdited);
    owner.onLineMode = eolmDirect; // Direct mode writes changed user settings at once
    RInvParamDescriptor d = descriptor();
    d.ChangeUS = QStringLiteral("chus");
    d.WriteUS = QStringLiteral("wrus");
    d.IdfRangeLow = valueOf(0);
    d.IdfRangeHigh = valueOf(10);
    auto p = make(d, &owner);
    p->UserSetting = valueOf(3);
    // Event 5 is ChangeUS, event 4 is WriteUS. A failure of the first must not keep the second
    // from running.
    owner.onScript = [](TInvParam*, int event) { return event != 5; }; // ChangeUS fails
    p->SetColumnValue(ehiOFFLineEdit, 7, NewFlow(eecUserClickOrPressChangesValue), true, QString(), true);
    QCOMPARE(owner.scriptRuns, (QStringList{"5:chus", "4:wrus"}));
    QCOMPARE(p->UserSetting.Value, 7);
    QVERIFY(p->UserSetting.Changed);
    // The value before the edit is kept aside, here the 3 set above.
    QCOMPARE(p->OldUserSetting.Value, 3);
    // The cell has one result field, so the last script to run decides what remains in it.
    QCOMPARE(p->UserSetting.ScriptResult, 0); // the later WriteUS ran fine
    QVERIFY(!edited.isEmpty()); // the project that holds the inverter is modified

    // Without recalculation and outside Direct mode no script runs; a cell
    // without value is not marked changed.
    owner.scriptRuns.clear();
    owner.onLineMode = 0;
    p->SetColumnValue(ehiOFFLineEdit, 9, NewFlow(eecUserClickOrPressChangesValue), false, QString(), false);
    QVERIFY(owner.scriptRuns.isEmpty());
    QVERIFY(!p->UserSetting.Valid);
    // With the valid argument false the 9 is not kept; the cell is emptied to 0.
    QCOMPARE(p->UserSetting.Value, 0);
    QVERIFY(!p->UserSetting.Changed);

    // A failed ChangeUS keeps its result code.
    p->SetColumnValue(ehiOFFLineEdit, 2, NewFlow(eecUserClickOrPressChangesValue), true, QString(), true);
    // Direct mode is off by now, so no WriteUS follows that could overwrite the 1 of the failed
    // ChangeUS.
    QCOMPARE(p->UserSetting.ScriptResult, 1);
}

void tst_InvParam::actualColumnIgnoredDuringWriteAS() {
    TFakeOwner owner{services};
    RInvParamDescriptor d = descriptor();
    d.WriteAS = QStringLiteral("wras");
    auto p = make(d, &owner);
    // The WriteAS script tries to set the actual setting through the grid
    // column while it runs; that is ignored, and no second run starts.
    owner.onScript = [](TInvParam* param, int event) {
        // Event 1 is WriteAS. The nested call takes the same way as an edit in the grid and would
        // start the script again without end.
        if (event == 1)
            param->SetColumnValue(ehiActualValue, 99, NewFlow(eecHIDSet_GenVal), false, QString(), true);
        return true;
    };
    p->SetColumnValue(ehiActualValue, 5, NewFlow(eecUserClickOrPressChangesValue), false, QString(), true);
    QCOMPARE(owner.scriptRuns, QStringList{"1:wras"});
    // The 5 of the outer call stays and the 99 is gone.
    QCOMPARE(p->GetAS().Value, 5);
    // The guard must be released, or later edits of the actual setting would be ignored too.
    QVERIFY(!p->InRecalcWriteAS);
}

void tst_InvParam::directModeRangeRefusal() {
    TFakeOwner owner{services};
    owner.onLineMode = eolmDirect;
    RInvParamDescriptor d = descriptor();
    d.IdfRangeLow = valueOf(0);
    d.IdfRangeHigh = valueOf(10);
    d.Unit = QStringLiteral("s");
    auto p = make(d, &owner);
    p->UserSetting = valueOf(4);

    bool refused = false;
    // Passing the pointer is what asks for a refusal: 11 is above 10, so the old 4 stays, the
    // pointer is set and the limits are shown with their unit.
    p->SetColumnValue(ehiOFFLineEdit, 11, NewFlow(eecUserClickOrPressChangesValue), true, QString(), true,
                      &refused);
    QCOMPARE(p->UserSetting.Value, 4);
    QVERIFY(refused);
    QCOMPARE(status, QStringList{"Out of range (0...10s)"});

    // In range: taken, nothing refused.
    refused = false;
    status.clear();
    p->SetColumnValue(ehiOFFLineEdit, 7, NewFlow(eecUserClickOrPressChangesValue), true, QString(), true,
                      &refused);
    QCOMPARE(p->UserSetting.Value, 7);
    QVERIFY(!refused);
    QVERIFY(status.isEmpty());

    // Not asked to refuse: the value is taken (the grid marks it).
    p->SetColumnValue(ehiOFFLineEdit, 11, NewFlow(eecUserClickOrPressChangesValue), true, QString(), true);
    QCOMPARE(p->UserSetting.Value, 11);

    // The actual setting column always refuses. Once its box is answered,
    // the status line shows again the state it showed before.
    services.ShowStatusMsg(QStringLiteral("Ready"), 0);
    status.clear();
    p->SetColumnValue(ehiActualValue, 12, NewFlow(eecUserClickOrPressChangesValue), false, QString(), true);
    QVERIFY(!p->GetAS().Valid);
    QCOMPARE(status, (QStringList{"Out of range", "Ready"}));
    // Emptying the cell is not judged against the limits, so the number of status lines stays at
    // two.
    p->SetColumnValue(ehiActualValue, 0, NewFlow(eecUserClickOrPressChangesValue), false, QString(), false);
    QVERIFY(!p->GetAS().Valid);
    QCOMPARE(status.size(), 2);
}

void tst_InvParam::columnValueOnlyActualInOtherSlot() {
    auto p = make(descriptor());
    // Slots other than 0 hold actual settings for other uses, so edits of the user setting and the
    // default are ignored while one of them is active.
    p->ActiveSlot = 2;
    p->SetColumnValue(ehiOFFLineEdit, 3, NewFlow(eecUserClickOrPressChangesValue), false, QString(), true);
    p->SetColumnValue(ehiDefault, 3, NewFlow(eecUserClickOrPressChangesValue), false, QString(), true);
    QVERIFY(!p->UserSetting.Valid);
    QVERIFY(!p->DefaultValue.Valid);
    p->SetColumnValue(ehiActualValue, 3, NewFlow(eecUserClickOrPressChangesValue), false, QString(), true);
    QCOMPARE(p->ActualSetting[2].Value, 3);
    QVERIFY(!p->ActualSetting[0].Valid);
}

void tst_InvParam::defaultColumnClearsEvenWhenEqual() {
    TAnnouncingOwner owner{services};
    QSignalSpy edited(owner.announcer.get(), &TInverterNotifier::ProjectDataEdited);
    RInvParamDescriptor d = descriptor();
    d.IdfDefault = valueOf(0);
    auto p = make(d, &owner);
    // The cell holds 0 and the call passes 0 as well, so a comparison of the numbers alone would
    // skip it and leave both the value and this flag behind.
    p->DefaultValue.SetHasFloat(true);
    p->SetColumnValue(ehiDefault, 0, NewFlow(eecScriptSetsValue), false, QString(), false);
    QVERIFY(!p->DefaultValue.Valid);
    QVERIFY(!p->DefaultValue.HasFloat());
    QVERIFY(!edited.isEmpty()); // the project that holds the inverter is modified
}

void tst_InvParam::readScript() {
    TFakeOwner owner{services};
    RInvParamDescriptor d = descriptor();
    d.ReadAS = QStringLiteral("rdas");
    auto p = make(d, &owner);
    owner.onScript = [](TInvParam* param, int) {
        // The script doubles the raw value, so 42 can only come from the script and not from
        // copying the 21 that was read.
        param->ActualSetting[param->ActiveSlot] = RInverterValue::Of(param->EELastRead.Value * 2);
        return false;
    };
    p->SetEELastRead(21, true, true, ecaReadBlock);
    p->RecalcReadAS(NewFlow(eecReaddone));
    // A failed script still counts as evaluated. It is not repeated until a new reading clears the
    // mark.
    p->RecalcReadAS(NewFlow(eecReaddone)); // evaluated: no second run
    QCOMPARE(owner.scriptRuns, QStringList{"2:rdas"});
    QCOMPARE(p->GetAS().Value, 42);
    QCOMPARE(p->ActualSetting[0].ScriptResult, 1);
    QVERIFY(p->GetAS().Evaluated);

    // Without script the value read is copied and OnRead is told.
    auto plain = make(descriptor(), &owner);
    int reads = 0;
    plain->OnRead = [&](TInvParam*, TExecFlow*) { ++reads; };
    plain->SetEELastRead(7, true, true, ecaReadBlock);
    plain->RecalcReadAS(NewFlow(eecReaddone));
    QCOMPARE(plain->GetAS().Value, 7);
    QCOMPARE(reads, 1);
    plain->ActiveSlot = 1;
    plain->RecalcReadAS(NewFlow(eecReaddone));
    QCOMPARE(plain->ActualSetting[1].Value, 7);
    // OnRead is told for slot 0 only; filling slot 1 copies the value silently.
    QCOMPARE(reads, 1);
}

void tst_InvParam::aliasFollowsVariation() {
    TFakeOwner owner{services};
    RInvParamDescriptor vd = descriptor(QStringLiteral("b084"));
    vd.IsVariation = true;
    auto variation = make(vd, &owner);
    auto alias = make(descriptor(QStringLiteral("ALIAS_b084")), &owner);
    // The link goes both ways, so each side forwards its changes to the other and has to recognise
    // its own echo.
    variation->AliasParam = alias.get();
    alias->VariationOf = variation.get();
    // The writes of the alias that set its variation.
    int aliasWrites = 0;
    // The flow code tells a write that came from the alias from one made by the user, who sets the
    // variation directly further below.
    variation->OnChange = [&aliasWrites](TInvParam*, TExecFlow* flow) {
        if (FlowContains(flow, eccAlias_IsSettingInvVariation))
            ++aliasWrites;
    };

    // The user sets the alias: the variation follows, and not back again.
    alias->SetColumnValue(ehiOFFLineEdit, 2, NewFlow(eecUserClickOrPressChangesValue), true, QString(), true);
    QCOMPARE(variation->GetAS().Value, 2);
    // More than one would mean that the variation set the alias, which then set the variation
    // again.
    QCOMPARE(aliasWrites, 1);

    // The user sets the variation: its alias's user setting follows.
    variation->SetAS(3, true, NewFlow(eecUserClickOrPressChangesValue));
    QCOMPARE(alias->UserSetting.Value, 3);
    // Still one: the user's change reached the alias but was not sent back.
    QCOMPARE(aliasWrites, 1);
    QCOMPARE(status.size(), 2); // two "Adapting variation:" lines
    // The old value is empty in the text because the variation had none before; the 2 is the value
    // taken from the alias.
    QVERIFY(status.at(0).startsWith(QStringLiteral("Adapting variation: Name of b084 (\"\" -> \"2\")")));
}

void tst_InvParam::dependencyAnalysis() {
    TFakeOwner owner{services};
    RInvParamDescriptor d = descriptor();
    d.ReadAS = QStringLiteral("r");
    d.WriteAS = QStringLiteral("w");
    d.ChangeUS = QStringLiteral("cu");
    auto p = make(d, &owner);
    QList<TInvParam*> targets;
    owner.onScript = [&](TInvParam*, int) {
        // The target is read while the script runs, the one time it is set. Afterwards it has to
        // be null again, or ordinary runs would be taken for an analysis.
        targets << owner.ScriptRunMode.AnalysisTarget;
        return true;
    };
    p->AnalyzeScriptDependencies(NewFlow(eecLoopstart));
    // The scripts are analysed in a fixed order, read, write and change of the user setting; the
    // empty ones are left out.
    QCOMPARE(owner.scriptRuns, (QStringList{"2:r", "1:w", "5:cu"}));
    QCOMPARE(targets, (QList<TInvParam*>{p.get(), p.get(), p.get()}));
    QVERIFY(p->DependenciesAnalysed);
    QCOMPARE(owner.ScriptRunMode.AnalysisTarget, nullptr);

    // The first failing script ends the analysis unsuccessfully, also when it raises.
    owner.scriptRuns.clear();
    owner.onScript = [](TInvParam*, int event) { return event != eseWriteAS; };
    p->AnalyzeScriptDependencies(NewFlow(eecLoopstart));
    // The third script is missing, since the analysis stops at the failure of WriteAS.
    QCOMPARE(owner.scriptRuns, (QStringList{"2:r", "1:w"}));
    QVERIFY(!p->DependenciesAnalysed);
    // The return type has to be spelled out, as a body that only throws would be deduced as void.
    // The exception must not leave the analysis, and the target must be cleared on this way too.
    owner.onScript = [](TInvParam*, int) -> bool { throw EQvError(QStringLiteral("bad")); };
    p->AnalyzeScriptDependencies(NewFlow(eecLoopstart));
    QVERIFY(!p->DependenciesAnalysed);
    QCOMPARE(owner.ScriptRunMode.AnalysisTarget, nullptr);
}

void tst_InvParam::writeFromOpc() {
    TFakeOwner owner{services};
    auto p = make(descriptor(), &owner);
    // A text that is no number is refused before anything changes: no value, no batch.
    QVERIFY(!p->WriteFromOPC(QVariant(QStringLiteral("twelve"))));
    QVERIFY(!p->GetAS().Valid);
    QVERIFY(owner.newRecepts.isEmpty());

    // Applied and queued: the write answers success.
    QVERIFY(p->WriteFromOPC(QVariant(12)));
    QCOMPARE(p->GetAS().Value, 12);
    // There is no write script, so the value itself is prepared for writing and a batch of its own
    // kind is opened.
    QVERIFY(p->EEForWrite.Changed);
    QCOMPARE(p->EEForWrite.Value, 12);
    QCOMPARE(owner.newRecepts, QList<Enum_ReceptKind>{erkOPCWrite});
    QCOMPARE(status, QStringList{"Writing OPC settings..."});
}

void tst_InvParam::shortTextAndHint() {
    RInvParamDescriptor d = descriptor();
    d.DisplayKind = edkMenu;
    d.ValueStrings = menuOf({{1, "Forward"}});
    auto p = make(d);
    // No value gives an empty text and not "unknown".
    QCOMPARE(p->GetShortASText(), QString());
    p->SetPrimaryAS(1);
    // The short form shows just the entry's text, while the column shows "1-Forward".
    QCOMPARE(p->GetShortASText(), QStringLiteral("Forward"));
    QCOMPARE(p->GetColumnText(ehiActualValue), QStringLiteral("1-Forward"));
    p->SetPrimaryAS(4);
    QCOMPARE(p->GetShortASText(), QStringLiteral("unknown (4)"));

    QCOMPARE(p->OutOfRangeHint(), QStringLiteral("Setting out of range"));
    auto q = make(descriptor(QStringLiteral("b082")));
    auto r = make(descriptor(QStringLiteral("H003")));
    // The hint names the parameters whose values set this one's limits, in the order they were
    // linked.
    p->EditLinks().MyRangeAssignedWithFollowingParams << q.get() << r.get();
    QCOMPARE(p->OutOfRangeHint(), QStringLiteral("Setting out of range. Check parameter(s): b082, H003"));
}

// --- Samples, quality, texts -------------------------------------------------

void tst_InvParam::samples() {
    auto p = make(descriptor());
    // A reference to the buffer itself, so the checks below see each sample as it arrives.
    TParamGraphData& b = p->SampleBuffers(1);
    b.Marker = 3;
    p->AddSample(10, 1);
    // Samples need a distance of at least 50 ms: after 49 the next one is dropped, and one more
    // millisecond lets it through.
    clock.Advance(49);
    p->AddSample(11, 1); // too close: dropped, marker kept
    QCOMPARE(b.Count, 1);
    QCOMPARE(b.Samples[0].Value, 10);
    QCOMPARE(b.Samples[0].Marker, 3);
    // The marker goes with the sample that was stored and is then reset, so it marks one point and
    // not all that follow.
    QCOMPARE(b.Marker, 0);
    b.Marker = 5;
    clock.Advance(1);
    p->AddSample(12, 1);
    QCOMPARE(b.Count, 2);
    QCOMPARE(b.Samples[1].Marker, 5);
    // Room is made for 50 samples while 2 are in use, so Count and not the size tells how many are
    // valid.
    QCOMPARE(b.Samples.size(), 50);
    QCOMPARE(p->SampleBuffers(0).Count, 0);

    // Starts at 2 because two samples are already stored, which brings the total to exactly 2000,
    // the most a buffer takes.
    for (int i = 2; i < 2000; ++i) {
        clock.Advance(50);
        p->AddSample(i, 1);
    }
    QCOMPARE(b.Count, 2000);
    b.Marker = 9;
    clock.Advance(50);
    p->AddSample(2000, 1); // full: dropped, but the marker is reset
    QCOMPARE(b.Count, 2000);
    QCOMPARE(b.Marker, 0);
    QCOMPARE(b.Samples.size(), 2000);
    // An index without a buffer is ignored and must not reach into memory.
    p->AddSample(1, 7); // no such buffer
}

void tst_InvParam::opcQuality_data() {
    QTest::addColumn<bool>("hasValue");
    QTest::addColumn<bool>("badSwitch");
    QTest::addColumn<bool>("uncertainSwitch");
    QTest::addColumn<int>("quality");
    // These are the OPC quality codes: 192 good, 64 uncertain and 0 bad. A value that is there is
    // good whatever the switches say; without one the bad switch is asked before the uncertain
    // one.
    QTest::newRow("value") << true << true << true << 192;
    QTest::newRow("no value, bad") << false << true << true << 0;
    QTest::newRow("no value, uncertain") << false << false << true << 64;
    QTest::newRow("never read, no switch") << false << false << false << 0;
}

void tst_InvParam::opcQuality() {
    QFETCH(bool, hasValue);
    QFETCH(bool, badSwitch);
    QFETCH(bool, uncertainSwitch);
    QFETCH(int, quality);
    auto p = make(descriptor());
    if (hasValue) {
        // The reading alone is not yet the actual setting; RecalcReadAS() copies it there.
        p->SetEELastRead(5, true, true, ecaReadBlock);
        p->RecalcReadAS(NewFlow(eecReaddone));
    }
    QCOMPARE(p->OPCQuality(badSwitch, uncertainSwitch), quality);
}

void tst_InvParam::columnTexts_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("showUnits");
    QTest::addColumn<bool>("passwordNeeded");
    QTest::addColumn<QString>("expected");
    QTest::newRow("identifier") << int(ehiIdentifier) << true << false << "A001";
    QTest::newRow("identifier with inverter") << int(ehiIdentifier2) << true << false << "Inv1.A001";
    // The limits 0 and 500 are shown with one decimal, joined by three dots, and the unit appears
    // once at the end.
    QTest::newRow("range") << int(ehiRange) << true << false << "0.0...50.0Hz";
    QTest::newRow("range without units") << int(ehiRange) << false << false << "0.0...50.0";
    QTest::newRow("range in AS units on a plain class") << int(ehiRange2) << false << false << "0.0...50.0";
    // The number comes from the definition's default 100, the unit from UnitDefault and not from
    // the "Hz" of the definition.
    QTest::newRow("default") << int(ehiDefault) << true << false << "10.0%";
    QTest::newRow("user setting") << int(ehiOFFLineEdit) << true << false << "12.5Hz";
    // The owner asks for a password here, so the value is replaced by a fixed mask that does not
    // betray its length.
    QTest::newRow("user setting, password needed") << int(ehiOFFLineEdit) << true << true << " *** ";
    QTest::newRow("actual setting") << int(ehiActualValue) << true << false << "3.0rpm";
    QTest::newRow("actual, password needed") << int(ehiActualValue) << true << true << " *** ";
    QTest::newRow("value") << int(ehiGenValue) << false << false << "3.0";
    // The address in use, 0x1F, comes first; the one from the definition, 0x10, is added because
    // the parameter is marked as moved.
    QTest::newRow("address replaced") << int(ehiAddress) << true << false << "001Fh (org $0010)";
    QTest::newRow("kmx address") << int(ehiKMXAddress) << true << false << "0Ah";
    // This row and the next show the descriptor's defaults, as the test sets neither field.
    QTest::newRow("io area") << int(ehiIOAREA) << true << false << "True";
    QTest::newRow("rte") << int(ehiRTE) << true << false << "False";
    QTest::newRow("unit") << int(ehiUnit) << true << false << "%";
    QTest::newRow("preview") << int(ehiPreviewSetting) << true << false << "";
    // Columns that need a view or a template to compare with stay empty or show a dash when there
    // is none.
    QTest::newRow("compared without view") << int(ehiComparedDefault) << true << false << "";
    QTest::newRow("status") << int(ehiStatus) << true << false << "";
    QTest::newRow("separator") << int(ehiSeparator) << true << false << "";
    QTest::newRow("template column") << int(ehiTemplateSetting) << true << false << "-";
}

void tst_InvParam::columnTexts() {
    QFETCH(int, column);
    QFETCH(bool, showUnits);
    QFETCH(bool, passwordNeeded);
    QFETCH(QString, expected);
    TFakeOwner owner{services};
    owner.passwordNeeded = passwordNeeded;
    // The units switch is a setting of the owner and has to be in place before the text is built.
    owner.switches.ShowUnits = showUnits;
    RInvParamDescriptor d = descriptor();
    d.DecimalPlaces = 1;
    d.Unit = QStringLiteral("Hz");
    d.IdfRangeLow = valueOf(0);
    d.IdfRangeHigh = valueOf(500);
    d.IdfDefault = valueOf(100);
    d.KmxAddress = 10;
    auto p = make(d, &owner);
    p->UnitAS = QStringLiteral("rpm");
    p->UnitDefault = QStringLiteral("%");
    p->UserSetting = valueOf(125);
    p->SetPrimaryAS(30);
    p->Address = 0x1F;
    p->OrgAddressReplaced = true;
    QCOMPARE(p->GetColumnText(column), expected);
}

void tst_InvParam::secretsMasked() {
    TFakeOwner owner{services};
    // No password is required of the owner and no flag is set in the descriptor, so the identifier
    // alone causes the masking.
    RInvParamDescriptor d = descriptor(QStringLiteral("IDENT_Password"));
    auto pw = make(d, &owner);
    // All three cells get the same number, so one search for "4711" covers each way it could leak.
    pw->UserSetting = valueOf(4711);
    pw->SetPrimaryAS(4711);
    pw->SetEEForWrite(4711);
    for (int column : {int(ehiOFFLineEdit), int(ehiOFFLineEdit2), int(ehiActualValue), int(ehiGenValue)})
        QVERIFY2(!pw->GetColumnText(column).contains(QStringLiteral("4711")), qPrintable(QString::number(column)));
    // The value column stays empty for such a parameter, where the setting columns show the mask.
    QCOMPARE(pw->GetColumnText(ehiGenValue), QString());
    QCOMPARE(pw->GetColumnText(ehiOFFLineEdit), QStringLiteral(" *** "));
    QVERIFY(!pw->GetASText().contains(QStringLiteral("4711")));
    QVERIFY(!pw->ValueAsText(4711).contains(QStringLiteral("4711")));
    ReportParamWriteSuccess(services, pw.get(), &owner);
    QCOMPARE(status.size(), 1);
    // The success line is still written and names the parameter; just the number in the brackets
    // is replaced.
    QVERIFY(status.at(0).startsWith(QStringLiteral("IDENT_Password write successful (")));
    QVERIFY(!status.at(0).contains(QStringLiteral("4711")));

    auto protect = make(descriptor(QStringLiteral("ident_protect")), &owner);
    protect->SetPrimaryAS(1234);
    QVERIFY(!protect->GetColumnText(ehiActualValue).contains(QStringLiteral("1234")));
    QVERIFY(!protect->GetColumnText(ehiGenValue).contains(QStringLiteral("1234")));

    // Other parameters report their value.
    auto plain = make(descriptor(), &owner);
    plain->SetEEForWrite(15);
    ReportParamWriteSuccess(services, plain.get(), &owner);
    // Index 1, since the masked password gave the one line before it; for an ordinary parameter
    // the written value appears.
    QCOMPARE(status.at(1), QStringLiteral("A001 write successful (15)"));
}

void tst_InvParam::templateKeys() {
    RInvParamDescriptor d = descriptor();
    d.DisplayKind = edkMenu;
    d.AccessType = eatReadonly;
    d.IdfRangeHigh = valueOf(9);
    d.Unit = QStringLiteral("A");
    d.DecimalPlaces = 2;
    auto p = make(d);
    p->UserSetting = valueOf(3);
    p->UserSetting.Changed = true;
    QStringList keys;
    // The last argument selects the full set of keys; without it the identifier alone is written.
    p->WriteTemplateKeys([&](const QString& k, const QString& v) { keys << k + QLatin1Char('=') + v; }, false);
    QCOMPARE(keys, QStringList{"Identifier=A001"});
    keys.clear();
    p->WriteTemplateKeys([&](const QString& k, const QString& v) { keys << k + QLatin1Char('=') + v; }, true);
    // The order of the keys is part of the expectation. Values are raw, so 9 and 3 appear without
    // the two decimals or the unit, and a missing default or low limit is written as one blank.
    QCOMPARE(keys, (QStringList{"Identifier=A001", "Name=Name of A001", "Description=", "Function=",
                                "Defaultvalue= ", "Rangelow= ", "Rangehigh=9", "UserSetting=3",
                                "UserSettingChanged=True", "DisplayKind=Menu", "Accesstype=Readonly",
                                "Unit=A", "DecimalPlaces=2"}));
}

void tst_InvParam::optionSlots() {
    TFakeOwner owner{services};
    owner.cls = eicKT_Q9;
    std::unique_ptr<TInvParam> slot[3];
    for (int i = 0; i < 3; ++i) {
        slot[i] = make(descriptor(QStringLiteral("def_Option%1").arg(i + 1)), &owner);
        // Each slot finds the others through the owner, hence the lower-case keys.
        owner.params.insert(QStringLiteral("def_option%1").arg(i + 1), slot[i].get());
    }
    slot[1]->SetPrimaryAS(5);  // a communication option
    slot[2]->SetPrimaryAS(20); // another kind
    // 3 is a communication option like the 5 in the second slot, and just one may be used, so the
    // newest choice stays and the older one is set to 0. The 20 in the third slot is of another
    // kind and remains.
    slot[0]->SetAS(3, true, NewFlow(eecUserClickOrPressChangesValue));
    QCOMPARE(slot[1]->GetAS().Value, 0);
    QCOMPARE(slot[2]->GetAS().Value, 20);
    // The text counts from 1, so "Slot 2" is slot[1].
    QCOMPARE(status, QStringList{"Option Slot 2 is reset, because only one \"communication\" Option may be used"});

    // Other classes and other values leave the slots alone.
    slot[1]->SetPrimaryAS(5);
    slot[0]->SetAS(18, true, NewFlow(eecUserClickOrPressChangesValue));
    QCOMPARE(slot[1]->GetAS().Value, 5);
    // The rule belongs to this class of inverter: the same 3 that caused the reset above changes
    // nothing on an MV52.
    owner.cls = eicMV52;
    slot[0]->SetAS(3, true, NewFlow(eecUserClickOrPressChangesValue));
    QCOMPARE(slot[1]->GetAS().Value, 5);
}

void tst_InvParam::secondAddressValue_data() {
    QTest::addColumn<int>("decimals");
    QTest::addColumn<int>("secondDecimals");
    QTest::addColumn<qint32>("value");
    QTest::addColumn<qint32>("second");
    QTest::newRow("same") << 2 << 2 << 1234 << 1234;
    // The second address has its own number of decimals: 12.5 is 125 with one decimal and 12500
    // with three.
    QTest::newRow("finer") << 1 << 3 << 125 << 12500;
    QTest::newRow("coarser") << 2 << 0 << 1299 << 12;
    // Digits that do not fit are cut off towards zero and not rounded: -12.99 with one decimal
    // gives -129, not -130.
    QTest::newRow("coarser negative") << 2 << 1 << -1299 << -129;
}

void tst_InvParam::secondAddressValue() {
    QFETCH(int, decimals);
    QFETCH(int, secondDecimals);
    QFETCH(qint32, value);
    QFETCH(qint32, second);
    RInvParamDescriptor d = descriptor();
    d.DecimalPlaces = decimals;
    d.SecondDecimalPlaces = secondDecimals;
    auto p = make(d);
    p->SetPrimaryAS(value);
    QCOMPARE(p->SecondAddressValue(), second);
}

void tst_InvParam::identifiersLoose_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("sign");
    QTest::newRow("same, other case") << "a001" << "A001" << 0;
    // Zeros after the leading letter do not count, so A001 and a1 are the same parameter; if
    // nothing but zeros follows, the letter alone remains.
    QTest::newRow("zeros after letter") << "A001" << "a1" << 0;
    QTest::newRow("all zeros") << "A000" << "a" << 0;
    // With equal lengths there are no zeros to strip, and 01 sorts before 10 as written.
    QTest::newRow("equal length stays") << "A01" << "A10" << -1;
    // Two letters do not form such a code, so the zero counts and sorts before the 1.
    QTest::newRow("not a code") << "AB01" << "AB1" << -1;
    QTest::newRow("empty") << "" << "A1" << -1;
    QTest::newRow("empty other side") << "A1" << "" << 1;
    QTest::newRow("different numbers") << "A002" << "a1" << 1;
}

void tst_InvParam::identifiersLoose() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, sign);
    const int r = CompareIdentifiersLoose(a, b);
    // Reduces the result to -1, 0 or 1, as just its sign is of interest and not its size.
    QCOMPARE((r > 0) - (r < 0), sign);
}

void tst_InvParam::sameDefault() {
    RInvParamDescriptor d = descriptor();
    d.DecimalPlaces = 1;
    d.IdfDefault = valueOf(1000); // 100.0
    auto a = make(d);
    RInvParamDescriptor e = descriptor();
    e.DecimalPlaces = 2;
    e.IdfDefault = valueOf(10190); // 101.90
    auto b = make(e);
    // The values are compared after scaling by their own decimals and with some tolerance: 100.0
    // and 101.90 count as the same, 103.00 no longer does.
    QVERIFY(SameDefaultValue(a.get(), b.get(), false));
    b->DefaultValue.Value = 10300;
    QVERIFY(!SameDefaultValue(a.get(), b.get(), false));
    QVERIFY(!SameDefaultValue(a.get(), nullptr, false));
    // With the last argument true the saved previous default is used. As none is saved yet, even
    // the same parameter does not match itself.
    QVERIFY(!SameDefaultValue(a.get(), a.get(), true)); // nothing saved yet
    // 990 with one decimal is 99.0, close enough to the present 100.0.
    a->PrevDefault = valueOf(990);
    a->PrevDefault.Evaluated = true;
    QVERIFY(SameDefaultValue(a.get(), a.get(), true));
    a->DefaultValue.Valid = false;
    // A default without a valid value matches nothing, whatever number is left in the cell.
    QVERIFY(!SameDefaultValue(a.get(), b.get(), false));
}

// Creates the test object and runs its slots under a QCoreApplication. The moc code has to follow
// here because the class is declared in this .cpp.
QTEST_GUILESS_MAIN(tst_InvParam)
#include "tst_InvParam.moc"
