#include "common/DataFolders.h"

#include "support/QvTest.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

// Where the program finds its files: the shared data folder of an installed
// program and of a build, and the definition files, the user's first.
class tst_DataFolders : public QObject {
    Q_OBJECT

private slots:
    // The program folder and what lies around it; the folders expected
    // relative to the scratch folder (a leading "=" names the source data).
    void sharedFolderOfBothLayouts_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("shared");
        QTest::addColumn<QString>("helpers");
        QTest::newRow("installed") << "usr/bin" << QStringList{"usr/share/quorvel/mltexts.tsv"}
                                   << "usr/share/quorvel/" << "usr/libexec/quorvel/";
        QTest::newRow("build") << "build/src/app" << QStringList{"build/src/app/quorvel"} << "=" << "build/src/app/";
        // A leftover folder without the text table is no installation.
        QTest::newRow("installed place without data")
            << "opt/bin" << QStringList{"opt/share/quorvel/Wizards.mnu"} << "=" << "opt/bin/";
    }
    void sharedFolderOfBothLayouts() {
        QFETCH(QString, program);
        QFETCH(QStringList, files);
        QFETCH(QString, shared);
        QFETCH(QString, helpers);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(program));
        for (const QString& file : files) {
            QVERIFY(QDir(dir.path()).mkpath(QFileInfo(file).path()));
            qvtest::WriteFile(dir, file, "x");
        }
        const QString root = dir.path() + QLatin1Char('/');
        const QString source = root + QStringLiteral("src/data");
        const QString expected = shared == QLatin1String("=") ? source + QLatin1Char('/') : root + shared;
        QCOMPARE(ResolveSharedDataFolder(root + program, source), expected);
        QCOMPARE(ResolveSharedDataFolder(root + program + QLatin1Char('/'), source), expected);
        QCOMPARE(ResolveHelperProgramFolder(root + program + QLatin1Char('/')), root + helpers);
    }

    // A build's program runs on the source tree's data; a folder set in its
    // place wins until it is cleared. The running program's folders alone
    // resolve alike (this test runs from the build too).
    void runningProgramUsesTheResolvedFolder() {
        QCOMPARE(RunningProgramFolder(), QCoreApplication::applicationDirPath() + QLatin1Char('/'));
        QCOMPARE(RunningProgramFolders().App, RunningProgramFolder());
        const QString programFolder = QFileInfo(qvtest::AppPath()).absolutePath() + QLatin1Char('/');
        TDataFolders folders;
        folders.App = programFolder;
        const QString resolved = SharedDataFolder(folders);
        QVERIFY2(QFileInfo(resolved + QStringLiteral("mltexts.tsv")).isFile(), qPrintable(resolved));
        QCOMPARE(SharedDataFolder(RunningProgramFolders()), resolved);
        QTemporaryDir dir;
        folders.Shared = dir.path();
        QCOMPARE(SharedDataFolder(folders), dir.path() + QLatin1Char('/'));
        folders.Shared.clear();
        QCOMPARE(SharedDataFolder(folders), resolved);
    }

    // The user's data folder comes first, with its "/"; without one, the
    // shared data alone.
    void definitionFoldersPutTheUserFirst_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("first");
        QTest::newRow("none") << "" << "";
        QTest::newRow("with slash") << "/home/someone/.local/share/Quorvel/"
                                    << "/home/someone/.local/share/Quorvel/";
        QTest::newRow("without slash") << "/home/someone/.local/share/Quorvel"
                                       << "/home/someone/.local/share/Quorvel/";
    }
    void definitionFoldersPutTheUserFirst() {
        QFETCH(QString, user);
        QFETCH(QString, first);
        QTemporaryDir shared;
        TDataFolders folders;
        folders.Shared = shared.path();
        folders.User = user;
        QStringList expected{shared.path() + QLatin1Char('/')};
        if (!first.isEmpty())
            expected.prepend(first);
        QCOMPARE(DefinitionFolders(folders), expected);
    }

    void definitionFileLookup_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("found"); // "user/...", "shared/..." or empty
        QTest::newRow("the user's stands for the shipped") << "Model.idf" << "user/model.IDF";
        QTest::newRow("shipped only") << "Shipped.idf" << "shared/Shipped.idf";
        QTest::newRow("other case") << "SHIPPED.IDF" << "shared/Shipped.idf";
        QTest::newRow("missing") << "None.idf" << "";
        QTest::newRow("a folder part is no name") << "../shared/Shipped.idf" << "";
        QTest::newRow("backslash folder") << "x\\Shipped.idf" << "";
        QTest::newRow("parent") << ".." << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("a folder is no file") << "Sub" << "";
    }
    void definitionFileLookup() {
        QFETCH(QString, name);
        QFETCH(QString, found);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("user/Sub")));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("shared/Sub")));
        qvtest::WriteFile(dir, QStringLiteral("user/model.IDF"), "user");
        qvtest::WriteFile(dir, QStringLiteral("shared/Model.idf"), "shared");
        qvtest::WriteFile(dir, QStringLiteral("shared/Shipped.idf"), "shared");
        const QStringList folders{dir.filePath(QStringLiteral("user")) + QLatin1Char('/'),
                                  dir.filePath(QStringLiteral("shared")) + QLatin1Char('/')};
        const QString result = FindDefinitionFileIn(folders, name);
        QCOMPARE(result.isEmpty() ? QString() : QDir(dir.path()).relativeFilePath(result), found);
    }
};

QTEST_MAIN(tst_DataFolders)
#include "tst_DataFolders.moc"
