/*
 * Runs the operation tools against a drive tool process on a serial line, with one inverter bound
 * to it. The free functions make the two texts both sides start from, parameter definitions and a
 * memory dump, which have to agree on addresses, sizes and byte order. Start writes them, launches
 * the tool, hooks up the recorders and scripted answers, then makes the managers and the inverter
 * and starts the timers that tick them. The Make... calls for another drive model only fill fields
 * that Start reads, so they come before it. The destructor takes everything down in a fixed order.
 */
#include "support/OperationDrive.h"

#include "support/QvTest.h"

#include "common/MainServices.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/InverterNotifier.h"
#include "operation/BatchScript.h"
#include "operation/InvControlBar.h"
#include "operation/Operation.h"
#include "operation/OperationDialogs.h"
#include "operation/SMngr.h"
#include "operation/StatesMngr.h"
#include "shell/CommServices.h"

#include <QtTest>

#include <csignal>

namespace qvtest {

QStringList OperationDefinitionLines(const QString& invClass) {
    QStringList lines{QStringLiteral("Definition for the operation tests"), QString(),
                      QStringLiteral("[inverter]"), QStringLiteral("class=") + invClass,
                      QStringLiteral("region=eu")};
    // Appends one [parameter] section, with the lines of `more` after the common ones. The
    // identifier doubles as the English name.
    auto param = [&lines](const char* ident, const char* address, int size,
                          const QStringList& more) {
        lines << QString() << QStringLiteral("[parameter]")
              << QStringLiteral("identifier=") + QLatin1String(ident)
              << QStringLiteral("name=en \"") + QLatin1String(ident) + QLatin1Char('"')
              << QStringLiteral("address=") + QLatin1String(address)
              << QStringLiteral("size=") + QString::number(size) << more;
    };
    const QStringList readOnly{QStringLiteral("rangelow=0"), QStringLiteral("rangehigh=65535"),
                               QStringLiteral("accesstype=Readonly")};
    const QStringList setting{QStringLiteral("rangelow=0"), QStringLiteral("rangehigh=1000"),
                              QStringLiteral("default=0")};
    param("IDENT_CheckType", "$0200", 2, readOnly);
    param("IDENT_Label", "$0202", 2,
          {QStringLiteral("displaykind=MenuOnly"),
           QStringLiteral("valuestrings=1:\"KT52-004\",2:\"KT52-007\",3:\"KT52-015\""),
           QStringLiteral("inverterproperty=1")});
    param("D003", "$40BA", 2, readOnly);
    param("D001", "$408C", 4,
          {QStringLiteral("rangelow=0"), QStringLiteral("rangehigh=2147483647"),
           QStringLiteral("accesstype=Readonly")});
    param("A061", "$0100", 2, setting);
    param("A062", "$0102", 2, setting);
    param("P001", "$0104", 2, setting);
    param("P002", "$0106", 2, setting);
    // Terminals: the input monitor (six inputs), the first input's function
    // and contact type, and the outputs with the relay output C026.
    param("D005", "$0300", 2,
          {QStringLiteral("rangelow=0"), QStringLiteral("rangehigh=63"),
           QStringLiteral("accesstype=Readonly")});
    param("C001", "$0302", 2, setting);
    param("C011", "$0304", 2, setting);
    param("C021", "$0306", 2, setting);
    param("C022", "$0308", 2, setting);
    param("C026", "$030A", 2, setting);
    // Frequency source (2: the tool's setpoint) and the setpoint of set 1.
    param("A001", "$0310", 2, setting);
    param("A020", "$0312", 2,
          {QStringLiteral("rangelow=0"), QStringLiteral("rangehigh=4000"),
           QStringLiteral("default=0")});
    return lines;
}

// Each Adr line gives the address of the first word after it, and the words follow two bytes
// apart. At $310, 0200F401 makes A001 2 and A020 01F4h = 500. At $300, D005 is 5 (bits 0 and 2
// set), then C001 1, C011 0, C021 2, C022 3 and C026 4. A parameter moved in the definition has to
// move here too.
QByteArray OperationDumpBytes() {
    // Little-endian words: A061 10, A062 20, P001 0, P002 0; type 51, label 3.
    return "; operation test drive\r\nAdr: $100\r\n0A001400" "00000000\r\n"
           "Adr: $200\r\n33000300\r\n"
           "Adr: $300\r\n0500" "0100" "0000" "0200" "0300" "0400\r\n"
           "Adr: $310\r\n0200F401\r\n";
}

namespace {

// One two-byte parameter of the tuning drive. Extra holds its further definition lines joined by
// '|', so no value string may contain that character.
struct TTuningParam {
    const char* Ident;
    const char* Address;
    const char* Extra;
};

// The addresses run without a gap in three blocks, from $0400, $0420 and $0430, and
// TuningDumpBytes lists its words in the same order. A row put in the middle of a block shifts the
// words after it. Limits are in raw units: with one decimal place, 300 to 4000 means 30.0 to
// 400.0.
const TTuningParam TuningParams[] = {
    {"A02", "$0400", "displaykind=Menu|valuestrings=0:\"Keypad\",1:\"Terminal\",2:\"Operator\""},
    {"A03", "$0402", "decimalplaces=1|rangelow=300|rangehigh=4000"},
    {"A04", "$0404", "decimalplaces=1|rangelow=300|rangehigh=4000"},
    {"A20", "$0406", "decimalplaces=1|rangelow=0|rangehigh=4000"},
    {"A44", "$0408", "rangelow=0|rangehigh=2"},
    {"A51", "$040A", "rangelow=0|rangehigh=1"},
    {"A71", "$040C", "rangelow=0|rangehigh=1"},
    {"A82", "$040E",
     "displaykind=Menu|valuestrings=200:\"200V\",230:\"230V\",400:\"400V\",460:\"460V\""},
    {"F02", "$0410", "decimalplaces=1|rangelow=1|rangehigh=30000"},
    {"F03", "$0412", "decimalplaces=1|rangelow=1|rangehigh=30000"},
    {"F04", "$0414", "displaykind=Menu|valuestrings=0:\"FWD\",1:\"REV\""},
    {"H03", "$0416", "displaykind=Menu|valuestrings=2:\"0.2kW\",3:\"0.4kW\",4:\"0.75kW\""},
    {"H04", "$0418", "displaykind=Menu|valuestrings=2:\"2p\",4:\"4p\",6:\"6p\""},
    {"H20", "$0420", "rangelow=0|rangehigh=65535|accesstype=Readonly"},
    {"H21", "$0422", "rangelow=0|rangehigh=65535|accesstype=Readonly"},
    {"H22", "$0424", "rangelow=0|rangehigh=65535|accesstype=Readonly"},
    {"H23", "$0426", "rangelow=0|rangehigh=65535|accesstype=Readonly"},
    {"H24", "$0428", "rangelow=0|rangehigh=65535|accesstype=Readonly"},
    {"H30", "$0430", "rangelow=0|rangehigh=65535|accesstype=Readonly"},
    {"H31", "$0432", "rangelow=0|rangehigh=65535|accesstype=Readonly"},
    {"H32", "$0434", "rangelow=0|rangehigh=65535|accesstype=Readonly"},
    {"H33", "$0436", "rangelow=0|rangehigh=65535|accesstype=Readonly"},
    {"H34", "$0438", "rangelow=0|rangehigh=65535|accesstype=Readonly"},
};

} // namespace

QStringList TuningDefinitionLines() {
    QStringList lines;
    for (const TTuningParam& p : TuningParams)
        lines << QString() << QStringLiteral("[parameter]")
              << QStringLiteral("identifier=") + QLatin1String(p.Ident)
              << QStringLiteral("name=en \"") + QLatin1String(p.Ident) + QLatin1Char('"')
              << QStringLiteral("address=") + QLatin1String(p.Address) << QStringLiteral("size=2")
              << QString::fromLatin1(p.Extra).split(QLatin1Char('|'), Qt::SkipEmptyParts);
    return lines;
}

// High byte first, unlike the operation dump: 01F4 is 500, which A03 shows as 50.0, and 0190 is
// 400 for A82. Start appends these lines after the operation dump, so the words at $200 replace
// the type and label given there.
QByteArray TuningDumpBytes() {
    // Drive type 30 (family 2) and label 3 over the operation dump's.
    return "Adr: $200\r\n001E0003\r\n"
           "Adr: $400\r\n000101F402580064000000010001019000320032000000030004\r\n"
           "Adr: $420\r\n03E8044C04B005140578\r\n"
           "Adr: $430\r\n00000000000000000000\r\n";
}

// 0x0400 is the address of A02 and 0x0430 that of H30. The hex digits after the colon are five
// words, high byte first, for H30 to H34: 0457h = 1111 up to 15B3h = 5555.
QStringList TuningToolArgs() {
    return {QStringLiteral("--panel"), QStringLiteral("--tuning-ms"), QStringLiteral("400"),
            QStringLiteral("--run-source"), QStringLiteral("0x0400"), QStringLiteral("--tuned"),
            QStringLiteral("0x0430:045708AE0D05115C15B3")};
}

// Picks the rows whose Extra doesn't mention Readonly, which leaves out H20 to H24 and H30 to H34
// and keeps the other 13. A new row counts as a setting unless it is marked so.
QStringList TuningSettingIdents() {
    QStringList idents;
    for (const TTuningParam& p : TuningParams)
        if (!QByteArray(p.Extra).contains("Readonly"))
            idents << QLatin1String(p.Ident);
    return idents;
}

// Returns early when the tool doesn't start or the definition doesn't load. After the first of
// these `inv` is still null, so P and the calls built on it can't be used.
bool TOperationDrive::Start(int comNumber, const QStringList& toolArgs) {
    WriteDefinition(QStringLiteral("operation.idf"), OperationDefinitionLines(invClass) + moreDefinition);
    WriteDump(QStringLiteral("drive.txt"), OperationDumpBytes() + moreDump);
    if (!StartDrive(comNumber, moreToolArgs + toolArgs))
        return false;

    TMainServices& main = rigServices;
    // m_recorder is the context object of these connections and the last member declared, so it is
    // destroyed first. That cuts the connections before the lists they append to are gone.
    QObject::connect(&main, &TMainServices::statusLine, &m_recorder, [this](const QString& t) { status << t; });
    QObject::connect(&main, &TMainServices::logLine, &m_recorder, [this](const QString& t) { log << t; });
    if (qEnvironmentVariableIsSet("QV_TEST_TRACE")) {
        main.DeveloperMode = true;
        QObject::connect(&main, &TMainServices::traceLine, &m_recorder,
                         [](const QString& t) { qInfo("trace: %s", qPrintable(t)); });
    }
    prompt.Always(EAsk::MessageBox, [this](const TAsked& q) {
        boxes << QString::number(q.Flags) + QStringLiteral(": ") + q.Text;
        return dialogAnswers.isEmpty() ? IDCANCEL : dialogAnswers.takeFirst();
    });
    // The read confirmation as the OK/Cancel warning box it is without its window.
    prompt.Always(EAsk::ConfirmRead, [this](const TAsked& q) {
        boxes << QString::number(MB_OKCANCEL | MB_ICONWARNING) + QStringLiteral(": ") + q.Text;
        return dialogAnswers.isEmpty() ? IDCANCEL : dialogAnswers.takeFirst();
    });
    prompt.Always(EAsk::MsgDefault, [this](const TAsked& q) {
        boxes << QStringLiteral("layout ") + QString::number(q.Flags) + QStringLiteral(": ") + q.Text;
        return dialogAnswers.isEmpty() ? 0 : dialogAnswers.takeFirst();
    });
    // Evaluated at each call because `inv` comes and goes: StartComm below runs before it is made,
    // and the destructor resets it before StopComm. The list is empty at those times.
    inverterList = [this] { return inv ? QList<TInverter*>{inv.get()} : QList<TInverter*>{}; };
    StartComm();

    // The owner and the managers are set before the inverter is made with this context, so it
    // finds them in place.
    m_operation->SetOwner(this);
    context.SetOperation(m_operation);
    if (ownManagers) {
        states = std::make_unique<TStatesMngr>(*m_operation);
        m_operation->SetStates(states.get());
        procedures = std::make_unique<TSMngr>(*m_operation, procedureClock ? *procedureClock : TClock::System());
        m_operation->SetProcedures(procedures.get());
    }
    context.procedures = true;

    inv = std::make_unique<TInverter>(QStringLiteral("Drive"), false, nullptr, context);
    if (!inv->LoadIdf(idf))
        return false;
    // The same label that the dump holds at $0202, for which the KT52 value strings give
    // "KT52-015".
    inv->Roles.Label->SetPrimaryAS(DriveLabelValue);
    BindToPort(*inv, comNumber);

    fastTimer.setInterval(30);
    // The manager is looked up at every tick, not captured, since UseOperation can swap the
    // context and a session's context can go before the rig does.
    QObject::connect(&fastTimer, &QTimer::timeout, [this] {
        if (TStatesMngr* manager = m_operation ? m_operation->States() : nullptr)
            manager->Tick();
    });
    housekeeping.setInterval(300);
    QObject::connect(&housekeeping, &QTimer::timeout, [this] {
        // The 300 given here and to the bar is the time since the last tick, so it has to change
        // together with the timer's interval.
        rigServices.CountDownDeferredCalls(300);
        if (TInvControlBar* bar = Bar())
            bar->Tick(300);
        if (TSMngr* manager = m_operation ? m_operation->Procedures() : nullptr)
            manager->CheckTimeouts();
    });
    fastTimer.start();
    housekeeping.start();
    return inv->BoundCommDriver != nullptr;
}

// The timers stop first, so that no tick reaches a manager or inverter that is being taken down.
TOperationDrive::~TOperationDrive() {
    fastTimer.stop();
    housekeeping.stop();
    // A session's context that went first is no longer carried to the inverter.
    context.SetOperation(m_operation.data());
    // A tool that a test left stopped can't answer on the line or act on a request to terminate
    // until it is continued.
    Freeze(false);
    if (m_operation) {
        // Withdraws a manager only if it is the rig's own, since another may have been set in its
        // place. This has to happen before the resets below, or the context would keep a dangling
        // pointer.
        if (states && m_operation->States() == states.get())
            m_operation->SetStates(nullptr);
        if (procedures && m_operation->Procedures() == procedures.get())
            m_operation->SetProcedures(nullptr);
    }
    // The inverter goes while the communication services still run. The rig stays the context's
    // owner to the very end, and Inverters() copes with `inv` being null by then.
    inv.reset();
    states.reset();
    procedures.reset();
    StopComm();
    if (m_operation)
        m_operation->ReleaseOwner(this);
}

// The rig doesn't take ownership of the new context. m_operation turns null by itself when that
// context is destroyed, which the timers, Bar and the destructor check for.
void TOperationDrive::UseOperation(TOperationContext& other) {
    if (m_operation)
        m_operation->ReleaseOwner(this);
    m_operation = &other;
    other.SetOwner(this);
    context.SetOperation(&other);
}

int TOperationDrive::ScriptStep() const { return script ? script->Step() : scriptStep; }

void TOperationDrive::SetScriptStep(int step) {
    if (script)
        script->SetStep(step);
    else
        scriptStep = step;
}

void TOperationDrive::ContinueScript() {
    if (script)
        script->Continue();
    else
        ++scriptContinued;
}

void TOperationDrive::RunScriptStep(TSHolder* job) {
    if (script)
        script->RunJobStep(job);
}

QList<TInverter*> TOperationDrive::Inverters() const {
    QList<TInverter*> all = otherInverters;
    if (inv)
        all << inv.get();
    return all;
}

TInvParam* TOperationDrive::P(const char* ident) const {
    return inv->Params.FindByIdentifier(QLatin1String(ident));
}

TInvControlBar* TOperationDrive::Bar() const { return m_operation ? m_operation->ControlBar(inv.get()) : nullptr; }

// The order matters: the notifier's announcement is what queues the bar's follow, so serving the
// bar first would leave that follow pending. The MetaCall filter lets only queued calls through.
void TOperationDrive::Turn() {
    QCoreApplication::sendPostedEvents(inv->Notifier(), QEvent::MetaCall);
    if (TInvControlBar* bar = Bar())
        QCoreApplication::sendPostedEvents(bar, QEvent::MetaCall);
}

bool TOperationDrive::WaitFor(const std::function<bool()>& condition, int timeoutMs) {
    return QTest::qWaitFor(condition, timeoutMs);
}

// Marks the old values invalid first, so that a stale one can't pass for a fresh read. The wait
// ends when the inverter has no erkParamRead batch left, so other pending reads of that kind
// prolong it. Every identifier has to exist in the definition.
bool TOperationDrive::ReadBack(std::initializer_list<const char*> idents) {
    for (const char* ident : idents) {
        P(ident)->EELastRead.Valid = false;
        P(ident)->QueueRead(nullptr, 0);
    }
    return WaitFor([this] { return !inv->HasReceptOfKind(erkParamRead); });
}

// A process that isn't running has id 0, and kill with 0 would signal the test's own process
// group, so SIGSTOP would halt the test itself.
void TOperationDrive::Freeze(bool frozen) {
    for (const auto& drive : drives)
        if (drive->processId() > 0)
            ::kill(pid_t(drive->processId()), frozen ? SIGSTOP : SIGCONT);
}

QStringList InitialisableDefinitionLines() {
    QStringList lines;
    auto param = [&lines](const char* ident, const char* address) {
        lines << QString() << QStringLiteral("[parameter]") << QStringLiteral("identifier=") + QLatin1String(ident)
              << QStringLiteral("name=en \"") + QLatin1String(ident) + QLatin1Char('"')
              << QStringLiteral("address=") + QLatin1String(address) << QStringLiteral("size=2")
              << QStringLiteral("rangelow=0") << QStringLiteral("rangehigh=1000") << QStringLiteral("default=0");
    };
    param("b084", "$0320");
    param("b180", "$0322");
    param("b049", "$0324");
    return lines;
}

// The twelve zeros are three words, for b084, b180 and b049 at $320 to $324. 0022h is drive type
// 34, followed by label 3.
QByteArray InitialisableDumpBytes() {
    // Words of this model go most significant byte first.
    return "Adr: $320\r\n000000000000\r\nAdr: $200\r\n00220003\r\n";
}

// Adds to moreDefinition but replaces moreDump, so dump lines of a test's own have to be appended
// after this call.
void TOperationDrive::MakeInitialisable() {
    invClass = QStringLiteral("KT85D");
    moreDefinition << InitialisableDefinitionLines();
    moreDump = InitialisableDumpBytes();
}

void TOperationDrive::EnableRunKey(bool enable) {
    // The drive tool starts its motor on key code 1; a command parameter
    // sends its address as the key code (and is otherwise not addressed).
    P("KEY_RUN")->Address = enable ? 1 : -1;
}

// Replaces the added definition, dump and tool arguments outright. Additions made earlier are
// lost, and calling MakeInitialisable as well would mix two models.
void TOperationDrive::MakeTuningDrive() {
    invClass = QStringLiteral("KT41");
    moreDefinition = TuningDefinitionLines();
    moreDump = TuningDumpBytes();
    moreToolArgs = TuningToolArgs();
}

// Searches every status line recorded since Start, not just the latest, by case-sensitive
// substring. To check for a repeated message, clear `status` first.
bool TOperationDrive::StatusContains(const QString& text) const {
    for (const QString& s : status)
        if (s.contains(text))
            return true;
    return false;
}

} // namespace qvtest
