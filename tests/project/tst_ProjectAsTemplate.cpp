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

#include "support/QvTest.h"
#include "support/ScriptedPrompt.h"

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
        TTemplate::RegisterHooks();
        qvtest::WriteStampedIdf(m_dir, QStringLiteral("KT52.idf"), IdfLines);
        ProjectServices().IdfFolder = m_dir.path() + QLatin1Char('/');
    }
    void init() {
        m_status.clear();
        TroubleReport().Clear();
        MainServices().Callbacks = {};
        MainServices().Callbacks.StatusLine = [this](const QString& t) { m_status << t; };
        m_prompt = std::make_unique<qvtest::TScriptedPrompt>();
    }
    void cleanup() {
        m_prompt.reset();
        MainServices().Callbacks = {};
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
        QCOMPARE(TProjectAsTemplate::Load(path, "Open", t), TProjectAsTemplate::Loaded);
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
        QCOMPARE(int(TProjectAsTemplate::Load(path, "Open Project As Template...", t)), result);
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
            << QByteArray() << int(TProjectAsTemplate::Failed) << "" << "Failed to load project as template";
        QTest::newRow("no definition file")
            << Project({InverterPart("Pump", "", 1, {{"A004", "120", "0"}})}).toUtf8()
            << int(TProjectAsTemplate::Failed) << "" << "Failed to load project as template";
        QTest::newRow("definition file not there")
            << Project({InverterPart("Pump", "Gone.idf", 1, {{"A004", "120", "0"}})}).toUtf8()
            << int(TProjectAsTemplate::Failed) << "" << "Failed to load project as template";
        QTest::newRow("definition file outside the folder")
            << Project({InverterPart("Pump", "../../KT52.idf", 1, {{"A004", "120", "0"}})}).toUtf8()
            << int(TProjectAsTemplate::Loaded) << "" << "";
        QTest::newRow("no stored values")
            << Project({InverterPart("Pump", "KT52.idf", 1, {})}).toUtf8()
            << int(TProjectAsTemplate::Failed) << "" << "Failed to load project as template";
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
        QCOMPARE(int(TProjectAsTemplate::Load(path, "Open", t)), result);
        QVERIFY(m_prompt->Verify());
        QCOMPARE(bool(t), result == TProjectAsTemplate::Loaded);
        if (status.isEmpty())
            QVERIFY(m_status.filter(QStringLiteral("Failed")).isEmpty());
        else
            QVERIFY2(!m_status.filter(status).isEmpty(), qPrintable(m_status.join('|')));
    }

    // The project's version is warned about; the template is taken anyway.
    void versionWarnings_data() {
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("warning");
        QTest::newRow("current") << 313 << "";
        QTest::newRow("newer") << 314 << FormatMLText(mlProjectFileVerNewer, {QStringLiteral("9.9.9")});
        QTest::newRow("oldest read quietly") << 305 << "";
        QTest::newRow("older") << 304 << GetMLText(mlProjectFileVerOlder);
    }
    void versionWarnings() {
        QFETCH(int, version);
        QFETCH(QString, warning);
        const QString path = write(
            "version.qvp", Project({InverterPart("Pump", "KT52.idf", 1, {{"A004", "120", "0"}})}, version));
        std::unique_ptr<TTemplate> t;
        QCOMPARE(TProjectAsTemplate::Load(path, "Open", t), TProjectAsTemplate::Loaded);
        QCOMPARE(m_status.filter(QStringLiteral("version of project file")),
                 warning.isEmpty() ? QStringList() : QStringList{warning});
    }

    // Stored decimal places beyond what a 32-bit magnifier holds are
    // clamped, with a line in the trouble report.
    void decimalPlacesAreClamped_data() {
        QTest::addColumn<QString>("places");
        QTest::addColumn<int>("magnifier");
        QTest::addColumn<bool>("reported");
        QTest::newRow("two") << "2" << 100 << false;
        QTest::newRow("nine, the most") << "9" << 1000000000 << false;
        QTest::newRow("ten") << "10" << 1000000000 << true;
        QTest::newRow("huge") << "99999999999" << 1000000000 << true;
        QTest::newRow("negative") << "-3" << 1 << true;
    }
    void decimalPlacesAreClamped() {
        QFETCH(QString, places);
        QFETCH(int, magnifier);
        QFETCH(bool, reported);
        const QString path = write(
            "places.qvp", Project({InverterPart("Pump", "KT52.idf", 1, {{"F001", "5", places}})}));
        std::unique_ptr<TTemplate> t;
        QCOMPARE(TProjectAsTemplate::Load(path, "Open", t), TProjectAsTemplate::Loaded);
        QCOMPARE(t->FindRow(QStringLiteral("F001"))->Magnifier, magnifier);
        const QStringList lines = TroubleReport().Texts().filter(QStringLiteral("decplaces"));
        QCOMPARE(lines.size(), reported ? 1 : 0);
        if (reported)
            QVERIFY(lines.front().contains(QStringLiteral("F001")));
    }

private:
    QString write(const char* name, const QString& text) {
        return qvtest::WriteFile(m_dir, QLatin1String(name), text.toUtf8());
    }

    QTemporaryDir m_dir;
    QStringList m_status;
    std::unique_ptr<qvtest::TScriptedPrompt> m_prompt;
};

QTEST_MAIN(tst_ProjectAsTemplate)
#include "tst_ProjectAsTemplate.moc"
