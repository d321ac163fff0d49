// The settings store bound to the controls of the settings dialog: stand-ins
// with the properties of the widgets, and the real widgets.

#include "common/Settings.h"
#include "common/ui/SettingsControls.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Stand-ins for the dialog's controls: plain objects with the properties the
// real widgets have.
class TFakeCheck : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool checked MEMBER checked USER true)
public:
    bool checked = false;
};

class TFakeEdit : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text MEMBER text USER true)
public:
    QString text;
};

// Offers both an index and a text, as QComboBox does. Which of the two is bound follows from the
// type of the default given to AddControl: in the rows below a default of 0 yields the index 2 for
// "COM3", a default of "" yields the text "COM2".
class TFakeCombo : public QObject {
    Q_OBJECT
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex)
    Q_PROPERTY(QString currentText READ currentText WRITE setCurrentText USER true)
public:
    QStringList items{"COM1", "COM2", "COM3"};
    int index = -1;
    int currentIndex() const { return index; }
    // An index outside the list deselects: 3 with three items becomes -1.
    void setCurrentIndex(int i) { index = i >= 0 && i < items.size() ? i : -1; }
    QString currentText() const { return index >= 0 ? items[index] : QString(); }
    // An unknown text leaves the selection as it was, like a QComboBox that is not editable. The
    // binding therefore cannot rely on this setter to deselect; comboTextWithoutItem depends on
    // that.
    void setCurrentText(const QString& t) {
        if (items.contains(t))
            index = int(items.indexOf(t));
    }
};

class TFakeColumnList : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<int> columnIds MEMBER columnIds USER true)
public:
    QList<int> columnIds;
};

// Wraps the numbers in the variant type that column list entries hold, so defaults and expected
// values compare as whole variants.
QVariant Array(std::initializer_list<qint32> values) {
    return QVariant::fromValue(TSettingArray(values));
}

} // namespace

// Each test binds controls to a TSettings through a TSettingsControls. ControlsToValues and
// ValuesToControls move data between controls and entries; SaveControlValues and Load move it
// between entries and the file. A full round trip needs all four, in the order ControlsToValues,
// SaveControlValues, Load, ValuesToControls. The control's object name is the key in the file, so
// it has to be set before the entry is used.
class TestSettingsControls : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // The path follows from QSettings' own rule on Unix, organization/application.conf below the
    // user path set in initTestCase. It has to agree with the names used in Stored().
    QString ConfigFile() const { return m_dir.path() + "/Veltrona/Quorvel.conf"; }

    // Reads the store past TSettings, to see what was really written. A missing key gives an
    // invalid QVariant, which saveSelection uses to show that an entry was not saved.
    QVariant Stored(const QString& name) const {
        QSettings s(QStringLiteral("Veltrona"), QStringLiteral("Quorvel"));
        return s.value("Settings/" + name);
    }

private slots:
    // setPath() does not affect QSettings objects that already exist, so the redirection comes
    // before any test makes one. It keeps the tests away from the user's own configuration.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.path());
    }
    // Runs before each test function and each data row. The rows of controlsToValues share the key
    // "cbOption", so a file left by one row would feed the next.
    void init() { QFile::remove(ConfigFile()); }

    // Controls: their state goes into the entries by kind.
    void controlsToValues_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QVariant>("def");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("check box") << "check"
                                   << "1" << QVariant(false) << QVariant(true);
        QTest::newRow("edit, number") << "edit"
                                      << "12" << QVariant(5) << QVariant(12);
        // The default also decides how an edit is read: "12a" falls back to 5 where the default is
        // a number, but is kept as it is where the default is a text, as in the next row.
        QTest::newRow("edit, not a number") << "edit"
                                            << "12a" << QVariant(5) << QVariant(5);
        QTest::newRow("edit, text") << "edit"
                                    << "12a" << QVariant("x") << QVariant("12a");
        QTest::newRow("combo, index") << "combo"
                                      << "COM3" << QVariant(0) << QVariant(2);
        // No item has an empty text, so the combo stays at -1. That is a value of its own and does
        // not fall back to the default 0.
        QTest::newRow("combo, nothing selected") << "combo"
                                                 << "" << QVariant(0) << QVariant(-1);
        QTest::newRow("combo, text") << "combo"
                                     << "COM2" << QVariant("") << QVariant("COM2");
        // The state column is not used for lists; the test always fills in 0, 15, 1. The ids are
        // out of order to show that the order is kept.
        QTest::newRow("column list") << "list"
                                     << "" << Array({}) << Array({0, 15, 1});
    }
    void controlsToValues() {
        QFETCH(QString, kind);
        QFETCH(QString, state);
        QFETCH(QVariant, def);
        QFETCH(QVariant, value);
        TFakeCheck check;
        TFakeEdit edit;
        TFakeCombo combo;
        TFakeColumnList list;
        QObject* control = kind == "check"   ? static_cast<QObject*>(&check)
                           : kind == "edit"  ? static_cast<QObject*>(&edit)
                           : kind == "combo" ? static_cast<QObject*>(&combo)
                                             : static_cast<QObject*>(&list);
        control->setObjectName("cbOption");
        check.checked = state == "1";
        edit.text = state;
        combo.setCurrentText(state);
        list.columnIds = {0, 15, 1};
        TSettings settings;
        TSettingsControls controls(settings);
        controls.AddControl(control, def);
        controls.ControlsToValues();
        QCOMPARE(controls.GetByControl(control), value);

        // Saved under the control's name, loaded back into a fresh control.
        QVERIFY(settings.SaveControlValues());
        // The controls are moved away from the tested state first. Left alone, they would pass the
        // last check even if ValuesToControls did nothing.
        check.checked = false;
        edit.text.clear();
        combo.index = 0;
        list.columnIds.clear();
        settings.Load();
        controls.ValuesToControls();
        controls.ControlsToValues();
        QCOMPARE(controls.GetByControl(control), value);
    }

    // A combo box bound to a text shows the item with that text, or none.
    void comboTextWithoutItem() {
        TFakeCombo combo;
        combo.setObjectName("cbPort");
        // Starts on a real item, so that -1 below shows an active deselection:
        // setCurrentText("COM9") by itself would leave the index at 1.
        combo.index = 1;
        TSettings settings;
        TSettingsControls controls(settings);
        controls.AddControl(&combo, "");
        controls.SetByControl(&combo, "COM9");
        controls.ValuesToControls();
        QCOMPARE(combo.index, -1);
        controls.SetByControl(&combo, "COM1");
        controls.ValuesToControls();
        QCOMPARE(combo.index, 0);
    }

    // An empty column list is stored as zero bytes and loads back as the default.
    void emptyColumnList() {
        TFakeColumnList list;
        list.setObjectName("lvColumns");
        TSettings settings;
        TSettingsControls controls(settings);
        controls.AddControl(&list, Array({0, 1}));
        controls.ControlsToValues();
        QVERIFY(settings.SaveControlValues());
        QCOMPARE(Stored("lvColumns").toByteArray(), QByteArray());
        // The default replaces the empty list on loading, so an emptied list does not survive a
        // save and a load: it comes back as 0, 1.
        settings.Load();
        QCOMPARE(controls.GetByControl(&list), Array({0, 1}));
    }

    // Control entries and id entries are saved separately; the last entry
    // bound to a control answers for it.
    void saveSelection() {
        TFakeEdit edit;
        edit.setObjectName("edTimeout");
        TSettings settings;
        TSettingsControls controls(settings);
        controls.AddControl(&edit, 100);
        controls.AddControl(&edit, 200);
        settings.AddId(7, 1);
        settings.Load();
        QCOMPARE(controls.GetByControl(&edit), QVariant(200));
        // Reading asks the last entry, but writing reaches the first one too. Both entries share
        // the key "edTimeout", so with equal values it does not matter which is saved last.
        controls.SetByControl(&edit, 300);
        QCOMPARE(settings.Entries()[0].Value, QVariant(300));
        QVERIFY(settings.SaveIdValues());
        QCOMPARE(Stored("edTimeout"), QVariant());
        QCOMPARE(Stored("SettID7"), QVariant("1"));
        QVERIFY(settings.SaveControlValues());
        QCOMPARE(Stored("edTimeout"), QVariant("300"));
    }

    void widgetsRoundTrip() {
        QCheckBox check;
        check.setObjectName("cbShowTrayIcon");
        QLineEdit edit;
        edit.setObjectName("edPollTime");
        QComboBox byIndex;
        byIndex.setObjectName("cbSerialPort");
        byIndex.addItems({"Com 1", "Com 2", "Com 3"});
        QComboBox byText;
        byText.setObjectName("cbLanguage");
        byText.addItems({"English", "Deutsch"});
        QSpinBox spin;
        spin.setObjectName("seDigits");
        spin.setRange(0, 9);

        TSettings settings;
        TSettingsControls controls(settings);
        controls.AddControl(&check, false);
        controls.AddControl(&edit, 250);
        controls.AddControl(&byIndex, 0);
        controls.AddControl(&byText, QString());
        controls.AddControl(&spin, 2);
        settings.Load();
        controls.ValuesToControls();
        QCOMPARE(check.isChecked(), false);
        QCOMPARE(edit.text(), QStringLiteral("250"));
        QCOMPARE(byIndex.currentIndex(), 0);
        // The combo selected its first item when the items were added. The empty default text
        // matches no item, so the binding has to clear that selection.
        QCOMPARE(byText.currentIndex(), -1);
        QCOMPARE(spin.value(), 2);

        check.setChecked(true);
        edit.setText("12a");
        byIndex.setCurrentIndex(2);
        byText.setCurrentIndex(1);
        spin.setValue(7);
        controls.ControlsToValues();
        QCOMPARE(controls.GetByControl(&check), QVariant(true));
        QCOMPARE(controls.GetByControl(&edit), QVariant(250)); // not a number: the default
        QCOMPARE(controls.GetByControl(&byIndex), QVariant(2));
        QCOMPARE(controls.GetByControl(&byText), QVariant("Deutsch"));
        QCOMPARE(controls.GetByControl(&spin), QVariant(7));
        QVERIFY(settings.SaveControlValues());

        // A second store with new widgets stands for the next program start. Only the object names
        // link them to what was saved, and the defaults differ from the expected values, so a pass
        // shows that the values came from the file.
        TSettings again;
        TSettingsControls againControls(again);
        QCheckBox check2;
        check2.setObjectName("cbShowTrayIcon");
        QComboBox byText2;
        byText2.setObjectName("cbLanguage");
        byText2.addItems({"English", "Deutsch"});
        againControls.AddControl(&check2, false);
        againControls.AddControl(&byText2, QString());
        again.Load();
        againControls.ValuesToControls();
        QVERIFY(check2.isChecked());
        QCOMPARE(byText2.currentText(), QStringLiteral("Deutsch"));
    }
};

QTEST_MAIN(TestSettingsControls)
#include "tst_SettingsControls.moc"
