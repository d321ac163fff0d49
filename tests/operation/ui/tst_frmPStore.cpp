// The Parameter-Store result: the folder and prefix of a run, the names of
// the reports and of the project copy, and what the window shows.

#include "operation/ui/frmPStore.h"

#include "common/MainServices.h"

#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QtTest>

class tst_frmPStore : public QObject {
    Q_OBJECT

private slots:
    // Reports named after label and name, the copy after the one report or
    // after the count.
    void names_data() {
        QTest::addColumn<QStringList>("inverters"); // label and name of each report
        QTest::addColumn<QStringList>("pdfs");
        QTest::addColumn<QString>("copy");
        QTest::newRow("one report")
            << QStringList{"ABC 7 Line 1/A"} << QStringList{"ABC_7_Line_1_A.pdf"}
            << "ABC_7_Line_1_A.qvp";
        QTest::newRow("three reports")
            << QStringList{"KT52-015 Inv1", "KT52-015 Inv2", "Inv? Ä"}
            << QStringList{"KT52_015_Inv1.pdf", "KT52_015_Inv2.pdf", "Inv___.pdf"}
            << "3Inverters.qvp";
        QTest::newRow("no report") << QStringList{} << QStringList{} << "0Inverters.qvp";
    }
    void names() {
        QFETCH(QStringList, inverters);
        QFETCH(QStringList, pdfs);
        QFETCH(QString, copy);
        QTemporaryDir dir;
        // The setting without a trailing separator, a folder still to make.
        const QString folder = dir.filePath(QStringLiteral("store/line"));
        TMainServices services;
        TfrmPStore w(services);
        w.Prepare(folder, QDateTime(QDate(2024, 5, 17), QTime(14, 3, 9)));
        QVERIFY(QDir(folder).exists());
        QCOMPARE(w.Folder(), folder + QLatin1Char('/'));
        const QString prefix = QStringLiteral("2024_05_17_14_03_09_");
        QCOMPARE(w.Prefix(), prefix);
        QStringList written;
        for (const QString& inv : inverters) {
            const QString path = w.PdfPath(inv);
            written << path.mid(w.Folder().size() + prefix.size());
            w.AddResultPdf(path);
        }
        QCOMPARE(written, pdfs);
        QCOMPARE(w.ProjectCopyPath(), w.Folder() + prefix + copy);
        w.ShowResult(w.ProjectCopyPath());
        QCOMPARE(w.PdfList()->count(), pdfs.size());
        QCOMPARE(w.ProjectCopyEdit()->text(), w.Folder() + prefix + copy);
    }

    // A drive that did not answer is named in the window's status; the next
    // run starts with the plain "finished" again.
    void driveNotReadIsNamed() {
        QTemporaryDir dir;
        TMainServices services;
        TfrmPStore w(services);
        const QString finished = w.StatusText();
        QCOMPARE(finished, QStringLiteral("Parameter-Store finished successfully"));
        w.Prepare(dir.path(), QDateTime(QDate(2024, 5, 17), QTime(14, 3, 9)));
        w.AddResultPdf(w.PdfPath(QStringLiteral("KT52-015 Pump")));
        w.AddNotRead(QStringLiteral("KT52-007"));
        w.AddNotRead(QStringLiteral("Mixer"));
        w.ShowResult(w.ProjectCopyPath());
        QCOMPARE(w.StatusText(),
                 QStringLiteral("Parameter-Store finished; Reading actual settings failed: KT52-007, Mixer"));
        w.close();
        w.Prepare(dir.path(), QDateTime(QDate(2024, 5, 17), QTime(14, 4, 0)));
        QCOMPARE(w.StatusText(), finished);
    }

    // A folder that cannot be made: no folder, no prefix, no names.
    void unusableFolder() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("taken"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        TMainServices services;
        TfrmPStore w(services);
        w.Prepare(file + QStringLiteral("/store"), QDateTime::currentDateTime());
        QVERIFY(w.Folder().isEmpty());
        QVERIFY(w.Prefix().isEmpty());
        QVERIFY(w.PdfPath(QStringLiteral("ABC Inv1")).isEmpty());
        QVERIFY(w.ProjectCopyPath().isEmpty());
    }
};

QTEST_MAIN(tst_frmPStore)
#include "tst_frmPStore.moc"
