// How a message box is put together from the caller's flags: icon, title,
// buttons, the default and the escape button.

#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/ui/WidgetPrompt.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

class TestWidgetPrompt : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QGuiApplication::setApplicationDisplayName(QStringLiteral("Quorvel - Demo.qvp")); }

    void prepareBox_data() {
        QTest::addColumn<int>("flags");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("buttons");
        QTest::addColumn<QString>("defaultButton");
        QTest::addColumn<QString>("escapeButton");
        const QString info = GetMLText(mlDlgInformation);
        QTest::newRow("question with the information caption")
            << (MB_YESNOCANCEL | MB_ICONINFORMATION) << info << int(QMessageBox::Question)
            << "Quorvel - Demo.qvp" << "Yes No Cancel" << "Yes" << "Cancel";
        QTest::newRow("question with its own caption")
            << (MB_YESNO | MB_ICONINFORMATION) << "Delete Inverter" << int(QMessageBox::Question)
            << "Delete Inverter" << "Yes No" << "Yes" << "";
        QTest::newRow("second button the default")
            << (MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) << "Warning" << int(QMessageBox::Warning)
            << "Warning" << "Yes No" << "No" << "";
        QTest::newRow("a notice stays information")
            << (MB_OK | MB_ICONINFORMATION) << info << int(QMessageBox::Information) << info << "OK"
            << "OK" << "OK";
    }
    void prepareBox() {
        QFETCH(int, flags);
        QFETCH(QString, caption);
        QFETCH(int, icon);
        QFETCH(QString, title);
        QFETCH(QString, buttons);
        QFETCH(QString, defaultButton);
        QFETCH(QString, escapeButton);
        QMessageBox box;
        TWidgetPrompt::PrepareBox(box, QStringLiteral("Project changed, save changes?"), caption, flags);
        QCOMPARE(int(box.icon()), icon);
        QCOMPARE(box.windowTitle(), title);
        QCOMPARE(box.text(), QStringLiteral("Project changed, save changes?"));
        QStringList shown;
        for (QAbstractButton* b : box.buttons())
            shown << box.button(box.standardButton(b))->text().remove(QLatin1Char('&'));
        std::sort(shown.begin(), shown.end());
        QStringList expected = buttons.split(QLatin1Char(' '));
        std::sort(expected.begin(), expected.end());
        QCOMPARE(shown, expected);
        QCOMPARE(box.defaultButton() ? box.defaultButton()->text().remove(QLatin1Char('&')) : QString(),
                 defaultButton);
        QCOMPARE(box.escapeButton() ? box.escapeButton()->text().remove(QLatin1Char('&')) : QString(),
                 escapeButton);
    }
};

QTEST_MAIN(TestWidgetPrompt)
#include "tst_WidgetPrompt.moc"
