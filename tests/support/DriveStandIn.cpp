#include "support/DriveStandIn.h"

#include "comm/InvCommDriver.h"
#include "drivemodel/HeaderID.h"
#include "drivemodel/InvParam.h"
#include "common/MainServices.h"
#include "views/VisualGroup.h"
#include "support/QvTest.h"

#include <QCoreApplication>

namespace qvtest {

namespace {

// One parameter section: identifier, address and the extra keys.
void Param(QStringList& lines, const QStringList& omit, const QString& ident, int address,
           const QStringList& keys = {}) {
    // An omitted identifier gets no section at all, which gives a test a drive that lacks the
    // parameter.
    if (omit.contains(ident))
        return;
    // The address goes out in upper-case hexadecimal behind a dollar sign: 0x2020 becomes
    // address=$2020.
    lines << QString() << QStringLiteral("[parameter]") << QStringLiteral("identifier=") + ident
          << QStringLiteral("name=en \"") + ident + QStringLiteral(" test\"")
          << QStringLiteral("address=$") + QString::number(address, 16).toUpper()
          << QStringLiteral("size=2");
    lines << keys;
}

constexpr int WriteActions[] = {ecaVerify, ecaWrite, ecaKPXWrite, ecaSendKey, ecaStoreEE,
                                ecaWriteCoil};
constexpr int ReadActions[] = {ecaReadBlock, ecaReadDisplay, ecaReadCoil};

} // namespace

QString WriteTestDefinition(const QTemporaryDir& dir, const QString& className,
                            const QStringList& extraLines, const QStringList& omit) {
    QStringList lines{QStringLiteral("Synthetic definition for the write tests."), QString(),
                      QStringLiteral("[inverter]"), QStringLiteral("class=") + className,
                      QStringLiteral("region=eu")};
    const QStringList readOnly{QStringLiteral("accesstype=Readonly")};
    Param(lines, omit, QStringLiteral("INV_STATUS1"), 0x1005,
          readOnly + QStringList{QStringLiteral("visible=0")});
    Param(lines, omit, QStringLiteral("D001"), 0x2001, readOnly);
    Param(lines, omit, QStringLiteral("D003"), 0x2003, readOnly);
    Param(lines, omit, QStringLiteral("D005"), 0x2005, readOnly);
    Param(lines, omit, QStringLiteral("D062"), 0x2062, readOnly);
    Param(lines, omit, QStringLiteral("D063"), 0x2063, readOnly);
    const QStringList range{QStringLiteral("rangelow=0"), QStringLiteral("rangehigh=100"),
                            QStringLiteral("defaultvalue=0")};
    for (const auto& [ident, address] :
         {std::pair{"A001", 0x2020}, {"A002", 0x2021}, {"A202", 0x2022}, {"A017", 0x2023},
          {"A021", 0x2024}, {"A061", 0x2030}, {"A062", 0x2031}, {"b031", 0x2040},
          {"b049", 0x2049}, {"P015", 0x2115}, {"H001", 0x2080}, {"F001", 0x2090}})
        Param(lines, omit, QLatin1String(ident), address, range);
    // For n = 1 this gives C001 at 0x2051, C011 at 0x2061 and C201 at 0x2071.
    for (int n = 1; n <= 3; ++n) {
        Param(lines, omit, QStringLiteral("C00%1").arg(n), 0x2050 + n, range);
        Param(lines, omit, QStringLiteral("C01%1").arg(n), 0x2060 + n, range);
        Param(lines, omit, QStringLiteral("C20%1").arg(n), 0x2070 + n, range);
    }
    // These follow the last section written, so keys without a section header of their own would
    // continue that section.
    lines << extraLines;
    return WriteStampedIdf(dir, className + QStringLiteral("_test.idf"), lines);
}

std::unique_ptr<TStandInInverter> LoadTestInverter(const QTemporaryDir& dir, const QString& className,
                                                   TInverterContext& context, TClock& clock,
                                                   const QStringList& extraLines, const QStringList& omit) {
    auto inv = std::make_unique<TStandInInverter>(QStringLiteral("Drive"), false, nullptr, context, clock);
    if (!inv->LoadIdf(WriteTestDefinition(dir, className, extraLines, omit)))
        return nullptr;
    return inv;
}

void Receive(TInvParam* param, qint32 value) {
    // Enters the value as a finished block read, past the pending actions that Serve works
    // through, then has the parameter recalculate from it.
    param->SetEELastRead(value, true, true, ecaReadBlock);
    param->RecalcReadAS(NewFlow(eecReaddone));
}

void SetUS(TInvParam* param, qint32 value) {
    // Goes through the column setter with the flow code of a user's change instead of assigning
    // the field.
    param->SetColumnValue(ehiOFFLineEdit, value, NewFlow(eecUserClickOrPressChangesValue), true,
                          QString(), true);
}

TDriveStandIn::TDriveStandIn(TMainServices& services, TStandInInverter& inverter, TTestClock& clock)
    : m_services(services), m_inv(inverter), m_clock(clock),
      m_env(std::make_shared<TCommDriverEnv>(services)) {
    m_env->Clock = &clock;
    m_driver = std::make_unique<TInvCommDriver>(ecdkUsb, 0, m_env);
    // A bound driver keeps unserved batches waiting instead of failing them.
    m_inv.BoundCommDriver = m_driver.get();
}

TDriveStandIn::~TDriveStandIn() {
    // The inverter holds a bare pointer to the driver, which is destroyed with this object, so the
    // inverter has to be still alive here.
    m_inv.BoundCommDriver = nullptr;
}

// Makes one pass over the parameters and answers the number of actions served. Parameters named in
// Unserved keep their pending bits, so what waits for them stays open.
int TDriveStandIn::Serve() {
    int served = 0;
    for (TInvParam* p : m_inv.Params.Params) {
        if (!p->PendingActions || Unserved.contains(p->Desc().Ident))
            continue;
        // Writes go before reads: when a parameter has both pending, the read already answers the
        // value just written.
        for (int action : WriteActions) {
            if (!(p->PendingActions & CommActionMask(action)))
                continue;
            ++served;
            m_clock.Advance(StepMs);
            const qint32 value = p->EEForWrite.Value;
            Writes << p->Desc().Ident + QLatin1Char('=') + QString::number(value);
            // When OnWrite answers false the write is still listed in Writes, but Values keeps the
            // old number, so a later read shows that the drive did not take it.
            if (!OnWrite || OnWrite(p->Desc().Ident, value))
                Values[p->Desc().Ident] = value;
            // The bit goes before CommActionFinished is called, so the same action queued again
            // from there is not wiped out.
            p->PendingActions &= quint16(~CommActionMask(action));
            p->UpdatedStamp = ++m_inv.Stamp;
            p->CommActionFinished(action);
        }
        for (int action : ReadActions) {
            if (!(p->PendingActions & CommActionMask(action)))
                continue;
            ++served;
            m_clock.Advance(StepMs);
            // Called before the value is looked up, so the hook can still change what this read
            // returns.
            if (OnRead)
                OnRead(p->Desc().Ident);
            Reads << p->Desc().Ident;
            // A parameter with no entry in Values answers what was read from it last.
            const qint32 value = Values.value(p->Desc().Ident, p->EELastRead.Value);
            p->SetEELastRead(value, !InvalidReads.contains(p->Desc().Ident), false, action);
        }
    }
    return served;
}

// Answers the rounds used; a result equal to limit means the limit ended the loop, not an idle
// state.
int TDriveStandIn::Pump(int limit) {
    int rounds = 0;
    int idleTurns = 0;
    for (; rounds < limit; ++rounds) {
        const int served = Serve();
        // Type 0 delivers every event type posted to the services object, without running the
        // whole event loop.
        QCoreApplication::sendPostedEvents(&m_services, 0);
        if (m_services.PendingCalls() == 0) {
            if (served > 0) {
                idleTurns = 0;
                continue;
            }
            // The scheduler's turn of the inverter checks its batches; a
            // second idle turn in a row means nothing is left to do.
            if (m_inv.Recepts.empty() || ++idleTurns > 2)
                break;
            // A snapshot of the open batches: if the check moves a RewriteCount from 0 to 1, say,
            // the lists differ and the idle count starts again.
            auto ids = [this] {
                QList<qint32> list;
                for (const auto& r : m_inv.Recepts)
                    list << r->ReceptId << r->VerifyState << r->RewriteCount;
                return list;
            };
            const QList<qint32> before = ids();
            m_inv.CheckReceptsUpdated();
            if (ids() != before)
                idleTurns = 0;
            continue;
        }
        idleTurns = 0;
        const qint32 before = m_services.LastCallNo();
        m_services.RunDeferredCall();
        // Only delayed items wait: let their time pass.
        if (m_services.LastCallNo() == before && served == 0)
            m_services.CountDownDeferredCalls(300);
    }
    return rounds;
}

// Accepts a full entry such as A001=50 or the bare identifier A001; the appended equals sign keeps
// A00 from matching A001=50. The first match counts, so comparing two indexes tells the order of
// writes.
int TDriveStandIn::WriteIndex(const QString& write) const {
    for (int i = 0; i < Writes.size(); ++i)
        if (Writes[i] == write || Writes[i].startsWith(write + QLatin1Char('=')))
            return i;
    return -1;
}

TDriveScene::TDriveScene(const QTemporaryDir& dir, const QString& cls, const QStringList& omit,
                         const QStringList& extraLines) {
    inv = LoadTestInverter(dir, cls, context, clock, extraLines, omit);
    // Ends the test program here, since the rest of the constructor uses the inverter without
    // asking.
    if (!inv)
        qFatal("test definition of %s did not load", qPrintable(cls));
    drive = std::make_unique<TDriveStandIn>(services, *inv, clock);
    // Developer mode: the inverter's script errors name the failing text,
    // and the services write the developer trace.
    context.developerMode = true;
    TMainServices& main = services;
    main.DeveloperMode = true;
    main.LoggingAllowed = true;
    QObject::connect(&main, &TMainServices::statusLine, &listener, [this](const QString& t) { status << t; });
    QObject::connect(&main, &TMainServices::logLine, &listener, [this](const QString& t) {
        log << t;
        events << QStringLiteral("log:") + t;
    });
    QObject::connect(&main, &TMainServices::traceLine, &listener, [this](const QString& t) { trace << t; });
    prompt.Always(qvtest::EAsk::MessageBox, [this](const qvtest::TAsked& q) {
        boxes << q.Text;
        return IDOK;
    });
    prompt.Always(qvtest::EAsk::MsgDefault, [this](const qvtest::TAsked& q) {
        dialogs << q.Text;
        // Lets the drive and the deferred calls go on while the question is open, before the
        // answer is given.
        if (pumpInDialogs)
            drive->Pump();
        return dialogAnswer;
    });
    prompt.Always(qvtest::EAsk::StopInverter, [this](const qvtest::TAsked& q) {
        stopQuestions << q.Text + QLatin1Char('|') + q.Caption;
        return stopAnswer;
    });
    for (const auto& [ident, value] :
         {std::pair{"D003", 0}, {"INV_STATUS1", 0}, {"D001", 0}, {"D005", 0}, {"A002", 3},
          {"b031", 2}, {"A017", 1}})
        drive->Values[QLatin1String(ident)] = value;
    // Brings both sides into step. A002, seeded with 3, is received as 3 and, if writeable, gets 3
    // as its user setting too; a parameter without a seed gets 0 on both sides.
    for (TVGroupEntry* e : inv->MasterGroup->Entries()) {
        TInvParam* p = e->Param;
        if (!p || p->Address < 0)
            continue;
        const qint32 v = drive->Values.value(p->Desc().Ident, 0);
        drive->Values[p->Desc().Ident] = v;
        Receive(p, v);
        if (p->IsWriteableAccess()) {
            SetUS(p, v);
            // Cleared so that a later write of changed settings only takes what the test itself
            // changed.
            p->UserSetting.Changed = false;
        }
    }
}

TDriveScene::~TDriveScene() {
    // Runs while the signals are still connected and the prompt answers still in place, because
    // the remaining work may use both.
    if (pumpAtEnd)
        drive->Pump();
    // Nothing more is recorded.
    QObject::disconnect(&services, nullptr, &listener, nullptr);
    // What goes with the scene asks nobody: the answers' lists go first.
    services.ResetPrompt(&prompt);
}

TInvParam* TDriveScene::P(const char* ident) const {
    return inv->Params.FindByIdentifier(QLatin1String(ident));
}

// The identifier has to be in the loaded definition: the pointer found is used unchecked.
void TDriveScene::Change(const char* ident, qint32 value) {
    SetUS(P(ident), value);
}

void TDriveScene::Write(bool onlyChanged) {
    inv->Writer().WriteUserSettings(NewFlow(eecWriteUS_other), 0, false, onlyChanged, {}, {}, false);
    // Returns after the pumping, so a test can look at the recorded lists right away.
    drive->Pump();
    if (qEnvironmentVariableIsSet("QV_TEST_VERBOSE")) {
        qDebug().noquote() << drive->Writes.join(QLatin1Char(' ')) << "\n"
                           << status.join(QLatin1Char('|')) << "\n"
                           << trace.join(QLatin1Char('|'));
        for (const auto& r : inv->Recepts)
            qDebug() << "open batch" << r->Kind << r->VerifyState << r->Count();
    }
}

int TDriveScene::Traces(const QString& text) const {
    int n = 0;
    // Counts lines, not occurrences: a line holding the text twice adds 1.
    for (const QString& line : trace)
        n += line.contains(text) ? 1 : 0;
    return n;
}

} // namespace qvtest
