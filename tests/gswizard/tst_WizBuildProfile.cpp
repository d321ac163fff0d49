// The getting-started wizard builds: against the demo project's serial
// drive, through the program's side of the wizard channel, every parameter
// the KT52 builds read gets a tag id (so their show raises no "Value nil"
// box) and every menu they fill has entries; each program's executable
// carries the version block.

#include "common/MainServices.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamCollection.h"
#include "gswizard/WizBuildProfile.h"
#include "inverter/Inverter.h"
#include "project/Template.h"
#include "project/WizardHost.h"
#include "project/WizardOPCInterface.h"
#include "support/OwnContexts.h"
#include "support/QvTest.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTest>

#include <memory>

namespace {

// The program around the channel: the demo drive is the active inverter.
struct THost : TWizardHost {
    mutable TMainServices services;
    TInverter* Active = nullptr;
    TInverter* ActiveInverter() const override { return Active; }
    QString ProgramFolder() const override { return {}; }
    QString LanguageCode() const override { return {}; }
    QString WizardProgramPath() const override { return {}; }
    TMainServices& Services() const override { return services; }
    void ResultMade(TWizardOPCInterface&) override {}
    void ResultGoing(TWizardOPCInterface&) override {}
    void ShowPreview(TWizardOPCInterface&) override {}
    void ExitSignalled(TWizardOPCInterface&) override {}
};

using W = TWizardOPCInterface;

// Writes a command as a client does; the reply text and number.
std::pair<QString, qint32> Send(W& wizard, const QString& text) {
    TInvParam* terminal = wizard.Param(W::wiTerminal);
    terminal->WriteFromOPC(text);
    wizard.ParamWritten(terminal);
    return {wizard.Param(W::wiResultStr)->GetPrimaryAS().Text(),
            wizard.Param(W::wiResultNum0)->GetPrimaryAS().Value};
}

} // namespace

class tst_WizBuildProfile : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QLocale::setDefault(QLocale::c());
    }

    void demoDriveHoldsWhatTheKT52BuildsRead_data() {
        QTest::addColumn<QString>("build");
        QTest::newRow("GSKT52") << "GSKT52";
        QTest::newRow("GSKT52_2") << "GSKT52_2";
    }
    void demoDriveHoldsWhatTheKT52BuildsRead() {
        QFETCH(QString, build);
        const TWizBuildProfile& profile = build == QLatin1String("GSKT52") ? WizProfileGSKT52() : WizProfileGSKT52_2();
        qvtest::TOwnInverterContext invContext;
        TInverter inv(QStringLiteral("Conveyor"), false, nullptr, invContext);
        QVERIFY(inv.LoadIdf(QStringLiteral(QV_SOURCE_DATA_DIR "/Veltrona KT52_Demo.idf")));
        THost host;
        host.Active = &inv;
        W wizard(nullptr, &host);
        Send(wizard, QStringLiteral("Init"));
        QStringList missing;
        for (const char* code : profile.ParamCodes) {
            const auto [text, tag] = Send(wizard, QStringLiteral("AddTag=") + QLatin1String(code));
            if (tag == 0)
                missing << QLatin1String(code);
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u',')));
        for (const char* code : profile.MenuCodes) {
            const qint32 tag = Send(wizard, QStringLiteral("AddTag=") + QLatin1String(code)).second;
            wizard.Param(W::wiTagID)->WriteFromOPC(tag);
            Send(wizard, QStringLiteral("GetMenuTextsInit"));
            QVERIFY2(!Send(wizard, QStringLiteral("GetMenuTextsNext")).first.isEmpty(), code);
        }
    }

    // Each program carries version 1.0.0.0 and its internal name.
    void programsCarryTheirVersionBlock_data() {
        QTest::addColumn<QString>("program");
        for (const char* program : {"gskt52_2", "gskt52", "gs63"})
            QTest::newRow(program) << QString::fromLatin1(program);
    }
    void programsCarryTheirVersionBlock() {
        QFETCH(QString, program);
        QFile file(QFileInfo(qvtest::AppPath()).absolutePath() + QStringLiteral("/Wizards/") + program);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        const QByteArray bytes = file.readAll();
        const QByteArray block("FileVersion=1.0.0.0\0ProductVersion=1.0.0.0\0"
                               "InternalName=Quorvel Getting started wizard\0",
                               87);
        QVERIFY(bytes.contains(block));
    }
};

QTEST_GUILESS_MAIN(tst_WizBuildProfile)
#include "tst_WizBuildProfile.moc"
