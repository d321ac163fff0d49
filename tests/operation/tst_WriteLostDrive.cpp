// A write whose drive stops answering after the write put its temporary
// values into the drive (the run command source A002 = 2 and the software
// lock b031 = 1 on this serial model): the user is told which values may
// remain, and when the same drive answers again before the inverter has
// gone off-line, they are written back first. Against the pty drive, which
// loses its line right after the second temporary value is in; the test
// restores it.

#include "support/OperationDrive.h"

#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/TroubleReport.h"
#include "drivemodel/HeaderID.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamCollection.h"
#include "operation/InvControlBar.h"

#include <QtTest>

using qvtest::TOperationDrive;

namespace {

// Waits (without running the program's events) until the drive tool's log
// says logLine.
bool ToolSaid(QProcess& tool, const QByteArray& logLine) {
    QByteArray log;
    tool.setReadChannel(QProcess::StandardError);
    while (!log.contains(logLine)) {
        if (tool.bytesAvailable() == 0 && !tool.waitForReadyRead(30000))
            break;
        log += tool.readAllStandardError();
    }
    tool.setReadChannel(QProcess::StandardOutput);
    return log.contains(logLine);
}

// Gives the drive tool a command on its standard input and waits until its
// log says the command is in force.
bool ToolCommand(QProcess& tool, const QByteArray& command, const QByteArray& logLine) {
    tool.write(command + '\n');
    return ToolSaid(tool, logLine);
}

} // namespace

class tst_WriteLostDrive : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void temporaryValuesRestoredWhenTheDriveAnswersAgain() {
        TOperationDrive d;
        // The drive holds A002 = 1 and b031 = 0 (little-endian words).
        for (const char* ident : {"A002", "b031"})
            d.moreDefinition << QString() << QStringLiteral("[parameter]")
                             << QStringLiteral("identifier=") + QLatin1String(ident)
                             << QStringLiteral("name=en \"") + QLatin1String(ident) + QLatin1Char('"')
                             << (QLatin1String(ident) == QLatin1String("A002") ? QStringLiteral("address=$0314")
                                                                               : QStringLiteral("address=$0316"))
                             << QStringLiteral("size=2") << QStringLiteral("rangelow=0")
                             << QStringLiteral("rangehigh=1000");
        d.moreDump = "Adr: $314\r\n01000000\r\n";
        // The drive is lost once the second temporary value (A002 = 2) is
        // in, so the next write (A061) is lost.
        QVERIFY(d.Start(20, {QStringLiteral("--cut-after-write"), QStringLiteral("0x0314:0200")}));
        QProcess& tool = *d.drives.back();
        // What the rig's inverter reports, from here on.
        TTroubleReport& trouble = d.context.TroubleReport();
        trouble.Clear();
        TInvControlBar* bar = d.Bar();
        QVERIFY(bar);
        bar->btSimpleOnLineClick(nullptr);
        QVERIFY(d.WaitFor([&] {
            return d.inv->OnLineModeValue() == eolmOnLine && !d.inv->HasReceptOfKind(erkReadAllAS);
        }));
        QCOMPARE(d.P("A002")->GetPrimaryAS().Value, 1);
        QCOMPARE(d.P("b031")->GetPrimaryAS().Value, 0);

        d.P("A061")->SetColumnValue(ehiOFFLineEdit, 30, NewFlow(eecUserClickOrPressChangesValue), false,
                                    QString(), true);
        d.inv->Writer().WriteUserSettings(NewFlow(eecWriteUS_other), 0, false, true, {}, {}, false);

        // The write fails; the user learns which values may remain, on the
        // status line with a box, in the trouble report and as the last
        // error (what a stopped script names), and they are being restored.
        // The text in whichever order the values are listed.
        auto said = [&d](quint16 id, const QString& first, const QString& second,
                         const QString& separator) {
            for (const QString& text : {FormatMLText(id, {first + separator + second}),
                                        FormatMLText(id, {second + separator + first})})
                if (d.StatusContains(text))
                    return text;
            return QString();
        };
        const QString a002Left = QStringLiteral("A002 = 2 (should be 1)");
        const QString b031Left = QStringLiteral("b031 = 1 (should be 0)");
        const QString comma = QStringLiteral(", ");
        QVERIFY2(d.WaitFor([&] { return !said(mlTempAlteredLeft, a002Left, b031Left, comma).isEmpty(); },
                           60000),
                 qPrintable(d.status.join(QLatin1Char('|'))));
        QVERIFY(ToolSaid(tool, "line: cut"));
        QVERIFY(d.StatusContains(GetMLText(MLWriteUSFail)));
        QVERIFY(d.inv->Writer().TempRestoreRunning);
        const QString shownLeft = said(mlTempAlteredLeft, a002Left, b031Left, comma);
        // The box is shown from the deferred-call queue.
        QVERIFY2(d.WaitFor([&] { return d.boxes.filter(shownLeft).size() == 1; }, 10000),
                 qPrintable(d.boxes.join(QLatin1Char('|'))));
        // The trouble report: the write's failure, the values left and the
        // inverter's communication error, each with what it concerns.
        const QStringList report = trouble.Texts();
        QVERIFY(report.contains(shownLeft));
        QVERIFY2(!report.filter(GetMLText(MLWriteUSFail) + QStringLiteral(" (")).isEmpty(),
                 qPrintable(report.join(QLatin1Char('|'))));
        QCOMPARE(d.rigServices.LastErrorMessage, shownLeft);
        const QString a002 = QStringLiteral("A002");
        const QString b031 = QStringLiteral("b031");
        QVERIFY(!said(mlTempAlteredRestoring, a002, b031, comma).isEmpty());
        // Not off-line while the values are being written back.
        QCOMPARE(d.inv->OnLineModeValue(), quint8(eolmOnLine));

        // The same drive answers again: the values are written back, the
        // user is told, and then the inverter goes off-line.
        QVERIFY(ToolCommand(tool, "restore", "line: restored"));
        QVERIFY2(d.WaitFor([&] { return !d.inv->Writer().TempRestoreRunning; }, 60000),
                 qPrintable(d.status.join(QLatin1Char('|'))));
        QVERIFY2(!said(mlTempAlteredRestored, a002, b031, comma).isEmpty(),
                 qPrintable(d.status.join(QLatin1Char('|'))));
        QVERIFY(d.WaitFor([&] { return d.inv->OnLineModeValue() == eolmOffLine; }));
        QVERIFY(trouble.Texts().contains(said(mlTempAlteredRestored, a002, b031, comma)));
        QVERIFY(d.WaitFor([&] {
            return !trouble.Texts().filter(d.inv->GetDisplayName() + QStringLiteral(": ") + GetMLText(mlComNoResponse)).isEmpty();
        }));

        // What the drive holds now, read through the program.
        QVERIFY(d.ReadBack({"A002", "b031", "A061"}));
        QCOMPARE(d.P("A002")->EELastRead.Value, 1);
        QCOMPARE(d.P("b031")->EELastRead.Value, 0);
        QCOMPARE(d.P("A061")->EELastRead.Value, qvtest::DriveA061); // the lost write
    }
};

QTEST_GUILESS_MAIN(tst_WriteLostDrive)
#include "tst_WriteLostDrive.moc"
