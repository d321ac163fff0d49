// The session's data server on its own: its clients' comings and goings
// reach the session log through it, closing asks the user only while a
// client is connected, and stopping it ends its trace.

#include "support/OwnServices.h"
#include "support/QvTest.h"
#include "support/ScriptedPrompt.h"

#include "common/MainServices.h"
#include "common/TroubleReport.h"
#include "opcserver/DA2.h"
#include "opcserver/OPCServerCollection.h"
#include "shell/DataServer.h"
#include "shell/QvSession.h"

#include <QSignalSpy>
#include <QtTest>

class tst_SessionDataServer : public QObject {
    Q_OBJECT
private slots:
    // A client that goes is logged by the data server, and the session
    // forwards each of its lines to its log.
    void clientGoingIsLogged() {
        qvtest::TOwnServices own;
        TTroubleReport trouble;
        TQvSession session(own.services, TClock::System(), trouble);
        session.DataServer().SetOPCEnable(false); // no bus: the test is the client
        session.StartHeadless();
        TSessionDataServer& server = session.DataServer();
        server.Start();
        QVERIFY(server.Servers());
        QVERIFY(server.Items());
        QSignalSpy serverLines(&server, &TSessionDataServer::logLine);
        QSignalSpy sessionLines(&session, &TQvSession::logLine);

        TDA2* client = server.Servers()->CreateServer();
        QCOMPARE(client->SetClientName(QStringLiteral("Scada")), S_OK);
        client->Release();

        QVERIFY(!serverLines.isEmpty());
        QVERIFY(serverLines.last().value(0).toString().startsWith(QStringLiteral("Client Scada disconnected at ")));
        QCOMPARE(sessionLines, serverLines);

        server.Stop();
        QVERIFY(!server.TraceLog());
    }

    // Closing with connected clients asks the user (No keeps the program
    // open); without clients it asks nothing.
    void closingAsksOnlyWithClients_data() {
        QTest::addColumn<bool>("client");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closes");
        QTest::newRow("no client") << false << IDNO << true;
        QTest::newRow("client, yes") << true << IDYES << true;
        QTest::newRow("client, no") << true << IDNO << false;
    }
    void closingAsksOnlyWithClients() {
        QFETCH(bool, client);
        QFETCH(int, answer);
        QFETCH(bool, closes);
        qvtest::TOwnServices own;
        qvtest::TScriptedPrompt prompt(own.services);
        if (client)
            prompt.Expect(qvtest::EAsk::MessageBox, QStringLiteral("Clients connected to OPC server, Are you sure?"),
                          answer);
        TTroubleReport trouble;
        TQvSession session(own.services, TClock::System(), trouble);
        session.DataServer().SetOPCEnable(false);
        session.StartHeadless();
        TSessionDataServer& server = session.DataServer();
        server.Start();
        TDA2* connected = client ? server.Servers()->CreateServer() : nullptr;

        QCOMPARE(server.ConfirmCloseWithClients(), closes);
        QVERIFY(prompt.Verify());
        if (connected)
            connected->Release();
    }
};

QTEST_MAIN(tst_SessionDataServer)
#include "tst_SessionDataServer.moc"
