// The wizard's session against the real program on a session bus of the
// test's own. Started with -ALLOWEXTW on a project of one inverter, the
// program serves the wizard: "AddTag=A1" gives a tag id and a value the
// wizard sets is the result's. Started by the bus for the wizard (with
// -Embedding, without the switch), it refuses the wizard channel: the wizard
// says the item failed and the interface is not ready, ends with a non-zero
// code, and the program ends with its last client.

#include "support/OwnServices.h"
#include "support/PrivateBus.h"
#include "support/QvTest.h"
#include "support/ScriptedPrompt.h"

#include "gswizard/DBusServerLink.h"
#include "gswizard/WizardSession.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

const QString kService = QStringLiteral("Quorvel.DA2");

const QStringList DriveLines{
    "[inverter]", "class=KT52", "region=eu", "",
    "[parameter]", "identifier=IDENT_Label", "name=Model", "defaultvalue=1",
    "displaykind=MenuOnly", "valuestrings=1:\"KT52-004\",2:\"KT52-007\"", "inverterproperty=1", "",
    "[parameter]", "identifier=A001", "name=Frequency source", "address=$0020", "size=2",
    "rangelow=0", "rangehigh=3", "defaultvalue=1", ""};

QMap<QString, QString> programEnvironment(const TPrivateBus& bus) {
    return {{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.Address()},
            {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")},
            {QStringLiteral("XDG_CONFIG_HOME"), bus.TempPath(QStringLiteral("config"))},
            {QStringLiteral("XDG_DATA_HOME"), bus.TempPath(QStringLiteral("data"))}};
}

} // namespace

class tst_WizardSessionBus : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { qDBusRegisterMetaType<QMap<QString, QString>>(); }

    void programStartedWithTheSwitchServesTheWizard() {
        TPrivateBus bus;
        QVERIFY(bus.Start());
        // Projects load definitions from the user's data folder (the test's
        // own), where a user puts a model's definition file.
        QTemporaryDir dir;
        const QString name =
            QStringLiteral("qvtest-gswizard-%1.idf").arg(QCoreApplication::applicationPid());
        // The program's data folder is the one its environment names.
        const QString userData =
            programEnvironment(bus).value(QStringLiteral("XDG_DATA_HOME")) + QStringLiteral("/Quorvel");
        QVERIFY(QDir().mkpath(userData));
        const QString idf = userData + QLatin1Char('/') + name;
        QFile::remove(idf);
        QVERIFY(QFile::copy(qvtest::WriteStampedIdf(dir, QStringLiteral("drive.idf"), DriveLines), idf));
        auto removeIdf = qScopeGuard([&idf] { QFile::remove(idf); });
        const QString project = qvtest::WriteFile(
            dir, QStringLiteral("pump.qvp"),
            QStringLiteral("[General]\r\nFileversion=313\r\nFocusPosition=$001001001000\r\n\r\n[ProductionLine]\r\nProduction line name=Hall\r\n\r\n"
                           "[Inverter]\r\nIDF=%1\r\nInverter name=Pump\r\nIDENT_Label=1\r\n")
                .arg(name)
                .toUtf8());

        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const auto extra = programEnvironment(bus);
        for (auto it = extra.begin(); it != extra.end(); ++it)
            env.insert(it.key(), it.value());
        program.setProcessEnvironment(env);
        program.start(qvtest::AppPath(), {QStringLiteral("-ALLOWEXTW"), project});
        auto stop = qScopeGuard([&program] {
            program.kill();
            program.waitForFinished(10000);
        });
        QVERIFY(program.waitForStarted(30000));
        QDBusConnection c = QDBusConnection::connectToBus(bus.Address(), QStringLiteral("wizard"));
        auto disconnect = qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("wizard")); });
        QTRY_VERIFY_WITH_TIMEOUT(c.interface()->isServiceRegistered(kService), 120000);

        qvtest::TOwnServices own;
        qvtest::TScriptedPrompt prompt{own.services};
        {
            TWizardSession session(own.services);
            QCOMPARE(session.Start(std::make_unique<TDBusServerLink>(c)), TWizardSession::EStart::Ready);
            // The project is opened once the program's window is up; its
            // inverter is selected (the focus position) and so active.
            QString baseClass;
            qint32 number = 0;
            QTRY_VERIFY_WITH_TIMEOUT(
                session.TerminalCommand(QStringLiteral("GetActiveInverterBaseClass"), baseClass, number) &&
                    !baseClass.isEmpty(),
                60000);
            QCOMPARE(baseClass, QStringLiteral("KT52"));
            QVERIFY(session.TerminalCommand(QStringLiteral("Init")));
            QVERIFY(session.TerminalCommand(QStringLiteral("Name=Getting started wizard result")));
            RWizParam* a1 = session.AddParam(QStringLiteral("A1"));
            QVERIFY(a1->TagId != 0);
            QCOMPARE(a1->Magnifier, 1);
            QCOMPARE(a1->RangeHigh, 3);

            session.SetInverterAccepted(true);
            QSignalSpy changed(&session, &TWizardSession::ParameterChanged);
            for (const qint32 value : {3, 2}) {
                session.SetParamValue(*a1, value);
                QCOMPARE(session.GetParamValue(*a1), value);
            }
            QCOMPARE(changed.size(), 2);

            // The calls wait without running the wizard's own handlers.
            bool ran = false;
            QTimer::singleShot(0, &session, [&ran] { ran = true; });
            QVERIFY(session.TerminalCommand(QStringLiteral("GetActiveInverterBaseClass")));
            QVERIFY(!ran);
            QTRY_VERIFY(ran);

            RWizParam* missing = session.AddParam(QStringLiteral("Z999"));
            QCOMPARE(missing->TagId, 0);
            QVERIFY2(prompt.Asked.isEmpty(), qPrintable(prompt.Texts(qvtest::EAsk::MessageBox).join('\n')));
        }
        QCOMPARE(program.state(), QProcess::Running);
    }

    void programStartedForTheWizardRefusesIt() {
        TPrivateBus bus;
        QVERIFY(bus.Start());
        QFile service(bus.ServiceDir() + QStringLiteral("/Quorvel.DA2.service"));
        QVERIFY(service.open(QIODevice::WriteOnly));
        service.write(QStringLiteral("[D-BUS Service]\nName=Quorvel.DA2\nExec=\"%1\" -Embedding\n")
                          .arg(QFileInfo(qvtest::AppPath()).absoluteFilePath())
                          .toUtf8());
        service.close();
        QDBusConnection c = QDBusConnection::connectToBus(bus.Address(), QStringLiteral("activation"));
        auto disconnect = qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("activation")); });
        QDBusMessage update = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("UpdateActivationEnvironment"));
        update << QVariant::fromValue(programEnvironment(bus));
        QCOMPARE(c.call(update).type(), QDBusMessage::ReplyMessage);
        QVERIFY(!c.interface()->isServiceRegistered(kService));

        qvtest::TOwnServices own;
        qvtest::TScriptedPrompt prompt{own.services};
        prompt.Always(qvtest::EAsk::MessageBox, IDOK);
        TWizardSession session(own.services);
        const TWizardSession::EStart result = session.Start(std::make_unique<TDBusServerLink>(c));
        QCOMPARE(result, TWizardSession::EStart::NotReady);
        QVERIFY(TWizardSession::ExitCodeOf(result) != 0);
        QCOMPARE(prompt.Texts(qvtest::EAsk::MessageBox),
                 (QStringList{"Failed to add item Sys.WizardInterface.WizardTerminal",
                              "Quorvel Wizard Interface not ready"}));
        // The wizard let go of its server object: the program it started
        // ends with it.
        QTRY_VERIFY_WITH_TIMEOUT(!c.interface()->isServiceRegistered(kService), 60000);
    }
};

QTEST_GUILESS_MAIN(tst_WizardSessionBus)
#include "tst_WizardSessionBus.moc"
