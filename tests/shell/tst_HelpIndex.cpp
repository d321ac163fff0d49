// The help beside the program: the context maps, the parameter help index
// (its "pagesandkeywords" lines, the last page winning, a missing help
// folder) and what F1 opens for a parameter of a class, for none, and when
// parts of the help are missing.

#include "drivemodel/InvClasses.h"
#include "shell/HelpIndex.h"
#include "support/QvTest.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Makes the folders above the file first, since a name such as HelpData/KT63/index.html lies two
// levels below the temporary folder, which starts out empty.
void Touch(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes = "<html></html>") {
    QDir().mkpath(QFileInfo(dir.filePath(name)).absolutePath());
    qvtest::WriteFile(dir, name, bytes);
}

} // namespace

class TestHelpIndex : public QObject {
    Q_OBJECT
private slots:
    void contextMap_data();
    void contextMap();
    void pagesAndKeywords();
    void indexFile();
    void contextHelpTarget_data();
    void contextHelpTarget();
};

// Each row is the text of a map and the context expected for A001 of KT63, where 0 stands for not
// found. A line counts when a tab follows #define and the identifier is exactly KT63_A001.
void TestHelpIndex::contextMap_data() {
    QTest::addColumn<QByteArray>("map");
    QTest::addColumn<int>("context");
    QTest::newRow("one line, nothing after the number") << QByteArray("#define\tKT63_A001 1234") << 1234;
    QTest::newRow("tab before the number, CR LF") << QByteArray("#define\tKT63_A001\t77\r\n") << 77;
    QTest::newRow("a later line wins") << QByteArray("#define\tKT63_A001 1\n#define\tKT63_A001 2\n") << 2;
    QTest::newRow("another parameter") << QByteArray("#define\tKT63_A002 1234\n") << 0;
    // KT63_A0011 starts with the wanted identifier, so this row fails if only the beginning is
    // compared.
    QTest::newRow("a longer identifier is another parameter") << QByteArray("#define\tKT63_A0011 55\n") << 0;
    QTest::newRow("another model") << QByteArray("#define\tKT52_A001 1234\n") << 0;
    QTest::newRow("blank, not tab, after define") << QByteArray("#define KT63_A001 1234\n") << 0;
    QTest::newRow("no number") << QByteArray("#define\tKT63_A001 none\n") << 0;
}

void TestHelpIndex::contextMap() {
    QFETCH(QByteArray, map);
    QFETCH(int, context);
    QTemporaryDir dir;
    const QString file = qvtest::WriteFile(dir, "KT63.h", map);
    QCOMPARE(ReadHelpContext(file, QStringLiteral("KT63"), QStringLiteral("A001")), context);
    QCOMPARE(ReadHelpContext(dir.filePath("missing.h"), QStringLiteral("KT63"), QStringLiteral("A001")), 0);
}

void TestHelpIndex::pagesAndKeywords() {
    const QList<THelpPage> pages = THelpIndex::ParsePagesAndKeywords(QStringLiteral("Motor [A1, A3]; Ramp [F002]"));
    QCOMPARE(pages.size(), 2);
    QCOMPARE(pages[0].Name, QStringLiteral("Motor"));
    QCOMPARE(pages[0].Keywords, (QStringList{"A1", "A3"}));
    QCOMPARE(pages[1].Name, QStringLiteral("Ramp"));
    QCOMPARE(pages[1].Keywords, QStringList{"F002"});

    THelpIndex index;
    // Filled by hand instead of through Load, so the search is tested without an index file or
    // real folders.
    index.Sections = {{QStringLiteral("/help/Params"), pages}};
    // Index and parameter may write the number differently: A001 finds A1, a003 finds A3 and F2
    // finds F002, so neither case nor leading zeros count.
    QCOMPARE(index.FindParamHelpPage(QStringLiteral("A001")).Page, QStringLiteral("Motor"));
    QCOMPARE(index.FindParamHelpPage(QStringLiteral("a003")).Page, QStringLiteral("Motor"));
    QCOMPARE(index.FindParamHelpPage(QStringLiteral("F2")).Page, QStringLiteral("Ramp"));
    // The brackets hold a list and not a range, so A002 between A1 and A3 is not found.
    QVERIFY(index.FindParamHelpPage(QStringLiteral("A002")).Page.isEmpty());
    QCOMPARE(THelpIndex::PageFile(index.FindParamHelpPage(QStringLiteral("F002"))),
             QStringLiteral("/help/Params/Ramp.html"));
    // Text after "]" up to ";" is passed over; an empty identifier is kept
    // and matches nothing.
    const QList<THelpPage> odd = THelpIndex::ParsePagesAndKeywords(QStringLiteral(" One [A1,] junk ; Two[b031]"));
    QCOMPARE(odd.size(), 2);
    QCOMPARE(odd[0].Keywords, (QStringList{"A1", ""}));
    QCOMPARE(odd[1].Name, QStringLiteral("Two"));
}

void TestHelpIndex::indexFile() {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("HelpDat/First");
    QDir(dir.path()).mkpath("HelpDat/Second");
    // Three sections bear the same name, in differing case, and each has to stay a section of its
    // own. A reader that merged sections of one name would keep at most one FileName.
    const QString file = qvtest::WriteFile(dir, "HelpDat/ParamHelpIndex.ini",
                                           "[HelpDat]\r\nFileName=First\r\nPagesAndKeywords=Motor [A1, A3]\r\n"
                                           "[helpdat]\r\nfilename=Missing\r\npagesandkeywords=Lost [A001]\r\n"
                                           "[helpdat]\r\nfilename=Second\r\npagesandkeywords=Again [A001]; Ramp [F002]\r\n");
    QStringList said;
    THelpIndex index;
    index.Load(file, dir.filePath("HelpDat/"), [&said](const QString& text) { said << text; });
    // The section without its folder is left out, and says so.
    QCOMPARE(said, QStringList{"Help file not found: \"" + dir.filePath("HelpDat/Missing") + "\""});
    QCOMPARE(index.Sections.size(), 2);
    // An identifier on two pages gets the later page.
    const THelpIndex::TFound a001 = index.FindParamHelpPage(QStringLiteral("A001"));
    // Motor in First lists A1 and Again in Second lists A001, which are the same parameter; Second
    // stands later in the file and wins.
    QCOMPARE(a001.Page, QStringLiteral("Again"));
    QCOMPARE(a001.Folder, dir.filePath("HelpDat/Second"));
    // A3 stands only in First, so a later section adds to the earlier one and does not replace it.
    QCOMPARE(index.FindParamHelpPage(QStringLiteral("A3")).Page, QStringLiteral("Motor"));

    // No index file: no pages, nothing said.
    THelpIndex none;
    none.Load(dir.filePath("nothing.ini"), dir.filePath("HelpDat/"), [&said](const QString& text) { said << text; });
    QVERIFY(none.Sections.isEmpty());
    // The one message is still the one from the first Load.
    QCOMPARE(said.size(), 1);
}

void TestHelpIndex::contextHelpTarget_data() {
    QTest::addColumn<QStringList>("files"); // the help files beside the program
    QTest::addColumn<int>("invClass");      // 0: no parameter focused
    QTest::addColumn<QString>("shown");     // relative to the program folder; "" nothing
    QTest::addColumn<QString>("missing");   // the start of what is said; "" nothing

    // The full set: the map in KT63.h leads A001 to context 1234, and page 1000 is where the
    // program's own help opens.
    const QStringList all{"HelpData/Quorvel/index.html", "HelpData/Quorvel/1000.html", "HelpData/KT63/index.html",
                          "HelpData/KT63/1234.html", "HelpData/KT63.h"};
    QTest::newRow("no parameter: the program's help at 1000") << all << 0 << "HelpData/Quorvel/1000.html" << "";
    QTest::newRow("the model's page of the context") << all << int(eicKT63) << "HelpData/KT63/1234.html" << "";
    // No folder for PN4 exists here; its parameter is looked up in the map and pages of KT63,
    // which gives 1234 again.
    QTest::newRow("the family's help for a class without its own")
        << all << int(eicPN4) << "HelpData/KT63/1234.html" << "";
    // KT52 has no folder in the set and does not borrow the one of KT63, so context 1234 plays no
    // part.
    QTest::newRow("neither model nor family: the program's help")
        << all << int(eicKT52) << "HelpData/Quorvel/1000.html" << "";
    QTest::newRow("no map: the model's contents")
        << QStringList{"HelpData/KT63/index.html"} << int(eicKT63) << "HelpData/KT63/index.html"
        << "No help context for A001";
    QTest::newRow("the context's page missing: the model's contents")
        << QStringList{"HelpData/KT63/index.html", "HelpData/KT63.h"} << int(eicKT63) << "HelpData/KT63/index.html"
        << "Help page not found: ";
    // Map and page 1234 are both present, yet without index.html the KT63 folder is passed over,
    // and nothing is reported.
    QTest::newRow("a folder without index.html is no help")
        << QStringList{"HelpData/KT63/1234.html", "HelpData/KT63.h", "HelpData/Quorvel/1000.html"} << int(eicKT63)
        << "HelpData/Quorvel/1000.html" << "";
    QTest::newRow("no page 1000: the program's contents")
        << QStringList{"HelpData/Quorvel/index.html"} << 0 << "HelpData/Quorvel/index.html" << "Help page not found: ";
    QTest::newRow("no help at all") << QStringList{} << int(eicKT63) << "" << "Help not found: ";
}

void TestHelpIndex::contextHelpTarget() {
    QFETCH(QStringList, files);
    QFETCH(int, invClass);
    QFETCH(QString, shown);
    QFETCH(QString, missing);
    QTemporaryDir dir;
    // A map gets the line for context 1234; the pages need no real content, since only their
    // presence matters.
    for (const QString& name : files)
        Touch(dir, name, name.endsWith(".h") ? QByteArray("#define\tKT63_A001 1234\r\n") : QByteArray("<html></html>"));
    // The closing slash is needed because the expected file is built below by joining app and
    // shown as plain text.
    const QString app = dir.path() + "/";
    const THelpTarget target = ContextHelpTarget(app, invClass, invClass ? QStringLiteral("A001") : QString());
    QCOMPARE(target.File, shown.isEmpty() ? QString() : app + shown);
    // Only the start of the message is compared, as the rest may hold the temporary path, which
    // changes with each run.
    if (missing.isEmpty())
        QVERIFY2(target.Missing.isEmpty(), qPrintable(target.Missing));
    else
        QVERIFY2(target.Missing.startsWith(missing), qPrintable(target.Missing));
}

QTEST_GUILESS_MAIN(TestHelpIndex)
#include "tst_HelpIndex.moc"
