// "Make text report": OK asks for the file in the folder of the last
// report, writes the report (one field count per table line, the password
// left out) and says so; Cancel in the file dialog writes nothing; a file
// that cannot be written is reported, leaves nothing behind and keeps the
// dialog open. The options come from and go to the settings.

#include "common/MainServices.h"
#include "common/Settings.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "project/ProductionLine.h"
#include "project/QVProject.h"
#include "project/ui/frmExportDialog.h"
#include "common/Settings.h"
#include "views/ui/frColumnOrder.h"

#include "support/OwnServices.h"
#include "support/QvTest.h"
#include "support/ScriptedPrompt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The template behind all the tests. A003's description holds a comma, a semicolon and spaces, so
// three of the four separators occur inside the text and the field must be quoted to survive. The
// second parameter is the one the report has to leave out, and its default 4711 is a number found
// nowhere else in the template.
const QStringList Lines{
    QStringLiteral("[inverter]"),
    QStringLiteral("class=KT52"),
    QStringLiteral("region=eu"),
    QStringLiteral("[parameter]"),
    QStringLiteral("identifier=A003"),
    QStringLiteral("name=Base frequency"),
    QStringLiteral("description=Base, nominal; frequency"),
    QStringLiteral("address=$0023"),
    QStringLiteral("size=2"),
    QStringLiteral("rangelow=30"),
    QStringLiteral("rangehigh=400"),
    QStringLiteral("defaultvalue=50"),
    QStringLiteral("[parameter]"),
    QStringLiteral("identifier=IDENT_Password"),
    QStringLiteral("name=Password"),
    QStringLiteral("address=$0040"),
    QStringLiteral("size=2"),
    QStringLiteral("rangelow=0"),
    QStringLiteral("rangehigh=9999"),
    QStringLiteral("defaultvalue=4711"),
};

// The fields of a delimited line, double quotes read as a spreadsheet does.
QStringList Fields(const QString& line, QChar separator) {
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            // Inside quotes a doubled quote stands for one quote character, and the extra step
            // skips its twin: "a""b" reads as a"b. This case has to come before the closing quote,
            // or the first of the pair would end the field.
            if (c == QLatin1Char('"') && i + 1 < line.size() && line[i + 1] == QLatin1Char('"')) {
                field += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == separator) {
            fields << field;
            field.clear();
        } else {
            field += c;
        }
    }
    // The last field has no separator behind it and is added here, even when empty. A line that
    // ends in a separator therefore gives one field more than it has values: a;b; reads as a, b
    // and an empty field.
    fields << field;
    return fields;
}

// Looks a control up by object name and type at any depth. A missing one ends the whole test
// program through qFatal, so callers use the result without a null check.
template <class T>
T* Child(const QObject& parent, const char* name) {
    T* child = parent.findChild<T*>(QLatin1String(name));
    if (!child)
        qFatal("no child %s", name);
    return child;
}

// Everything one test needs, built anew each time so that no setting or inverter carries over. The
// order of the members matters: the project refers to the inverters and services declared above
// it, and the dialog to the settings and, through its callbacks, to the scene. Destruction runs in
// reverse, so the dialog goes before them.
struct TScene {
    qvtest::TOwnServices own;
    TMainServices& services = own.services;
    QTemporaryDir dir;
    TSettings settings;
    TInverterCollection inverters;
    TQVProject project{inverters, services};
    TInverter* inv = nullptr;
    bool compare = false;
    std::unique_ptr<TfrmExportDialog> dialog;
    qvtest::TScriptedPrompt prompt{services};

    explicit TScene(const QString& idf) {
        // The settings file lies in the scene's temporary folder, so a test neither reads nor
        // changes the settings of the user running it.
        settings.SetUserFile(dir.filePath(QStringLiteral("config.ini")));
        settings.RegisterOptions(TSettingDefaults{dir.path(), dir.path()});
        settings.Load();
        auto made = std::make_unique<TInverter>(QStringLiteral("Fan"), false, project.AddLine(), project.InverterContext());
        // inv stays null when the template cannot be loaded, which exportReport checks first.
        // Otherwise ownership moves to the collection and inv only points to the inverter.
        if (made->LoadIdf(idf))
            inv = inverters.Add(std::move(made));
        TfrmExportDialog::TContext context;
        context.ProjectName = [] { return QStringLiteral("Plant"); };
        context.Inverters = [this] { return project.InvertersInTreeOrder(); };
        // The callbacks read the scene when they are called, not when the context is filled, so a
        // test may still set compare after the dialog has been made.
        context.CompareMode = [this] { return compare; };
        dialog = std::make_unique<TfrmExportDialog>(&settings, context, services);
    }
};

} // namespace

class tst_frmExportDialog : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Numbers are formatted the same way whatever the locale of the machine.
        QLocale::setDefault(QLocale::c());
        QVERIFY(m_dir.isValid());
        m_idf = qvtest::WriteStampedIdf(m_dir, QStringLiteral("Report KT52.idf"), Lines);
    }

    // The report written with each separator parses to one field count in
    // its header and rows, the description kept whole, no password in it.
    void exportReport_data() {
        // The separator is both the value of setting 240 and the index in cbSeparator; character
        // is what the file must then contain.
        QTest::addColumn<int>("separator");
        QTest::addColumn<QString>("character");
        QTest::newRow(";") << 0 << ";";
        QTest::newRow(",") << 1 << ",";
        QTest::newRow("TAB") << 2 << "\t";
        QTest::newRow("SPACE") << 3 << " ";
    }
    void exportReport() {
        QFETCH(int, separator);
        QFETCH(QString, character);
        TScene scene(m_idf);
        QVERIFY(scene.inv);
        // The user setting equals the default in the template, so the one search for 4711 below
        // catches the password from either source.
        scene.inv->Params.FindByIdentifier(QStringLiteral("IDENT_Password"))->UserSetting = RInverterValue::Of(4711);
        // Setting 240 holds the separator and 241 the folder of the last report. Both have to be
        // set before show, which fills the controls from the settings.
        scene.settings.SetValue(240, separator);
        scene.settings.SetValue(241, scene.dir.path());
        scene.dialog->show();
        QCOMPARE(Child<QComboBox>(*scene.dialog, "cbSeparator")->currentIndex(), separator);
        // The path has no extension and lies in another folder than setting 241 names, so the
        // checks below can see both the added .csv and the changed folder.
        const QString path = scene.dir.filePath(QStringLiteral("sub/report"));
        QVERIFY(QDir(scene.dir.path()).mkdir(QStringLiteral("sub")));
        qvtest::TAsked asked;
        scene.prompt.Expect(qvtest::EAsk::SaveFile, QStringLiteral("Export..."), [&](const qvtest::TAsked& q) {
            asked = q;
            return qvtest::TAnswer(path);
        });
        scene.prompt.Expect(qvtest::EAsk::MessageBox, QStringLiteral("Project successfully exported into file"), IDOK);
        // Both answers must be scripted before this click, since the whole export, with the file
        // question and the closing message, runs inside it.
        Child<QPushButton>(*scene.dialog, "btExport")->click();
        QVERIFY(scene.prompt.Verify());
        // For a file question Caption carries the start folder: the value of setting 241 with a
        // slash added.
        QCOMPARE(asked.Caption, scene.dir.path() + QLatin1Char('/'));
        QVERIFY(asked.Filter.startsWith(QStringLiteral("CSV file (*.csv)")));
        QCOMPARE(scene.dialog->result(), int(QDialog::Accepted));
        // The default extension, the folder kept for the next report.
        const QByteArray bytes = qvtest::ReadBytes(path + QStringLiteral(".csv"));
        QVERIFY(!bytes.isEmpty());
        QCOMPARE(scene.settings.GetValue(241).toString(), scene.dir.filePath(QStringLiteral("sub")) + QLatin1Char('/'));
        const QString text = QString::fromUtf8(bytes);
        QVERIFY(!text.contains(QStringLiteral("4711")));
        QVERIFY(!text.contains(QStringLiteral("IDENT_Password")));
        // Looks for a line feed that follows anything but a carriage return. One such line would
        // stay joined to its neighbour in the split below and spoil the row positions.
        QVERIFY(!text.contains(QRegularExpression(QStringLiteral("[^\r]\n"))));
        const QStringList lines = text.split(QStringLiteral("\r\n"));
        // indexOf matches the expression against the whole line, hence the .* for the other
        // captions. The check for more than 0 covers a missing header (-1) and also demands that
        // something stands above it.
        const qsizetype header = lines.indexOf(QRegularExpression(QStringLiteral("Identifier.*")));
        QVERIFY(header > 0);
        const QChar s = character[0];
        const QStringList captions = Fields(lines[header], s);
        QCOMPARE(captions.size(), 8); // seven columns and the empty field after the last separator
        QCOMPARE(captions.last(), QString());
        // The row of A003 is expected two lines below the header, with the same number of fields,
        // trailing empty one included.
        const QStringList row = Fields(lines[header + 2], s);
        QCOMPARE(row.size(), captions.size());
        QCOMPARE(row[0], QStringLiteral("A003"));
        // Field 6 is the last of the seven columns. With a comma, semicolon or space as separator
        // an unquoted description would be cut here and the field count would grow.
        QCOMPARE(row[6], QStringLiteral("Base, nominal; frequency"));
        QCOMPARE(lines[header + 3], QString()); // only A003: the password row is left out
    }

    void saveCancelled() {
        TScene scene(m_idf);
        scene.dialog->show();
        // Differs from the stored value on purpose: setting 238 may only follow the box once a
        // file has been chosen, so it must still be false after the cancelled question.
        Child<QCheckBox>(*scene.dialog, "cbIncludeTemplates")->setChecked(true);
        scene.prompt.Expect(qvtest::EAsk::SaveFile, QString(), QString());
        Child<QPushButton>(*scene.dialog, "btExport")->click();
        QVERIFY(scene.prompt.Verify());
        QVERIFY(scene.dialog->isVisible());
        QCOMPARE(scene.settings.GetValue(238).toBool(), false); // nothing stored
    }

    // A file that cannot be written: message 76 with the file's name, the
    // dialog stays, nothing is left.
    void writeFails() {
        TScene scene(m_idf);
        scene.dialog->show();
        // The folder "missing" is never created, so the file cannot be opened for writing.
        const QString path = scene.dir.filePath(QStringLiteral("missing/report.csv"));
        scene.prompt.Expect(qvtest::EAsk::SaveFile, QString(), path);
        qvtest::TAsked box;
        scene.prompt.Expect(qvtest::EAsk::MessageBox, QStringLiteral("Writing to file"), [&](const qvtest::TAsked& q) {
            box = q;
            return qvtest::TAnswer(IDOK);
        });
        Child<QPushButton>(*scene.dialog, "btExport")->click();
        QVERIFY(scene.prompt.Verify());
        QVERIFY(box.Text.contains(QDir::toNativeSeparators(path)));
        QVERIFY(box.Flags & MB_ICONERROR);
        QVERIFY(scene.dialog->isVisible());
        QVERIFY(!QFile::exists(path));
    }

    // The options at show: columns, boxes and separator from the settings;
    // "Differences only" enabled only while Compare is on.
    void options_data() {
        QTest::addColumn<bool>("compare");
        QTest::newRow("compare off") << false;
        QTest::newRow("compare on") << true;
    }
    void options() {
        QFETCH(bool, compare);
        TScene scene(m_idf);
        scene.compare = compare;
        // The order is stored as pairs of a column number and 100 or 0 for checked or not: column
        // 1 checked, then column 0 unchecked. Checking the second item below turns 1, 100, 0, 0
        // into 1, 100, 0, 100.
        scene.settings.SetValue(230, QVariant::fromValue(TSettingArray{1, 100, 0, 0}));
        scene.settings.SetValue(237, true);
        scene.settings.SetValue(238, true);
        scene.dialog->show();
        QCOMPARE(scene.dialog->ColumnOrder()->GetColumnOrder().mid(0, 4), (QList<qint32>{1, 100, 0, 0}));
        auto* differences = Child<QCheckBox>(*scene.dialog, "cbDifferenceOnly");
        QCOMPARE(differences->isEnabled(), compare);
        // The stored choice shows even while the box is disabled; Compare decides only whether it
        // can be changed.
        QVERIFY(differences->isChecked());
        QVERIFY(Child<QCheckBox>(*scene.dialog, "cbIncludeTemplates")->isChecked());
        scene.dialog->ColumnOrder()->List()->item(1)->setCheckState(Qt::Checked);
        Child<QComboBox>(*scene.dialog, "cbSeparator")->setCurrentIndex(2);
        // Called directly, so the way back into the settings is tested without writing a report.
        scene.dialog->StoreOptions();
        QCOMPARE(scene.settings.GetValue(230).value<TSettingArray>().mid(0, 4), (TSettingArray{1, 100, 0, 100}));
        QCOMPARE(scene.settings.GetValue(240).toInt(), 2);
    }

private:
    QTemporaryDir m_dir;
    QString m_idf;
};

QTEST_MAIN(tst_frmExportDialog)
#include "tst_frmExportDialog.moc"
