// The language file chosen at start-up translates the windows the main
// window makes later as it translates those that exist when it is loaded:
// their captions ("FormCaption="), their controls, quoted values without
// their quotes; menu items made after loading; every control-bar frame; a
// check box is made as wide as its new text. The file is our own, loaded
// from the shared data at start-up as the program loads it.

#include "support/QvTest.h"
#include "support/ui/MainScene.h"

#include "common/DataFolders.h"
#include "common/LanguageFile.h"
#include "common/Translation.h"
#include "common/ui/LanguageForms.h"
#include "common/ui/TranslateForm.h"
#include "common/ui/frmTroubleReport.h"
#include "comm/ui/frmDCtrlStatus.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "opcserver/ui/frmWizardPreview.h"
#include "project/ParamFilters.h"
#include "project/ui/frmExportDialog.h"
#include "project/ui/frmImportPreview.h"
#include "project/ui/frmTemplate.h"
#include "shell/SessionConfig.h"
#include "shell/ui/AssistantWindows.h"
#include "shell/ui/ConfigCommand.h"
#include "shell/ui/DataImportCommand.h"
#include "shell/ui/DistantControlWindows.h"
#include "shell/ui/KeypadWindows.h"
#include "shell/ui/MonitorWindows.h"
#include "shell/ui/ParamFilterMenus.h"
#include "shell/ui/PrintWindows.h"
#include "shell/ui/WizardWindows.h"
#include "shell/ui/frmConfig.h"
#include "shell/ui/frmMain.h"
#include "wizards/ui/frmAsisAutotuning.h"
#include "wizards/ui/frmAsisInitInv.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QByteArray LanguageFile =
    "LanguageCode=DE\r\n"
    "[frmMain]\r\n"
    "mnuEdit=&Bearbeiten\r\n"
    "acCopy=&Kopieren\r\n"
    "[frmExportDialog]\r\n"
    "FormCaption=Textbericht erstellen\r\n"
    "[frmImportPreview]\r\n"
    "FormCaption=\"Textdatei importieren\"\r\n"
    "[frmAsisAutotuning]\r\n"
    "FormCaption=Autotuning (Motorkonstanten)\r\n"
    "btStart=Starten\r\n"
    "[frmAsisInitInv]\r\n"
    "FormCaption=Umrichter initialisieren...\r\n"
    "[frmDCtrlStatus]\r\n"
    "FormCaption=Status der Verbindungen\r\n"
    "btClose=Schließen\r\n"
    "[frmConfig]\r\n"
    "FormCaption=Einstellungen\r\n"
    "cbShowUnits=Einheiten neben dem Wert anzeigen, auch in den Vergleichsspalten\r\n"
    "[frmTemplate]\r\n"
    "lbCFileName=Dateiname:\r\n"
    "[frmSaveParamFilter]\r\n"
    "FormCaption=Parameterfilter speichern\r\n"
    "[frmTroubleReport]\r\n"
    "FormCaption=\"Fehlerbericht\"\r\n"
    "[frmWizardPreview]\r\n"
    "FormCaption=Vorschau des Ergebnisses\r\n"
    "[frInvControlBarPanel]\r\n"
    "btReadAllUS=Vom Umrichter lesen (F9)\r\n";

// The shipped data with our language file beside it, chosen in setting 222;
// a shown main window with a project of two inverters.
struct TScene : qvtest::TMainScene {
    QTemporaryDir data;
    QTemporaryDir dir;
    TInverter* first = nullptr;
    TInverter* second = nullptr;

    bool Start() {
        QDirIterator files(QStringLiteral(QV_SOURCE_DATA_DIR), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString from = files.next();
            const QString to = data.filePath(QDir(QStringLiteral(QV_SOURCE_DATA_DIR)).relativeFilePath(from));
            QDir().mkpath(QFileInfo(to).absolutePath());
            if (!QFile::copy(from, to))
                return false;
        }
        const QString lng = qvtest::WriteFile(data, QStringLiteral("Test.lng"), LanguageFile);
        QString report;
        CheckLngFileCrc(lng, true, &report);
        if (!CheckLngFileCrc(lng, false))
            return false;
        form.SetSharedDataFolder(data.path());
        QSettings config(QStringLiteral("Veltrona"), QStringLiteral("Quorvel"));
        config.setValue(QStringLiteral("Settings/SettID222"), QStringLiteral("Test.lng"));
        config.sync();
        if (!Show())
            return false;
        NewProjectWithLine();
        const QString idf = qvtest::WriteTestDriveDefinition(dir, QStringLiteral("kt52.idf"),
                                                             {{QStringLiteral("A001"), 1}});
        first = form->Session().Projects().AddInverterFromIdf(idf);
        second = form->Session().Projects().AddInverterFromIdf(idf);
        if (!first || !second)
            return false;
        form->Session().Projects().SetActiveInverter(first);
        return true;
    }
    ~TScene() override {
        form.reset();
        QSettings(QStringLiteral("Veltrona"), QStringLiteral("Quorvel")).remove(QStringLiteral("Settings/SettID222"));
    }
};

} // namespace

class tst_frmMainLanguage : public QObject {
    Q_OBJECT

private slots:
    void init() { qvtest::ResetMainWindowState(); }

    void windowsMadeLaterAreTranslated() {
        TScene s;
        QVERIFY(s.Start());
        QCOMPARE(s.form->Session().Config().LanguageCode(), QStringLiteral("DE"));

        // The Edit menu and an item the start-up added after loading.
        QCOMPARE(s.form->MainMenu(QStringLiteral("mnuEdit"))->title(), QStringLiteral("&Bearbeiten"));
        QCOMPARE(s.form->MainAction(QStringLiteral("acCopy"))->text(), QStringLiteral("&Kopieren"));

        // The control-bar frame (every one there is).
        const QList<QPushButton*> reads = s.form->findChildren<QPushButton*>(QStringLiteral("btReadAllUS"));
        QVERIFY(!reads.isEmpty());
        for (QPushButton* read : reads)
            QCOMPARE(read->text(), QStringLiteral("Vom Umrichter lesen (F9)"));

        // The text report, the assistants.
        TPrintWindows* print = TPrintWindows::Of(*s.form);
        QVERIFY(print && print->ExportDialog());
        QCOMPARE(print->ExportDialog()->windowTitle(), QStringLiteral("Textbericht erstellen"));
        TAssistantWindows* assistants = TAssistantWindows::Of(*s.form);
        QVERIFY(assistants && assistants->Autotuning() && assistants->InitInv());
        QCOMPARE(assistants->Autotuning()->windowTitle(), QStringLiteral("Autotuning (Motorkonstanten)"));
        QCOMPARE(assistants->Autotuning()->findChild<QPushButton*>(QStringLiteral("btStart"))->text(),
                 QStringLiteral("Starten"));
        QCOMPARE(assistants->InitInv()->windowTitle(), QStringLiteral("Umrichter initialisieren..."));

        // The distant-control status window, the settings dialog, the
        // template window: made at their first use.
        TfrmDCtrlStatus* status = TDistantControlWindows::Of(*s.form)->StatusWindow();
        QCOMPARE(status->windowTitle(), QStringLiteral("Status der Verbindungen"));
        QCOMPARE(status->findChild<QPushButton*>(QStringLiteral("btClose"))->text(), QStringLiteral("Schließen"));
        TfrmConfig* settings = TConfigCommand::Of(*s.form)->Dialog();
        QCOMPARE(settings->windowTitle(), QStringLiteral("Einstellungen"));
        auto* units = settings->findChild<QCheckBox*>(QStringLiteral("cbShowUnits"));
        const QString unitsText = QStringLiteral("Einheiten neben dem Wert anzeigen, auch in den Vergleichsspalten");
        QCOMPARE(units->text(), unitsText);
        QCOMPARE(units->minimumWidth(), units->fontMetrics().horizontalAdvance(unitsText) + 35);
        QCOMPARE(s.form->TemplateWindow()->findChild<QLabel*>(QStringLiteral("lbCFileName"))->text(),
                 QStringLiteral("Dateiname:"));

        // The trouble report and the wizard result preview, made when first
        // needed, take their captions as windows kept for the whole run.
        QCOMPARE(s.form->TroubleReportWindow()->windowTitle(), QStringLiteral("Fehlerbericht"));
        QCOMPARE(s.form->WizardWindows().Preview().windowTitle(), QStringLiteral("Vorschau des Ergebnisses"));
    }

    // An inverter added in a run with a language takes the definition's
    // translation for the language's code, found in the shared data.
    void invertersAddedLaterReadTheLanguagesTranslation() {
        TScene s;
        QVERIFY(s.Start());
        QVERIFY(QDir(s.data.path()).mkpath(QStringLiteral("IDFTran")));
        qvtest::WriteFile(s.data, QStringLiteral("IDFTran/deCommon.iln"), "identifier A001\r\nname Sollwertquelle\r\n");
        const QString idf = qvtest::WriteTestDriveDefinition(s.dir, QStringLiteral("third.idf"),
                                                             {{QStringLiteral("A001"), 1}});
        TInverter* third = s.form->Session().Projects().AddInverterFromIdf(idf);
        QVERIFY(third);
        TInvParam* a001 = third->FindParam(QStringLiteral("A001"));
        QVERIFY(a001);
        QCOMPARE(a001->Desc().Name, QStringLiteral("Sollwertquelle"));
    }

    // The import preview, made at the first import: its quoted caption loses
    // its quotes as at start-up.
    void importPreviewTranslated() {
        TScene s;
        QVERIFY(s.Start());
        const QString text = qvtest::WriteFile(s.dir, QStringLiteral("backup.txt"), "Backup\r\nKT52 004\r\nA001 F = 1\r\n");
        QString caption;
        TDataImportCommand* import = TDataImportCommand::Of(*s.form);
        import->ShowPreview = [&caption](TfrmImportPreview& preview) {
            caption = preview.windowTitle();
            return int(QDialog::Rejected);
        };
        import->ImportRavikTextFile(text, *s.first);
        QCOMPARE(caption, QStringLiteral("Textdatei importieren"));
    }

    // "Save Parameter Filter" of a filter without a name opens the name
    // dialog, translated; the name typed there names the filter.
    void saveFilterNameDialogFromTheMenu() {
        TScene s;
        QVERIFY(s.Start());
        AddNewParamGroup(s.first);
        s.first->ParamFilter.Name.clear();
        s.form->UpdateMainActions();
        QString caption;
        s.form->DialogRunner() = [&caption](QDialog* dialog) {
            caption = dialog->windowTitle();
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("edName"));
            if (!edit)
                return int(QDialog::Rejected);
            edit->setText(QStringLiteral("Pumps"));
            return int(QDialog::Accepted);
        };
        QAction* save = s.form->MainAction(QStringLiteral("mnuSaveParameterFilter"));
        QVERIFY(save);
        save->trigger();
        QCOMPARE(caption, QStringLiteral("Parameterfilter speichern"));
        QCOMPARE(s.first->ParamFilter.Name, QStringLiteral("Pumps"));
    }

    // The shipped German file has a text for every form text and message
    // text the program shows in English: the windows that exist once the
    // main window and its first-use windows are made are exported as the
    // settings dialog exports them, and each exported line must have its
    // line in data/Deutsch.lng (a placeholder text "[name]" and a text
    // without letters need none).
    void shippedGermanFileCoversEveryText() {
        qvtest::TMainScene s;
        QSettings config(QStringLiteral("Veltrona"), QStringLiteral("Quorvel"));
        config.setValue(QStringLiteral("Settings/SettID222"), QStringLiteral("NativeLNG"));
        config.sync();
        QVERIFY(s.Show());
        s.NewProjectWithLine();
        QTemporaryDir dir;
        const QString idf = qvtest::WriteTestDriveDefinition(dir, QStringLiteral("kt52.idf"),
                                                             {{QStringLiteral("A001"), 1}});
        QVERIFY(s.form->Session().Projects().AddInverterFromIdf(idf));
        // The windows made at their first use.
        QVERIFY(TPrintWindows::Of(*s.form)->ExportDialog());
        TAssistantWindows* assistants = TAssistantWindows::Of(*s.form);
        QVERIFY(assistants->Autotuning() && assistants->InitInv());
        TKeypadWindows* keypad = TKeypadWindows::Of(*s.form);
        QVERIFY(keypad->Keypad() && keypad->Compare());
        TMonitorWindows* monitor = TMonitorWindows::Of(*s.form);
        QVERIFY(monitor->Find() && monitor->MonitorWindow());
        QVERIFY(s.form->TripHistoryWindow());
        QVERIFY(s.form->AboutWindow());
        QVERIFY(TDistantControlWindows::Of(*s.form)->StatusWindow());
        QVERIFY(TConfigCommand::Of(*s.form)->Dialog());
        QVERIFY(s.form->TemplateWindow());

        const QString exported = dir.filePath(QStringLiteral("Native.lng"));
        QVERIFY(SaveLanguageFile(s.services, exported, dir.path() + QLatin1Char('/')));
        config.remove(QStringLiteral("Settings/SettID222"));

        // section (lower case) -> keys (lower case) of a file.
        auto keysOf = [](const QString& path) {
            QHash<QString, QHash<QString, QString>> keys;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                return keys;
            QString section;
            for (QString line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
                line = line.trimmed();
                if (line.startsWith(QChar(0xFEFF)))
                    line.remove(0, 1);
                if (line.isEmpty() || line.startsWith(QLatin1String("//")))
                    continue;
                if (line.startsWith(QLatin1Char('['))) {
                    section = line.mid(1, line.size() - 2).toLower();
                    continue;
                }
                const qsizetype eq = line.indexOf(QLatin1Char('='));
                if (eq > 0 && !section.isEmpty())
                    keys[section].insert(line.left(eq).toLower(), line.mid(eq + 1));
            }
            return keys;
        };
        const auto english = keysOf(exported);
        const auto german = keysOf(QStringLiteral(QV_SOURCE_DATA_DIR "/Deutsch.lng"));
        QVERIFY(english.size() > 3);
        QStringList missing;
        for (auto section = english.begin(); section != english.end(); ++section) {
            for (auto key = section->begin(); key != section->end(); ++key) {
                const QString& text = key.value();
                const bool hasLetter = std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); });
                const bool placeholder = text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']'));
                // The status line's panels hold what happened last or the
                // state of a connection (made of message texts), not texts
                // of the form.
                static const QStringList statusPanels{QStringLiteral("lbstatus"), QStringLiteral("pnstatusremotec"),
                                                      QStringLiteral("frmmain.lbstatus"),
                                                      QStringLiteral("frmmain.pnstatusremotec")};
                const bool statusLine = (section.key() == QLatin1String("frmmain") || section.key() == QLatin1String("hints"))
                                        && statusPanels.contains(key.key());
                if (!hasLetter || placeholder || statusLine)
                    continue;
                if (!german.value(section.key()).contains(key.key()))
                    missing << QStringLiteral("[%1] %2=%3").arg(section.key(), key.key(), text);
            }
        }
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("%1 texts without German line:\n").arg(missing.size())
                                               + missing.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(tst_frmMainLanguage)
#include "tst_frmMainLanguage.moc"
