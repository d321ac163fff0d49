#pragma once

// A small synthetic drive definition for the write, stop and store tests, an
// inverter that answers the driver's task counter itself, and a stand-in for
// the driver that serves the parameters' pending actions against a table of
// drive values.

#include "common/Clock.h"
#include "inverter/Inverter.h"
#include "support/ScriptedPrompt.h"
#include "support/TestInverterContext.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class TInvCommDriver;
struct TCommDriverEnv;

namespace qvtest {

// Writes a stamped definition of `className` into `dir`: the run-status
// monitors, the verification monitors, A001/A002/A202/A017/A021/b031, the
// ordered pair b049/P015, three input terminals with their contact and
// second-set parameters (C001..C003, C011..C013, C201..C203), H001, F001 and
// A061/A062 (every one 0..100), less the identifiers in `omit`, then
// `extraLines`. Answers the file's path.
QString WriteTestDefinition(const QTemporaryDir& dir, const QString& className,
                            const QStringList& extraLines = {}, const QStringList& omit = {});

// An inverter whose driver task counter the stand-in moves.
class TStandInInverter : public TInverter {
public:
    using TInverter::TInverter;
    quint64 DriverStamp() const override { return Stamp; }
    quint64 Stamp = 1;
};

// A user inverter of that definition asking `context`, on `clock`; nullptr
// when it did not load.
std::unique_ptr<TStandInInverter> LoadTestInverter(const QTemporaryDir& dir, const QString& className,
                                                   TInverterContext& context, TClock& clock,
                                                   const QStringList& extraLines = {},
                                                   const QStringList& omit = {});

// A value received from the drive now: raw value, actual setting and receive
// time.
void Receive(TInvParam* param, qint32 value);

// A user setting typed by the user.
void SetUS(TInvParam* param, qint32 value);

// Serves the pending communication actions of one inverter's parameters as
// the driver would, and runs the deferred-call queue in between.
class TDriveStandIn {
public:
    TDriveStandIn(TMainServices& services, TStandInInverter& inverter, TTestClock& clock);
    ~TDriveStandIn();

    // The drive's values by identifier; a read of an identifier not listed
    // answers the parameter's last raw value (0 at first).
    QHash<QString, qint32> Values;
    // Called for each write before it lands; false: the drive acknowledges
    // the write but keeps its old value.
    std::function<bool(const QString& ident, qint32 value)> OnWrite;
    // Called before each read is answered.
    std::function<void(const QString& ident)> OnRead;
    // Reads of these identifiers come back without a value.
    QSet<QString> InvalidReads;
    // Actions of these identifiers are never served.
    QSet<QString> Unserved;
    // What was written ("ident=value") and read (identifiers), in order.
    QStringList Writes;
    QStringList Reads;
    // Milliseconds the clock moves for each action served.
    qint64 StepMs = 1;

    // Serves every pending action once; answers how many were served.
    int Serve();
    // Serves and runs queued calls and posted messages until nothing is left
    // or `limit` rounds have run; answers the rounds.
    int Pump(int limit = 20000);
    // Index of the first write of ident (with "=value" when given); -1 none.
    int WriteIndex(const QString& write) const;

private:
    // The services whose deferred calls and posted messages Pump runs.
    TMainServices& m_services;
    TStandInInverter& m_inv;
    TTestClock& m_clock;
    std::shared_ptr<TCommDriverEnv> m_env;
    std::unique_ptr<TInvCommDriver> m_driver;
};

// An inverter of the test definition on the driver stand-in, with the main
// window's answers scripted and what the user would see recorded. The drive
// starts stopped, and the project holds its values as user settings.
struct TDriveScene {
    // The scene's own services, handed to the code under test: what it
    // switches on them goes with the scene.
    TMainServices services;
    // Boxes are recorded in `boxes` and answered OK, the shared message
    // dialog in `dialogs` answered `dialogAnswer`, the stop question in
    // `stopQuestions` (text "|" details) answered `stopAnswer`; a test adds
    // its own expectations before them.
    qvtest::TScriptedPrompt prompt{services};
    TTestClock clock{1000000};
    // What the inverter asks of the program: a test sets the answers.
    TTestInverterContext context{services};
    std::unique_ptr<TStandInInverter> inv;
    std::unique_ptr<TDriveStandIn> drive;
    QStringList status, log, boxes, dialogs, stopQuestions, trace;
    // Log lines ("log:" + text) and whatever a test adds, in order.
    QStringList events;
    int dialogAnswer = 1;  // IDOK
    int stopAnswer = 1;    // IDOK
    bool pumpAtEnd = true; // serve what is left when the scene ends
    // The shared message dialog serves the drive and runs queued calls while
    // it is open, as the event loop of a modal window does.
    bool pumpInDialogs = false;
    // What the services tell is recorded while the scene lives.
    QObject listener;

    TDriveScene(const QTemporaryDir& dir, const QString& cls, const QStringList& omit = {},
                const QStringList& extraLines = {});
    ~TDriveScene();
    TDriveScene(const TDriveScene&) = delete;
    TDriveScene& operator=(const TDriveScene&) = delete;

    TInvParam* P(const char* ident) const;
    void Change(const char* ident, qint32 value);
    // Writes the changed user settings and serves the drive until all is done.
    void Write(bool onlyChanged = true);
    // Trace lines containing the text.
    int Traces(const QString& text) const;
};

} // namespace qvtest
