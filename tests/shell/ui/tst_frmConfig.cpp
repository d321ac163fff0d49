// The settings dialog: options bound to the store by name, the distant-access
// file (digest kept, cleared, override, private), the default filter list,
// and OK that saves nothing while a field is wrong.

#include "comm/Phrase.h"
#include "common/DataFileCrc.h"
#include "common/LanguageFile.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/Settings.h"
#include "shell/ui/PStoreSettingsPage.h"
#include "shell/ui/frmConfig.h"
#include "support/OwnServices.h"
#include "support/QvTest.h"
#include "support/ScriptedPrompt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

using qvtest::EAsk;
using qvtest::TScriptedPrompt;

namespace {

const QString kStoredHash = ScramblePhrase(HashPhrase(QStringLiteral("OldSecret")));

// A dialog over a store and folders of its own; Apply and the distant-access
// notice are recorded.
struct TScene {
    // With readOnlyApp, the program folder is the read-only shared data.
    // The dialog with the pages the program's parts add (the
    // Parameter-Store's), or with `pages`.
    explicit TScene(const QString& override = {}, bool readOnlyApp = false,
                    QList<TConfigPage> pages = {{QStringLiteral("Parameter-Store"), MakePStoreSettingsPage}}) {
        QDir(dir.path()).mkpath(QStringLiteral("shared"));
        QDir(dir.path()).mkpath(QStringLiteral("user"));
        settings.SetUserFile(dir.filePath(QStringLiteral("user.conf")));
        settings.RegisterOptions(TSettingDefaults{});
        settings.Load();
        values.DCtrlUserName = QStringLiteral("Anna");
        values.DCtrlPasswordStored = kStoredHash;
        values.LocalStationName = QStringLiteral("Bench1");
        settings.SetOption(TOptionKey::EnableBad, false);
        settings.SetOption(TOptionKey::DefaultFilterFile, QStringLiteral("ABCGroups.ppf"));
        TConfigContext context;
        context.Settings = &settings;
        context.CommonConfigFile = dir.filePath(QStringLiteral("qvcommoncfg.ini"));
        context.ParamFilterDir = dir.path() + QLatin1Char('/');
        context.ReadOnlyFolder = dir.filePath(QStringLiteral("shared/"));
        context.UserFolder = dir.filePath(QStringLiteral("user/"));
        context.AppFolder = readOnlyApp ? context.ReadOnlyFolder : dir.path() + QLatin1Char('/');
        context.StationNameOverride = override;
        context.Pages = std::move(pages);
        context.SaveColumnWidths = [this] { Observe(QStringLiteral("view keeps its widths")); };
        context.EnsureUserDefinedFilter = [this] { Observe(QStringLiteral("user-defined filter made")); };
        context.Values = [this] {
            Observe(QStringLiteral("values read"));
            return values;
        };
        // Whether OK chose another default filter: the store announces it
        // before the window applies.
        QObject::connect(&settings, &TSettings::changed, &settings, [this](TOptionKey key) {
            if (key == TOptionKey::DefaultFilterFile)
                filterSet = true;
        });
        context.Apply = [this](const TConfigValues& v) {
            applied.append(v);
            filterChanged.append(filterSet);
            filterSet = false;
            Observe(QStringLiteral("window applies"));
        };
        context.DCtrlChanged = [this](const TDCtrlConfig&) {
            ++dctrlChanged;
            Observe(QStringLiteral("distant access written"));
        };
        dialog = std::make_unique<TfrmConfig>(own.services, std::move(context));
    }
    void Show() {
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    }
    template <typename T>
    T* Get(const char* name) const {
        T* w = dialog->findChild<T*>(QString::fromLatin1(name));
        [&] { QVERIFY2(w, name); }();
        return w;
    }
    void Type(const char* edit, const QString& text) {
        QLineEdit* e = Get<QLineEdit>(edit);
        e->selectAll();
        if (text.isEmpty())
            QTest::keyClick(e, Qt::Key_Delete);
        else
            QTest::keyClicks(e, text);
    }
    void ClickOK() { Get<QPushButton>("btOK")->click(); }
    void Observe(const QString& step) {
        if (observe)
            observe(step);
    }
    QString CommonFile() const { return dir.filePath(QStringLiteral("qvcommoncfg.ini")); }

    qvtest::TOwnServices own;
    TScriptedPrompt prompt{own.services};
    QTemporaryDir dir;
    TSettings settings;
    TConfigValues values;
    std::unique_ptr<TfrmConfig> dialog;
    QList<TConfigValues> applied;
    QList<bool> filterChanged; // at each apply
    bool filterSet = false;
    int dctrlChanged = 0;
    // Told of each call the dialog makes into its context.
    std::function<void(const QString& step)> observe;
};

} // namespace

class tst_frmConfig : public QObject {
    Q_OBJECT

private slots:
    // The store's options show in the controls their rows name, go back on
    // OK, are saved, and every option that changed announces it.
    void optionsBoundByName() {
        TScene s;
        s.settings.SetOption(TOptionKey::UseJP, 1);
        s.settings.SetOption(TOptionKey::USBTimeOut, 120);
        s.settings.SetOption(TOptionKey::StartupAction, 2);
        s.Show();
        QVERIFY(s.Get<QCheckBox>("cbUseJP")->isChecked());
        QVERIFY(s.Get<QCheckBox>("cbShowUnits")->isChecked());
        QCOMPARE(s.Get<QLineEdit>("edUSBTimeOut")->text(), QStringLiteral("120"));
        QCOMPARE(s.Get<QComboBox>("cbStartupAction")->currentIndex(), 2);
        QCOMPARE(s.Get<QComboBox>("cbSerialPort")->count(), 32);
        QCOMPARE(s.Get<QComboBox>("cbSerialPort")->itemText(31), QStringLiteral("Com 32"));
        // The data-server page is gone; its boxes keep their options' values.
        auto* pages = s.Get<QTabWidget>("pcConfig");
        QStringList titles;
        for (int i = 0; i < pages->count(); ++i)
            titles << pages->tabText(i);
        QCOMPARE(titles, (QStringList{"General", "Distant Access", "Parameter-Store", "Additional"}));
        QVERIFY(!s.Get<QCheckBox>("cbEnableBAD")->isVisible());
        QVERIFY(!s.Get<QCheckBox>("cbEnableBAD")->isChecked());

        QSignalSpy changed(&s.settings, &TSettings::changed);
        s.Get<QCheckBox>("cbShowUnits")->click();
        s.Get<QCheckBox>("cbUseJP")->click();
        s.Type("edUSBTimeOut", QStringLiteral("75"));
        s.Get<QCheckBox>("cbShowGridLines")->click();
        s.ClickOK();
        QVERIFY(!s.dialog->isVisible());
        QCOMPARE(s.applied.size(), 1);
        QVERIFY(!s.settings.Flag(TOptionKey::ShowGridLines));
        QVERIFY(!s.settings.Flag(TOptionKey::EnableBad));
        QList<TOptionKey> keys;
        for (const QList<QVariant>& args : changed)
            keys << args.at(0).value<TOptionKey>();
        // The column frame writes the layout back in its own full form; the
        // columns come first, the machine-wide boxes next, then the rest.
        QCOMPARE(keys, (QList<TOptionKey>{TOptionKey::ViewColumns, TOptionKey::ShowGridLines, TOptionKey::UseJP,
                                          TOptionKey::ShowUnits, TOptionKey::USBTimeOut}));
        // Saved: another store on the same file reads the choices.
        TSettings other;
        other.SetUserFile(s.settings.UserFileName());
        other.RegisterOptions(TSettingDefaults{});
        other.Load();
        QCOMPARE(other.Option(TOptionKey::UseJP).toInt(), 0);
        QCOMPARE(other.Option(TOptionKey::ShowUnits).toInt(), 0);
        QCOMPARE(other.Option(TOptionKey::USBTimeOut).toInt(), 75);
        QVERIFY(!other.Flag(TOptionKey::ShowUnits));
    }

    // What the dialog does as it shows and on OK, in the order an observer
    // of its context, of the store and of the files sees it: the active view
    // keeps its widths and the user-defined filter is made before the lists
    // are filled; on OK the columns, then the machine-wide boxes in their
    // order, then the other options are set and saved, then the
    // distant-access file is written, then the window applies the rest.
    void showAndOKStepsInOrder() {
        TScene s;
        QStringList journal;
        s.settings.SetOption(TOptionKey::DefaultFilterFile, QStringLiteral("UserDefined.ppf"));
        auto name = [](TOptionKey key) {
            const ROptionRow& row = OptionSpec(key);
            return QString::fromLatin1(row.Control ? row.Control : row.StoredName);
        };
        QObject::connect(&s.settings, &TSettings::changed, &s.settings,
                         [&](TOptionKey key) { journal << QStringLiteral("option ") + name(key); });
        // Whether the store's file holds the option's new value yet.
        auto saved = [&s] {
            TSettings other;
            other.SetUserFile(s.settings.UserFileName());
            other.RegisterOptions(TSettingDefaults{});
            other.Load();
            return other.Option(TOptionKey::UseJP).toInt() == 1;
        };
        s.observe = [&](const QString& step) {
            QString seen = step;
            if (step == QLatin1String("user-defined filter made"))
                qvtest::WriteFile(s.dir, QStringLiteral("UserDefined.ppf"), "[x]\n");
            else if (step == QLatin1String("distant access written"))
                seen += saved() ? QStringLiteral(", options saved") : QStringLiteral(", options not saved");
            else if (step == QLatin1String("window applies") && s.filterChanged.last())
                seen += QStringLiteral(", new filter");
            journal << seen;
        };
        s.Show();
        QCOMPARE(journal, (QStringList{"view keeps its widths", "user-defined filter made", "values read"}));
        // The filter made by the show is the one selected.
        QCOMPARE(s.Get<QComboBox>("cbDefaultParamFilter")->currentText(), GetMLText(mlPFilterUserDefined));
        // The station name's edit stands 10 pixels right of its label.
        s.Get<QTabWidget>("pcConfig")->setCurrentIndex(1);
        const QRect label = s.Get<QLabel>("lbStationName")->geometry();
        QCOMPARE(s.Get<QLineEdit>("edStationName")->geometry().left() - label.right() - 1, 10);
        s.Get<QTabWidget>("pcConfig")->setCurrentIndex(0);

        journal.clear();
        s.Get<QCheckBox>("cbUseJP")->click();
        s.Get<QCheckBox>("cbShowGridLines")->click();
        s.Get<QCheckBox>("cbDoSerialSpy")->click();
        s.Get<QCheckBox>("cbLogEvents")->click();
        s.Get<QCheckBox>("cbEnableBAD")->setChecked(true); // hidden: set as the show would
        s.Get<QComboBox>("cbDefaultParamFilter")->setCurrentIndex(0);
        s.Type("edUserName", QStringLiteral("Bernd"));
        s.ClickOK();
        QVERIFY(!s.dialog->isVisible());
        QCOMPARE(journal, (QStringList{"option frColumnOrder", "option cbLogEvents", "option cbEnableBAD",
                                       "option cbDoSerialSpy", "option cbShowGridLines", "option cbUseJP",
                                       "distant access written, options saved",
                                       "option MachineSettings/edbInvDefPFilter", "window applies, new filter"}));
    }

    // The distant-access file cannot be written: the dialog stays open with
    // the user's entries and the window applies nothing; the options saved
    // before stay saved.
    void distantAccessFileNotWrittenKeepsTheDialog() {
        TScene s;
        // A folder in the file's place: the file cannot be made.
        QVERIFY(QDir(s.dir.path()).mkdir(QStringLiteral("qvcommoncfg.ini")));
        s.prompt.Expect(EAsk::MessageBox, QStringLiteral("Cannot write \"") + s.CommonFile(), IDOK);
        s.Show();
        s.Get<QCheckBox>("cbUseUS")->click();
        s.Type("edUserName", QStringLiteral("Bernd"));
        s.ClickOK();
        QVERIFY(s.prompt.Verify());
        QVERIFY(s.dialog->isVisible());
        QVERIFY(s.applied.isEmpty());
        QCOMPARE(s.dctrlChanged, 0);
        QCOMPARE(s.settings.Option(TOptionKey::UseUS).toInt(), 1);
        QCOMPARE(s.Get<QLineEdit>("edUserName")->text(), QStringLiteral("Bernd"));
        QVERIFY(s.dialog->DCtrlEdited());
    }

    // The password edit: "***" keeps the stored digest, an empty edit
    // clears it, a new password is stored as its scrambled digest. The file
    // is private to the user.
    void distantAccessFile_data() {
        QTest::addColumn<QString>("password"); // typed; "" clears, "(keep)" leaves "***"
        QTest::addColumn<QByteArray>("hashLine");
        QTest::newRow("untouched keeps the digest") << "(keep)" << ("pwdhash=" + kStoredHash.toLatin1());
        QTest::newRow("cleared stores no digest") << "" << QByteArray("pwdhash=");
        QTest::newRow("new password")
            << "New_1" << ("pwdhash=" + ScramblePhrase(HashPhrase(QStringLiteral("New_1"))).toLatin1());
    }
    void distantAccessFile() {
        QFETCH(QString, password);
        QFETCH(QByteArray, hashLine);
        TScene s;
        s.Show();
        QCOMPARE(s.Get<QLineEdit>("edPassword")->text(), QStringLiteral("***"));
        s.Type("edUserName", QStringLiteral("Bernd"));
        if (password != QLatin1String("(keep)"))
            s.Type("edPassword", password);
        s.ClickOK();
        QVERIFY(!s.dialog->isVisible());
        const QByteArray file = qvtest::ReadBytes(s.CommonFile());
        QCOMPARE(file, "[dctrl]\r\nusrname=Bernd\r\n" + hashLine + "\r\nstname=Bench1\r\n");
        QCOMPARE(QFile::permissions(s.CommonFile()),
                 QFile::Permissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser));
        QCOMPARE(s.dctrlChanged, 1);
    }

    // Nothing edited: the file is not written; with the station-name
    // override an edit is refused with a message and the file stays.
    void distantAccessNotWritten_data() {
        QTest::addColumn<QString>("override");
        QTest::addColumn<bool>("edit");
        QTest::newRow("not edited") << QString() << false;
        QTest::newRow("station-name override") << QStringLiteral("Remote7") << true;
    }
    void distantAccessNotWritten() {
        QFETCH(QString, override);
        QFETCH(bool, edit);
        TScene s(override);
        const QByteArray before = "[dctrl]\r\nusrname=Anna\r\n";
        QFile f(s.CommonFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(before);
        f.close();
        if (!override.isEmpty())
            s.prompt.Expect(EAsk::MessageBox,
                            QStringLiteral("Changed DCtrl setting will be not taken over, because of "
                                           "OverrideRemoteStationName argument"),
                            IDOK);
        s.Show();
        if (edit)
            s.Type("edUserName", QStringLiteral("Bernd"));
        s.ClickOK();
        QVERIFY(s.prompt.Verify());
        QVERIFY(!s.dialog->isVisible());
        QCOMPARE(qvtest::ReadBytes(s.CommonFile()), before);
        QCOMPARE(s.dctrlChanged, 0);
        QCOMPARE(s.applied.size(), 1);
    }

    // A wrong field keeps the dialog open and saves nothing at all.
    void wrongFieldSavesNothing_data() {
        QTest::addColumn<QByteArray>("edit");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("user name") << QByteArray("edUserName") << "Anna Maria" << "User name contains unallowed char(s)";
        QTest::newRow("station name") << QByteArray("edStationName") << "Bench-1"
                                      << "Station-name contains unallowed char(s)";
        QTest::newRow("password") << QByteArray("edPassword") << "p@ss" << "Password contains unallowed char(s)";
        QTest::newRow("USB timeout") << QByteArray("edUSBTimeOut") << "fast" << "USB timeout (ms)";
    }
    void wrongFieldSavesNothing() {
        QFETCH(QByteArray, edit);
        QFETCH(QString, text);
        QFETCH(QString, error);
        TScene s;
        s.Show();
        s.settings.Save(true, true);
        const QByteArray storeBefore = qvtest::ReadBytes(s.settings.UserFileName());
        s.Get<QCheckBox>("cbUseUS")->click();
        s.Get<QCheckBox>("cbShowUnits")->click();
        s.Type(edit.constData(), text);
        s.prompt.Expect(EAsk::MessageBox, error, IDOK);
        s.ClickOK();
        QVERIFY(s.prompt.Verify());
        QVERIFY(s.dialog->isVisible());
        QVERIFY(s.applied.isEmpty());
        QCOMPARE(qvtest::ReadBytes(s.settings.UserFileName()), storeBefore);
        QCOMPARE(s.settings.Option(TOptionKey::UseUS).toInt(), 0);
        QVERIFY(!QFile::exists(s.CommonFile()));
        // Put right, the same OK goes through.
        s.Type(edit.constData(), edit == "edUSBTimeOut" ? QStringLiteral("50") : QStringLiteral("Fine_1"));
        s.ClickOK();
        QVERIFY(!s.dialog->isVisible());
        QCOMPARE(s.settings.Option(TOptionKey::UseUS).toInt(), 1);
    }

    // The stored default filter shows while its file exists, else "None";
    // OK without touching the list changes nothing.
    void defaultFilterList_data() {
        QTest::addColumn<bool>("fileExists");
        QTest::addColumn<QString>("shown");
        QTest::newRow("file there") << true << "ABC Groups";
        QTest::newRow("file gone") << false << GetMLText(mlPFilterSettNone);
    }
    void defaultFilterList() {
        QFETCH(bool, fileExists);
        QFETCH(QString, shown);
        TScene s;
        if (fileExists)
            qvtest::WriteFile(s.dir, QStringLiteral("ABCGroups.ppf"), "[x]\n");
        s.Show();
        auto* filter = s.Get<QComboBox>("cbDefaultParamFilter");
        QCOMPARE(filter->count(), 4);
        QCOMPARE(filter->currentText(), shown);
        s.ClickOK();
        QCOMPARE(s.filterChanged.size(), 1);
        QVERIFY(!s.filterChanged[0]);
        QCOMPARE(s.settings.Text(TOptionKey::DefaultFilterFile), QStringLiteral("ABCGroups.ppf"));
        // Another choice becomes the default.
        s.Show();
        filter->setCurrentIndex(2);
        s.ClickOK();
        QVERIFY(s.filterChanged[1]);
        QCOMPARE(s.settings.Text(TOptionKey::DefaultFilterFile), QStringLiteral("UserDefined.ppf"));
    }

    // A page another part of the program adds shows before "Additional";
    // its controls show and set their options by key, like the dialog's own.
    void addedPageBindsByKey() {
        const auto page = [](QWidget* parent) {
            auto* widget = new QWidget(parent);
            widget->setObjectName(QStringLiteral("tsFolders"));
            auto* edit = new QLineEdit(widget);
            edit->setObjectName(QString::fromLatin1(OptionSpec(TOptionKey::PStoreFolder).Control));
            return widget;
        };
        TScene s({}, false, {{QStringLiteral("Folders"), page}}); // in place of the Parameter-Store's
        s.settings.SetOption(TOptionKey::PStoreFolder, QStringLiteral("/data/pstore/"));
        s.Show();
        auto* pages = s.Get<QTabWidget>("pcConfig");
        const int at = pages->indexOf(s.Get<QWidget>("tsFolders"));
        QVERIFY(at > 0);
        QCOMPARE(pages->tabText(at), QStringLiteral("Folders"));
        QCOMPARE(pages->indexOf(s.Get<QWidget>("tsAdditional")), at + 1);
        QCOMPARE(s.Get<QLineEdit>("edPStoreFolder")->text(), QStringLiteral("/data/pstore/"));
        s.Type("edPStoreFolder", QStringLiteral("/data/other/"));
        s.ClickOK();
        QVERIFY(!s.dialog->isVisible());
        QCOMPARE(s.settings.Text(TOptionKey::PStoreFolder), QStringLiteral("/data/other/"));
    }

    // Cancel applies nothing; the next show reloads the pages.
    void cancelDiscards() {
        TScene s;
        s.Show();
        s.Get<QCheckBox>("cbUseUS")->click();
        s.Type("edUserName", QStringLiteral("Bernd"));
        s.Get<QPushButton>("btCancel")->click();
        QVERIFY(!s.dialog->isVisible());
        QVERIFY(s.applied.isEmpty());
        QCOMPARE(s.settings.Option(TOptionKey::UseUS).toInt(), 0);
        s.Show();
        QVERIFY(!s.Get<QCheckBox>("cbUseUS")->isChecked());
        QCOMPARE(s.Get<QLineEdit>("edUserName")->text(), QStringLiteral("Anna"));
        QVERIFY(!s.dialog->DCtrlEdited());
    }

    // The developer tools are offered only while the validation switch is on.
    void developerToolsFollowTheSwitch_data() {
        QTest::addColumn<bool>("enabled");
        QTest::newRow("switched on") << true;
        QTest::newRow("switched off") << false;
    }
    void developerToolsFollowTheSwitch() {
        QFETCH(bool, enabled);
        TScene s;
        s.values.ValidationEnabled = enabled;
        s.Show();
        for (const char* name : {"btIDFValidation", "btLNGValidation"}) {
            QCOMPARE(s.Get<QPushButton>(name)->isEnabled(), enabled);
            // On the "Additional" page, which is not the one shown.
            QCOMPARE(!s.Get<QPushButton>(name)->isHidden(), enabled);
        }
        QCOMPARE(!s.Get<QPushButton>("btSaveLngFile")->isHidden(), enabled);
    }

    // LNG validation reports what each file holds once it has been written:
    // a repaired file is no failure, one that could not be written is; a file
    // of the read-only shared data is named and left as it was.
    void languageFileValidation_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("stampedBefore");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("validAfter");
        QTest::addColumn<bool>("failed");
        const QByteArray good = "LanguageCode=de\r\n[MLConsts]\r\nmlDlgError=Fehler\r\n";
        QTest::newRow("repaired") << good << false << false << true << false;
        QTest::newRow("valid before") << good << true << false << true << false;
        QTest::newRow("no place for the check line")
            << QByteArray("[MLConsts]\r\nmlDlgError=Fehler\r\nLanguageCode=de") << false << false << false << true;
        QTest::newRow("read-only shared data") << good << false << true << false << false;
    }
    void languageFileValidation() {
        QFETCH(QByteArray, content);
        QFETCH(bool, stampedBefore);
        QFETCH(bool, readOnly);
        QFETCH(bool, validAfter);
        QFETCH(bool, failed);
        TScene s({}, readOnly);
        s.values.ValidationEnabled = true;
        const QString folder = readOnly ? s.dir.filePath(QStringLiteral("shared")) : s.dir.path();
        const QString file = folder + QStringLiteral("/Test.lng");
        {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(content);
        }
        if (stampedBefore) {
            QString report;
            CheckLngFileCrc(file, true, &report);
            QVERIFY(CheckLngFileCrc(file, false));
        }
        const QByteArray before = qvtest::ReadBytes(file);
        s.prompt.Expect(EAsk::MessageBox, QStringLiteral("Validate all *.LNG files in directory "), IDYES);
        s.prompt.Always(EAsk::MessageBox, IDOK);
        s.Show();
        s.Get<QPushButton>("btLNGValidation")->click();
        QCOMPARE(CheckLngFileCrc(file, false), validAfter);
        const QStringList boxes = s.prompt.Texts(EAsk::MessageBox);
        QCOMPARE(boxes.contains(QStringLiteral("Language file validation failed")), failed);
        QCOMPARE(boxes.filter(QStringLiteral("Not written: the read-only shared data holds\n") + file).size(),
                 readOnly ? 1 : 0);
        if (readOnly) {
            QCOMPARE(qvtest::ReadBytes(file), before);
            QVERIFY(!QFileInfo::exists(file + QStringLiteral(".bkp")));
        }
    }

    // IDF validation stamps the definitions of the program folder, or names
    // them when that is the read-only shared data.
    void definitionFileValidation_data() {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("writable") << false;
        QTest::newRow("read-only shared data") << true;
    }
    void definitionFileValidation() {
        QFETCH(bool, readOnly);
        TScene s({}, readOnly);
        s.values.ValidationEnabled = true;
        const QString file = (readOnly ? s.dir.filePath(QStringLiteral("shared")) : s.dir.path()) +
                             QStringLiteral("/Drive.idf");
        const QByteArray content = "Drive\r\nCRC=$00000000\r\n\r\n[inverter]\r\nclass=KT52\r\n";
        {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(content);
        }
        s.prompt.Expect(EAsk::MessageBox, QStringLiteral("Validate all *.IDF files in directory "), IDYES);
        s.prompt.Always(EAsk::MessageBox, IDOK);
        s.Show();
        s.Get<QPushButton>("btIDFValidation")->click();
        QCOMPARE(CheckIdfCrc(file, false), !readOnly);
        QCOMPARE(qvtest::ReadBytes(file) == content, readOnly);
        QCOMPARE(s.prompt.Texts(EAsk::MessageBox).filter(QStringLiteral("Not written")).size(), readOnly ? 1 : 0);
    }

    // "Save language file" proposes the user's data folder when the program
    // folder is the read-only shared data, and writes nothing there.
    void saveLanguageFile_data() {
        QTest::addColumn<bool>("readOnlyApp");
        QTest::addColumn<bool>("chooseShared");
        QTest::addColumn<bool>("written");
        QTest::newRow("writable program folder") << false << false << true;
        QTest::newRow("proposed in the user folder") << true << false << true;
        QTest::newRow("chosen in the shared data") << true << true << false;
    }
    void saveLanguageFile() {
        QFETCH(bool, readOnlyApp);
        QFETCH(bool, chooseShared);
        QFETCH(bool, written);
        TScene s({}, readOnlyApp);
        s.values.ValidationEnabled = true;
        const QString proposedFolder = readOnlyApp ? s.dir.filePath(QStringLiteral("user/")) : s.dir.path() + QLatin1Char('/');
        const QString chosen =
            chooseShared ? s.dir.filePath(QStringLiteral("shared/Custom.lng")) : proposedFolder + QStringLiteral("Custom.lng");
        s.prompt.Expect(EAsk::SaveFile, QString(), [&](const qvtest::TAsked& asked) {
            [&] { QCOMPARE(asked.Caption, proposedFolder + QStringLiteral("Custom.lng")); }();
            return qvtest::TAnswer(chosen);
        });
        s.prompt.Always(EAsk::MessageBox, IDOK);
        s.Show();
        s.Get<QPushButton>("btSaveLngFile")->click();
        QCOMPARE(QFileInfo::exists(chosen), written);
        const QStringList boxes = s.prompt.Texts(EAsk::MessageBox);
        QCOMPARE(boxes.contains(QStringLiteral("Languagefile exported to ") + chosen), written);
        QCOMPARE(boxes.contains(QStringLiteral("Not written: the read-only shared data holds\n") + chosen), !written);
    }
};

QTEST_MAIN(tst_frmConfig)
#include "tst_frmConfig.moc"
