// The main window's template commands. "Open Template..." opens the chosen
// template file in the template window, converted for the active inverter,
// and only with one; the file's path stays with the template. The template
// window finds a template's definition file where projects find theirs,
// also without a target (bound to an inverter built from the identity the
// file names). "New Template" (Ctrl+W) shows a new, empty template for the
// active inverter.

#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/Settings.h"
#include "common/TroubleReport.h"
#include "drivemodel/HeaderID.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamCollection.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "shell/QvSession.h"
#include "shell/SessionConfig.h"
#include "project/QVProject.h"
#include "project/Template.h"
#include "project/ui/frmTemplate.h"
#include "shell/ui/frmMain.h"
#include "support/OwnContexts.h"
#include "support/ui/MainWindow.h"
#include "support/QvTest.h"
#include "support/ScriptedPrompt.h"

#include <QAction>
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
    "[parameter]", "identifier=A002", "name=Run command source", "address=$0022", "size=2",
    "displaykind=Menu", "valuestrings=1:\"Control terminal\",2:\"Keypad\"", "rangelow=1", "rangehigh=2",
    "defaultvalue=2", ""};

} // namespace

class TestfrmMainTemplate : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QLocale::setDefault(QLocale::c());
        qvtest::WriteStampedIdf(m_dir, QStringLiteral("KT52.idf"), IdfLines);
        // A template of the larger size (label 2) with A004 = 120.
        qvtest::TOwnInverterContext invContext;
        TInverter inv(QStringLiteral("Fan"), false, nullptr, invContext);
        QVERIFY(inv.LoadIdf(m_dir.filePath(QStringLiteral("KT52.idf"))));
        inv.Roles.Label->SetAS(2, true, NewFlow(eecInvSelectOKLabel));
        TInvParam* a004 = inv.Params.FindByIdentifier(QStringLiteral("A004"));
        a004->SetColumnValue(4, 120, NewFlow(eecUserClickOrPressChangesValue), false, {}, true);
        auto t = TTemplate::Create(nullptr, &inv);
        t->AddParam(0, a004);
        QString error;
        QVERIFY2(t->SaveToFile(m_dir.filePath(QStringLiteral("fan.ptm")), error), qPrintable(error));
    }

    void opensTheChosenFile_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<bool>("withInverter");
        QTest::addColumn<bool>("opened");
        QTest::newRow("for the active inverter") << "fan.ptm" << true << true;
        QTest::newRow("no inverter: nothing asked") << "fan.ptm" << false << false;
        QTest::newRow("cancelled") << "" << true << false;
        QTest::newRow("missing file") << "gone.ptm" << true << false;
    }
    void opensTheChosenFile() {
        QFETCH(QString, chosen);
        QFETCH(bool, withInverter);
        QFETCH(bool, opened);
        TTestClock clock{1000};
        TMainServices services{clock};
        TTroubleReport troubleReport;
        qvtest::TMainWindow form;
        form.Make(services, clock, troubleReport);
        form->Session().Config().SetIdfFolder(m_dir.path() + QLatin1Char('/'));
        // The window's services: the template's conversion asks through them too.
        qvtest::TScriptedPrompt prompt(services);
        prompt.Always(qvtest::EAsk::ConfirmConversion, IDOK);
        // Without an active inverter nothing is asked.
        if (withInverter)
            prompt.Expect(qvtest::EAsk::OpenFile, QStringLiteral("Open Template"), [&](const qvtest::TAsked& q) {
                return q.Filter.contains(QStringLiteral("*.ptm")) && !chosen.isEmpty()
                           ? m_dir.filePath(chosen)
                           : QString();
            });
        // A file that is not there is reported.
        if (chosen == QStringLiteral("gone.ptm"))
            prompt.Expect(qvtest::EAsk::MessageBox, QStringLiteral("Failed to open template file"), IDOK);
        // The active inverter is one of the session's.
        form->Session().CreateInverters();
        form->Session().Projects().NewProject();
        auto made = std::make_unique<TInverter>(QStringLiteral("Pump"), false, nullptr, form->Session().InverterContext());
        QVERIFY(made->LoadIdf(m_dir.filePath(QStringLiteral("KT52.idf"))));
        TInverter& target = *form->Session().Inverters()->Add(std::move(made));
        form->Session().Projects().SetActiveInverter(withInverter ? &target : nullptr);
        form->UpdateMainActions();

        auto* open = form->findChild<QAction*>(QStringLiteral("acOpenTemplate"));
        QVERIFY(open);
        QCOMPARE(open->isEnabled(), withInverter);
        // The command itself checks too (a key or a script may reach it
        // before the action's state follows): triggered even when disabled.
        open->setEnabled(true);
        open->trigger();
        QVERIFY(prompt.Verify());
        TfrmTemplate* window = form->TemplateWindow();
        QCOMPARE(window->isVisible(), opened);
        QCOMPARE(window->Template() != nullptr, opened);
        if (opened) {
            TTemplate* t = window->Template();
            QCOMPARE(t->FindRow(QStringLiteral("A004"))->Value.Value, 120);
            QCOMPARE(window->FilePath(), m_dir.filePath(chosen));
            // The template keeps where it came from, folder and all.
            QCOMPARE(t->TOrgFName, m_dir.filePath(chosen));
            QCOMPARE(t->Inverter(), &target);
        }
        form.reset();
    }

    // A template file names its definition file; the template window finds
    // it where projects find theirs. Without a target the rows are bound to
    // an inverter built from the file's identity (the larger size, as the
    // file says); with one they are converted to it. Either way the rows
    // show their parameters' names and menu texts, and no definition file
    // is reported missing.
    void definitionFileWhereProjectsFindTheirs_data() {
        QTest::addColumn<bool>("withInverter");
        QTest::newRow("no target") << false;
        QTest::newRow("for an inverter") << true;
    }
    void definitionFileWhereProjectsFindTheirs() {
        QFETCH(bool, withInverter);
        TTestClock clock{1000};
        TMainServices services{clock};
        TTroubleReport troubleReport;
        qvtest::TMainWindow form;
        form.Make(services, clock, troubleReport);
        form->Session().Config().SetIdfFolder(m_dir.path() + QLatin1Char('/'));
        // The window's services: the template's conversion asks through them too.
        qvtest::TScriptedPrompt prompt(services);
        prompt.Always(qvtest::EAsk::ConfirmConversion, IDOK);
        troubleReport.Clear();
        QStringList status;
        QObject recorder;
        connect(&services, &TMainServices::statusLine, &recorder,
                [&status](const QString& text) { status << text; });
        const QString file = m_dir.filePath(QStringLiteral("source.ptm"));
        {
            // A template of the larger size with the run command source set
            // to the control terminal.
            qvtest::TOwnInverterContext invContext;
            TInverter inv(QStringLiteral("Fan"), false, nullptr, invContext);
            QVERIFY(inv.LoadIdf(m_dir.filePath(QStringLiteral("KT52.idf"))));
            inv.Roles.Label->SetAS(2, true, NewFlow(eecInvSelectOKLabel));
            TInvParam* a002 = inv.Params.FindByIdentifier(QStringLiteral("A002"));
            a002->SetColumnValue(4, 1, NewFlow(eecUserClickOrPressChangesValue), false, {}, true);
            auto t = TTemplate::Create(nullptr, &inv);
            t->AddParam(0, a002);
            QString error;
            QVERIFY2(t->SaveToFile(file, error), qPrintable(error));
        }
        status.clear();
        qvtest::TOwnInverterContext targetContext;
        TInverter target(QStringLiteral("Pump"), false, nullptr, targetContext);
        QVERIFY(target.LoadIdf(m_dir.filePath(QStringLiteral("KT52.idf"))));
        TfrmTemplate* window = form->TemplateWindow();
        QVERIFY(window->OpenTemplateFile(file, withInverter ? &target : nullptr));
        TTemplate* t = window->Template();
        QVERIFY(t);
        if (!withInverter) {
            QVERIFY(t->OwnsConversionInverter());
            QCOMPARE(t->Inverter()->Roles.Label->GetAS().Value, 2);
        }
        const TTemplateData* row = t->FindRow(QStringLiteral("A002"));
        QVERIFY(row && row->Param);
        QCOMPARE(t->GetColumnText(ehiName, *row), QStringLiteral("Run command source"));
        QCOMPARE(t->GetColumnText(ehiTemplateSetting, *row), QStringLiteral("1-Control terminal"));
        const QString missing = FormatMLText(MLUnableOpenIDF, {QString()}).trimmed();
        for (const QString& line : status + troubleReport.Texts())
            QVERIFY2(!line.contains(missing), qPrintable(line));
        disconnect(&services, nullptr, &recorder, nullptr);
        form.reset();
    }

    // "New Template" shows an empty template for the active inverter; "Open
    // Project As Template..." opens the chosen project's inverter in the
    // window once it shows.
    void newAndProjectAsTemplate() {
        TTestClock clock{1000};
        TMainServices services{clock};
        TTroubleReport troubleReport;
        qvtest::TMainWindow form;
        form.Make(services, clock, troubleReport);
        form->Session().Config().SetIdfFolder(m_dir.path() + QLatin1Char('/'));
        // The window's services: the template's conversion asks through them too.
        qvtest::TScriptedPrompt prompt(services);
        prompt.Always(qvtest::EAsk::ConfirmConversion, IDOK);
        form->Session().CreateInverters();
        form->Session().Projects().NewProject();
        auto made = std::make_unique<TInverter>(QStringLiteral("Pump"), false, nullptr, form->Session().InverterContext());
        QVERIFY(made->LoadIdf(m_dir.filePath(QStringLiteral("KT52.idf"))));
        TInverter& target = *form->Session().Inverters()->Add(std::move(made));
        form->Session().Projects().SetActiveInverter(&target);
        form->UpdateMainActions();
        auto* openProject = form->findChild<QAction*>(QStringLiteral("mnuOpenProjectAsTemplate"));
        QVERIFY(openProject->isEnabled());

        form->findChild<QAction*>(QStringLiteral("acNewtemplate"))->trigger();
        TfrmTemplate* window = form->TemplateWindow();
        QVERIFY(window->isVisible());
        // The template commands wait while the window shows.
        QTRY_VERIFY(!openProject->isEnabled());
        QVERIFY(window->Template());
        QCOMPARE(window->Template()->Inverter(), &target);
        QCOMPARE(window->Template()->RowCount(), 0);
        window->close();
        QVERIFY(!window->isVisible());
        QTRY_VERIFY(openProject->isEnabled());

        const QString project = qvtest::WriteFile(
            m_dir, QStringLiteral("plant.qvp"),
            "[General]\r\nFileversion=313\r\n\r\n[ProductionLine]\r\nProduction line name=H\r\n\r\n"
            "[Inverter]\r\nIDF=KT52.idf\r\nInverter name=Fan\r\nIDENT_Label=1\r\n\r\n"
            "[customizeparameter]\r\nIdentifier=A004\r\nUserSetting=77\r\nDecplaces=0\r\n");
        // The dialog starts in the project commands' folder and leaves the
        // chosen file's folder there.
        TSettings& settings = *form->Session().Settings();
        settings.SetOption(TOptionKey::LastProjectFolder, QStringLiteral("/srv/plants/"));
        QString title;
        QString folder;
        prompt.Expect(qvtest::EAsk::OpenFile, QString(), [&](const qvtest::TAsked& q) {
            title = q.Text;
            folder = q.Caption;
            return q.Filter.contains(QStringLiteral("*.qvp")) ? project : QString();
        });
        openProject->trigger();
        QVERIFY(prompt.Verify());
        QCOMPARE(title, GetMLText(mlODPrjAsTemplateTitle));
        QCOMPARE(folder, QStringLiteral("/srv/plants/"));
        QCOMPARE(settings.Option(TOptionKey::LastProjectFolder).toString(), m_dir.path() + QLatin1Char('/'));
        QVERIFY(window->isVisible());
        QCoreApplication::sendPostedEvents(window);
        QVERIFY(window->Template());
        QCOMPARE(window->Template()->TName, QStringLiteral("plant"));
        QCOMPARE(window->Template()->Inverter(), &target);
        QCOMPARE(window->Template()->FindRow(QStringLiteral("A004"))->Value.Value, 77);
        form.reset();
    }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(TestfrmMainTemplate)
#include "tst_frmMainTemplate.moc"
