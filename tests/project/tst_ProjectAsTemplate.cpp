// A project file read as a template: the inverter is taken at once when the
// file holds one, chosen by the user among several, and "Error in Project
// file?" is said when it holds none; the chosen inverter's stored user
// settings become the rows of a template bound to an inverter of its model
// and size; the project's version is warned about; a file without the
// chosen inverter's definition or values fails; stored decimal places are
// kept within what 32 bits can scale.

#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/TroubleReport.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "project/ProjectAsTemplate.h"
#include "project/QVProject.h"
#include "project/Template.h"
#include "project/TemplateConversion.h"

#include "support/OwnContexts.h"
#include "support/OwnServices.h"
#include "support/QvTest.h"
#include "support/ScriptedPrompt.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QStringList IdfLines{
    "[inverter]", "class=KT52", "region=eu", "",
    "[parameter]", "identifier=IDENT_Label", "name=Model", "defaultvalue=1",
    "displaykind=MenuOnly", "valuestrings=1:\"KT52-004\",2:\"KT52-007\"", "inverterproperty=1", "",
    "[parameter]", "identifier=A004", "name=Maximum frequency", "address=$0024", "size=2",
    "unit=Hz", "rangelow=30", "rangehigh=400", "defaultvalue=50", "",
    "[parameter]", "identifier=F001", "name=Frequency", "address=$0020", "size=2",
    "decimalplaces=2", "unit=Hz", "rangelow=0", "rangehigh=40000", "defaultvalue=0", ""};

// One inverter's part of a project file: its section and one stored row per
// (identifier, user setting, decimal places).
struct TStored {
    QString Ident;
    QString Value;
    QString Places;
};
QString InverterPart(const QString& name, const QString& idf, int label, const QList<TStored>& rows) {
    QString text = QStringLiteral("[Inverter]\r\nTvNodeState=1\r\n");
    if (!idf.isEmpty())
        text += QStringLiteral("IDF=%1\r\n").arg(idf);
    text += QStringLiteral("Inverter name=%1\r\nIDENT_Label=%2\r\n\r\n[Allparameters]\r\n"
                           "All parameters name=All parameters\r\n\r\n")
                .arg(name)
                .arg(label);
    for (const TStored& r : rows)
        text += QStringLiteral("[customizeparameter]\r\nIdentifier=%1\r\nUserSetting=%2\r\n"
                               "UserSettingChanged=-1\r\nRangeLow=\r\nRangeHigh=\r\nUnit=\r\n"
                               "Decplaces=%3\r\nAccessType=ReadWrite\r\n\r\n")
                    .arg(r.Ident, r.Value, r.Places);
    return text;
}

QString FailedText() { return QStringLiteral("Failed to load project as template"); }
// What the program says of a definition file that is not there.
QString NotThere() {
    return QStringLiteral("The definition file \"Gone.idf\" of the template could not be loaded");
}

QString Project(const QStringList& inverters, int version = 313) {
    return QStringLiteral("[General]\r\nFileversion=%1\r\nSoftwareVersion=9.9.9\r\n\r\n"
                          "[ProductionLine]\r\nProduction line name=Hall 1\r\n\r\n")
               .arg(version) +
           inverters.join(QString());
}

} // namespace

class tst_ProjectAsTemplate : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QLocale::setDefault(QLocale::c());
        qvtest::WriteStampedIdf(m_dir, QStringLiteral("KT52.idf"), IdfLines);
        m_idf.Folder = m_dir.path() + QLatin1Char('/');
    }
    void init() {
        m_status.clear();
        connect(&m_services, &TMainServices::statusLine, this,
                [this](const QString& t) { m_status << t; });
        m_prompt = std::make_unique<qvtest::TScriptedPrompt>(m_services);
    }
    void cleanup() {
        m_prompt.reset();
        disconnect(&m_services, nullptr, this, nullptr);
    }

    // One inverter is taken without a question; its stored values become
    // rows bound to an inverter of its size, scaled by the stored places.
    void oneInverterAsksNothing() {
        const QString path = write("one.qvp",
                                   Project({InverterPart("Pump", "KT52.idf", 2,
                                                         {{"A004", "120", "0"}, {"F001", "1234", "2"},
                                                          {"IDENT_Label", "2", "0"},
                                                          {"X999", "5", "0"}})}));
        std::unique_ptr<TTemplate> t;
        QCOMPARE(TProjectAsTemplate::Load(path, "Open", t, m_services, m_idf),
                 TProjectAsTemplate::Loaded);
        QVERIFY(m_prompt->Asked.isEmpty());
        QVERIFY(t);
        QVERIFY(!t->Modified);
        QVERIFY(t->OwnsConversionInverter());
        QCOMPARE(t->Inverter()->Roles.Label->GetAS().Value, 2);
        // The property and the unknown identifier give no row.
        QCOMPARE(t->RowCount(), 2);
        QCOMPARE(t->FindRow(QStringLiteral("A004"))->Value.Value, 120);
        QCOMPARE(t->FindRow(QStringLiteral("A004"))->Magnifier, 1);
        QCOMPARE(t->FindRow(QStringLiteral("F001"))->Value.Value, 1234);
        QCOMPARE(t->FindRow(QStringLiteral("F001"))->Magnifier, 100);
        QCOMPARE(t->FindRow(QStringLiteral("F001"))->Magnifier2, 100);
        QVERIFY(m_status.filter(QStringLiteral("Warning")).isEmpty());
    }

    // Several inverters: the user picks one by name; Cancel takes none.
    void severalInvertersAreChosen_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("a004");
        QTest::newRow("the second") << "Fan 2" << int(TProjectAsTemplate::Loaded) << 222;
        QTest::newRow("the last") << "Fan 3" << int(TProjectAsTemplate::Loaded) << 333;
        QTest::newRow("cancelled") << "" << int(TProjectAsTemplate::Cancelled) << 0;
    }
    void severalInvertersAreChosen() {
        QFETCH(QString, answer);
        QFETCH(int, result);
        QFETCH(int, a004);
        const QString path = write(
            "three.qvp", Project({InverterPart("Fan 1", "KT52.idf", 1, {{"A004", "111", "0"}}),
                                  InverterPart("Fan 2", "KT52.idf", 1, {{"A004", "222", "0"}}),
                                  InverterPart("Fan 3", "KT52.idf", 2, {{"A004", "333", "0"}})}));
        m_prompt->Expect(qvtest::EAsk::ChooseProjectInverter, "Open Project As Template", answer);
        std::unique_ptr<TTemplate> t;
        QCOMPARE(int(TProjectAsTemplate::Load(path, "Open Project As Template...", t, m_services,
                                              m_idf)),
                 result);
        QVERIFY(m_prompt->Verify());
        QCOMPARE(m_prompt->Asked.front().Idents, (QStringList{"Fan 1", "Fan 2", "Fan 3"}));
        QCOMPARE(bool(t), a004 != 0);
        if (t)
            QCOMPARE(t->FindRow(QStringLiteral("A004"))->Value.Value, a004);
        // A choice cancelled is no failure to report.
        QVERIFY(m_status.filter(QStringLiteral("Failed")).isEmpty());
    }

    // What cannot be taken as a template, and what the user is told.
    void failures_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("box"); // message box text, or none
        QTest::addColumn<QString>("status");
        QTest::newRow("no inverter")
            << Project({}).toUtf8() << int(TProjectAsTemplate::Cancelled) << "Error in Project file?" << "";
        QTest::newRow("no text at all")
            << QByteArray() << int(TProjectAsTemplate::Failed) << "" << "Failed to load project as template: ";
        QTest::newRow("no definition file")
            << Project({InverterPart("Pump", "", 1, {{"A004", "120", "0"}})}).toUtf8()
            << int(TProjectAsTemplate::Failed) << ""
            << "Failed to load project as template: the inverter \"Pump\" names no definition file";
        QTest::newRow("definition file not there")
            << Project({InverterPart("Pump", "Gone.idf", 1, {{"A004", "120", "0"}})}).toUtf8()
            << int(TProjectAsTemplate::Failed) << "" << "Failed to load project as template: " + NotThere();
        QTest::newRow("definition file outside the folder")
            << Project({InverterPart("Pump", "../../KT52.idf", 1, {{"A004", "120", "0"}})}).toUtf8()
            << int(TProjectAsTemplate::Loaded) << "" << "";
        // As a project that was never saved by the program holds them: the
        // inverter's identity, no settings.
        QTest::newRow("no stored values")
            << Project({InverterPart("Pump", "KT52.idf", 1, {})}).toUtf8() << int(TProjectAsTemplate::Failed)
            << ""
            << "Failed to load project as template: the project holds no parameter settings of the "
               "inverter \"Pump\"";
    }
    void failures() {
        QFETCH(QByteArray, file);
        QFETCH(int, result);
        QFETCH(QString, box);
        QFETCH(QString, status);
        const QString path = qvtest::WriteFile(m_dir, QStringLiteral("bad.qvp"), file);
        if (!box.isEmpty())
            m_prompt->Expect(qvtest::EAsk::MessageBox, box, IDOK);
        std::unique_ptr<TTemplate> t;
        QCOMPARE(int(TProjectAsTemplate::Load(path, "Open", t, m_services, m_idf)), result);
        QVERIFY(m_prompt->Verify());
        QCOMPARE(bool(t), result == TProjectAsTemplate::Loaded);
        if (status.isEmpty())
            QVERIFY(m_status.filter(QStringLiteral("Failed")).isEmpty());
        else // said once, with its reason
            QVERIFY2(m_status.filter(QStringLiteral("Failed")).size() == 1 &&
                         m_status.filter(QStringLiteral("Failed")).first().startsWith(status) &&
                         m_status.filter(QStringLiteral("Failed")).first().size() > FailedText().size() + 2,
                     qPrintable(m_status.join('|')));
    }

    // The demo's serial model saved in a project (KT52-015) read as a
    // template for an inverter of that model: of the same size nothing is
    // asked, of another size the question about the settings that depend on
    // the size comes once; the frequency setting keeps what the project
    // holds below the maximum frequency it holds (each in its own unit), and
    // one above the range is held at its end.
    void demoProjectAsTemplate_data() {
        QTest::addColumn<int>("targetLabel");
        QTest::addColumn<QString>("f001");
        QTest::addColumn<int>("expected");
        QTest::addColumn<int>("questions");
        QTest::newRow("same size, 50.0 Hz") << 3 << "500" << 500 << 0;
        QTest::newRow("same size, 70.0 Hz above the range") << 3 << "700" << 600 << 0;
        QTest::newRow("other size, 50.0 Hz") << 2 << "500" << 500 << 1;
        QTest::newRow("other size, 60.0 Hz") << 1 << "600" << 600 << 1;
    }
    void demoProjectAsTemplate() {
        QFETCH(int, targetLabel);
        QFETCH(QString, f001);
        QFETCH(int, expected);
        QFETCH(int, questions);
        const QString demoIdf = QStringLiteral("Veltrona KT52_Demo.idf");
        QFile::remove(m_dir.filePath(demoIdf));
        QVERIFY(QFile::copy(QStringLiteral(QV_SOURCE_DATA_DIR "/") + demoIdf, m_dir.filePath(demoIdf)));
        const QString path = write("demo.qvp", Project({InverterPart("Conveyor", demoIdf, 3,
                                                                   {{"F001", f001, "1"},
                                                                    {"A004", "60", "0"},
                                                                    {"b012", "450", "2"}})}));
        std::unique_ptr<TTemplate> t;
        QCOMPARE(TProjectAsTemplate::Load(path, "Open", t, m_services, m_idf),
                 TProjectAsTemplate::Loaded);
        QCOMPARE(t->FindRow(QStringLiteral("F001"))->Value.Value, f001.toInt());
        QCOMPARE(t->Inverter()->Roles.Label->GetPrimaryAS().Value, 3);

        qvtest::TOwnInverterContext targetContext;
        TInverter target(QStringLiteral("Target"), false, nullptr, targetContext);
        QVERIFY(target.LoadIdf(m_dir.filePath(demoIdf)));
        target.Roles.Label->SetPrimaryAS(targetLabel);
        m_prompt->Always(qvtest::EAsk::MsgDefault, 0);
        m_prompt->Expect(qvtest::EAsk::ConfirmConversion, QString(), IDOK);
        std::unique_ptr<TTemplate> converted = ConvertTemplateClass(t, &target, 1, m_services);
        QVERIFY(m_prompt->Verify());
        QCOMPARE(m_prompt->Texts(qvtest::EAsk::MsgDefault).size(), questions);
        QVERIFY(converted);
        QCOMPARE(converted->FindRow(QStringLiteral("F001"))->Value.Value, expected);
        QCOMPARE(converted->FindRow(QStringLiteral("A004"))->Value.Value, 60);
    }

private:
    QString write(const char* name, const QString& text) {
        return qvtest::WriteFile(m_dir, QLatin1String(name), text.toUtf8());
    }

    qvtest::TOwnServices m_own;
    TMainServices& m_services = m_own.services;
    QTemporaryDir m_dir;
    // Where the templates read here find the definition files they name.
    TIdfFolders m_idf;
    QStringList m_status;
    std::unique_ptr<qvtest::TScriptedPrompt> m_prompt;
};

QTEST_MAIN(tst_ProjectAsTemplate)
#include "tst_ProjectAsTemplate.moc"
