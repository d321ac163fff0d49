// This instance among the user's others: a later start reaches it through
// the guard the session adopts; its command line is handed over from the
// event loop, and its wish to see this instance turns an instance the bus
// started for a data-server client into the user's program.

#include "common/MainServices.h"
#include "common/TroubleReport.h"
#include "shell/CommandLine.h"
#include "shell/MainInstance.h"
#include "shell/QvSession.h"
#include "shell/SessionInstance.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class tst_SessionInstance : public QObject {
    Q_OBJECT

private slots:
    void laterStartReachesTheInstance_data() {
        QTest::addColumn<bool>("embedded");
        QTest::newRow("started for a data-server client") << true;
        QTest::newRow("started hidden by the user") << false;
    }
    void laterStartReachesTheInstance() {
        QFETCH(bool, embedded);
        TMainServices services;
        TTroubleReport trouble;
        TQvSession session(services, TClock::System(), trouble);
        TCommandLine line;
        line.Embedded = embedded;
        line.HideAtStart = true;
        session.SetCommandLine(line);
        QTemporaryDir runtime;
        TSessionInstance& instance = session.Instance();
        instance.AdoptInstanceGuard(std::make_unique<TMainInstance>(runtime.path()));
        TMainInstance* guard = instance.InstanceGuard();
        QVERIFY(guard);
        QSignalSpy handed(&instance, &TSessionInstance::commandLineHandedOver);
        QSignalSpy restore(&instance, &TSessionInstance::restoreRequested);

        const QString text = QStringLiteral("/tmp/a.qvp\t-SHOW");
        guard->OpenFile(text);
        QCOMPARE(handed.size(), 0); // from the event loop, as the message it stands for
        QCoreApplication::sendPostedEvents();
        QCOMPARE(handed.size(), 1);
        QCOMPARE(handed.at(0).at(0).toString(), text);

        guard->RestoreFromTray();
        QCOMPARE(restore.size(), 1);
        // Only the bus's instance becomes the user's program; the user's own
        // start keeps what its command line said.
        QVERIFY(!session.CommandLine().Embedded);
        QCOMPARE(session.CommandLine().HideAtStart, !embedded);

        // Further instances are allowed in developer mode only.
        for (bool developer : {true, false}) {
            services.DeveloperMode = developer;
            QCOMPARE(guard->MultiInstancesAllowed(), developer);
        }
    }
};

QTEST_GUILESS_MAIN(tst_SessionInstance)
#include "tst_SessionInstance.moc"
