// The settings store bound to the real widgets of the settings dialog.

#include "common/Settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

class TestSettingsControls : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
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
        settings.AddControl(&check, false);
        settings.AddControl(&edit, 250);
        settings.AddControl(&byIndex, 0);
        settings.AddControl(&byText, QString());
        settings.AddControl(&spin, 2);
        settings.Load();
        settings.ValuesToControls();
        QCOMPARE(check.isChecked(), false);
        QCOMPARE(edit.text(), QStringLiteral("250"));
        QCOMPARE(byIndex.currentIndex(), 0);
        QCOMPARE(byText.currentIndex(), -1);
        QCOMPARE(spin.value(), 2);

        check.setChecked(true);
        edit.setText("12a");
        byIndex.setCurrentIndex(2);
        byText.setCurrentIndex(1);
        spin.setValue(7);
        settings.ControlsToValues();
        QCOMPARE(settings.GetByControl(&check), QVariant(true));
        QCOMPARE(settings.GetByControl(&edit), QVariant(250)); // not a number: the default
        QCOMPARE(settings.GetByControl(&byIndex), QVariant(2));
        QCOMPARE(settings.GetByControl(&byText), QVariant("Deutsch"));
        QCOMPARE(settings.GetByControl(&spin), QVariant(7));
        QVERIFY(settings.SaveControlValues());

        TSettings again;
        QCheckBox check2;
        check2.setObjectName("cbShowTrayIcon");
        QComboBox byText2;
        byText2.setObjectName("cbLanguage");
        byText2.addItems({"English", "Deutsch"});
        again.AddControl(&check2, false);
        again.AddControl(&byText2, QString());
        again.Load();
        again.ValuesToControls();
        QVERIFY(check2.isChecked());
        QCOMPARE(byText2.currentText(), QStringLiteral("Deutsch"));
    }
};

QTEST_MAIN(TestSettingsControls)
#include "tst_SettingsControls.moc"
