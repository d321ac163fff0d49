/*
 * Checks a most-recently-used list of file paths through its public calls. Each test fills a
 * TRecentFiles of its own with Add and compares order, count and the number of Changed signals.
 * The store tests save one list to a settings file in a temporary folder and load it into another
 * object, so equal Items must have come through the store.
 */
#include "shell/RecentFiles.h"

#include "common/Settings.h"

#include <QTemporaryDir>
#include <QTest>

class TestRecentFiles : public QObject {
    Q_OBJECT
private slots:
    void addKeepsNewestFirstWithoutDuplicates() {
        TRecentFiles list;
        int changes = 0;
        QObject::connect(&list, &TRecentFiles::Changed, [&] { ++changes; });
        list.Add(QStringLiteral("/p/a.qvp"));
        list.Add(QStringLiteral("/p/b.qvp"));
        list.Add(QStringLiteral("/p/./a.qvp")); // the same file moves up
        list.Add(QString());                       // nothing
        QCOMPARE(list.Items(), (QStringList{"/p/a.qvp", "/p/b.qvp"}));
        QCOMPARE(list.First(), QStringLiteral("/p/a.qvp"));
        // Two new files and one move to the top count; the empty name is dropped without a signal.
        QCOMPARE(changes, 3);
        list.Remove(QStringLiteral("/p/a.qvp"));
        QCOMPARE(list.Items(), QStringList{"/p/b.qvp"});
        list.Remove(QStringLiteral("/p/none.qvp"));
        QCOMPARE(changes, 4);
    }

    void sixteenthFilePushesTheOldestOut() {
        TRecentFiles list;
        for (int i = 1; i <= 16; ++i)
            list.Add(QStringLiteral("/p/%1.qvp").arg(i));
        QCOMPARE(list.Count(), qsizetype(TRecentFiles::MaxCount));
        QCOMPARE(list.First(), QStringLiteral("/p/16.qvp"));
        // The newest is at index 0, so index i holds file 16 - i: At(14) is file 2, and file 1 has
        // gone.
        QCOMPARE(list.At(14), QStringLiteral("/p/2.qvp"));
        QVERIFY(!list.Items().contains(QStringLiteral("/p/1.qvp")));
    }

    void relativeNamesBecomeFullPaths() {
        TRecentFiles list;
        list.Add(QStringLiteral("rel/x.qvp"));
        QVERIFY(list.First().startsWith(QLatin1Char('/')));
        QVERIFY(list.First().endsWith(QStringLiteral("/rel/x.qvp")));
    }

    void roundTripThroughTheStore() {
        QTemporaryDir dir;
        TSettings store;
        store.SetUserFile(dir.filePath(QStringLiteral("u.conf")));
        TRecentFiles list;
        // The comma in the second name must not split it into two entries when read back.
        for (const char* name : {"/a/1.qvp", "/a/with, comma.qvp", "/a/3.qvp"})
            list.Add(QString::fromLatin1(name));
        list.Save(store);
        TRecentFiles shorter;
        shorter.Add(QStringLiteral("/b/only.qvp"));
        TRecentFiles read;
        read.Load(store);
        QCOMPARE(read.Items(), list.Items());
        // A shorter list saved later leaves none of the longer one behind.
        shorter.Save(store);
        // The reader still holds three entries here, so this also proves that Load replaces its
        // content instead of appending.
        read.Load(store);
        QCOMPARE(read.Items(), QStringList{"/b/only.qvp"});
    }

    // A full list comes back whole and in its order, as at the next start.
    void fullListSurvivesTheStore() {
        QTemporaryDir dir;
        TSettings store;
        store.SetUserFile(dir.filePath(QStringLiteral("u.conf")));
        TRecentFiles list;
        for (int i = 1; i <= TRecentFiles::MaxCount + 1; ++i)
            list.Add(QStringLiteral("/p/%1.qvp").arg(i));
        list.Save(store);
        TRecentFiles read;
        read.Load(store);
        QCOMPARE(read.Count(), qsizetype(TRecentFiles::MaxCount));
        QCOMPARE(read.Items(), list.Items());
    }
};

QTEST_GUILESS_MAIN(TestRecentFiles)
#include "tst_RecentFiles.moc"
