// The batch-script language read as golden tables: the statements a script
// gives (command, arguments with kinds and values, positions), and the
// syntax errors with their line and column.

#include "operation/ZqSkript.h"

#include <QtTest>

namespace {

// A statement as one line: name(kind:value, ...) @line:column.
QString Describe(const TScriptStatement& s) {
    QStringList args;
    for (const RFijaArg& a : s.Args) {
        // The kind letter keeps argument types apart in the golden text: i:3 and f:3 would
        // otherwise both read as 3.
        switch (a.Kind) {
        case 1: args << QStringLiteral("i:%1").arg(a.Int); break;
        // The table's fractions, 50.5 and 0.5, are exact in binary, so their text shows no
        // rounding digits. A value such as 0.1 might need more care here.
        case 2: args << QStringLiteral("f:%1").arg(double(a.Float)); break;
        case 3: args << QStringLiteral("s:") + a.Str; break;
        case 6: args << QStringLiteral("p:") + a.Name; break;
        // An unlisted kind shows as "?", so it fails the comparison instead of passing unnoticed.
        default: args << QStringLiteral("?"); break;
        }
    }
    return s.Name + QLatin1Char('(') + args.join(QLatin1Char(',')) + QStringLiteral(") @") +
           QString::number(s.Line) + QLatin1Char(':') + QString::number(s.Column);
}

} // namespace

// Qt Test pairs each test with the function of the same name plus _data and runs it once per row,
// so the column names there must match the QFETCH names.
class tst_ZqSkript : public QObject {
    Q_OBJECT

private slots:
    void statements_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("statements");
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("call without arguments") << "invGoOnline();"
                                                << QStringList{"invgoonline() @1:1"};
        // Columns count from 1, so two leading spaces put the name at column 3.
        QTest::newRow("string keeps its case, name does not")
            << "  LoadPrj(\"C:/Projects/Line A.qvp\");"
            << QStringList{"loadprj(s:C:/Projects/Line A.qvp) @1:3"};
        QTest::newRow("single quotes") << "msgdbglog('say \"hi\"');"
                                       << QStringList{"msgdbglog(s:say \"hi\") @1:1"};
        // An assignment becomes a scr_assign statement with the parameter name and the number as
        // its arguments, placed where the parameter name starts.
        QTest::newRow("integer assignment") << "A001 := 3;" << QStringList{"scr_assign(p:a001,i:3) @1:1"};
        QTest::newRow("float assignment") << "F001:=50.5;" << QStringList{"scr_assign(p:f001,f:50.5) @1:1"};
        QTest::newRow("a half is a half") << "b031 := 0.5;" << QStringList{"scr_assign(p:b031,f:0.5) @1:1"};
        QTest::newRow("leading zeros") << "b031 := 00.5;" << QStringList{"scr_assign(p:b031,f:0.5) @1:1"};
        QTest::newRow("identifier with digits and underscore")
            << "IDENT_B049 := 2;" << QStringList{"scr_assign(p:ident_b049,i:2) @1:1"};
        // The fraction is cut off, not rounded: 2.7 gives 2. Only assignments keep a float. The
        // first call, its semicolon and the space fill columns 1 to 13, so invinit starts at 14.
        QTest::newRow("numbers as arguments are integers")
            << "sleep(1000); invinit(2.7);"
            << QStringList{"sleep(i:1000) @1:1", "invinit(i:2) @1:14"};
        QTest::newRow("line comment holding an assignment")
            << "// A001 := 5;\nsleep(1);" << QStringList{"sleep(i:1) @2:1"};
        QTest::newRow("block comment over lines")
            << "sleep(1); /* A001 := 5;\n exit(); */sleep(2);"
            << QStringList{"sleep(i:1) @1:1", "sleep(i:2) @2:12"};
        QTest::newRow("comment markers inside a string")
            << "msgdbglog(\"a // b /* c\");" << QStringList{"msgdbglog(s:a // b /* c) @1:1"};
        QTest::newRow("several statements on lines")
            << "newprj();\n\n  A061 := 10; exit();"
            << QStringList{"newprj() @1:1", "scr_assign(p:a061,i:10) @3:3", "exit() @3:15"};
        // Eleven arguments are kept, and the surplus one is no syntax error.
        QTest::newRow("the twelfth argument is dropped")
            << "msgdbglog(1,2,3,4,5,6,7,8,9,10,11,12);"
            << QStringList{"msgdbglog(i:1,i:2,i:3,i:4,i:5,i:6,i:7,i:8,i:9,i:10,i:11) @1:1"};
        // 2147483647 is 2^31 - 1; the error table holds the next number up, which is refused.
        QTest::newRow("largest integer") << "sleep(2147483647);"
                                         << QStringList{"sleep(i:2147483647) @1:1"};
    }
    void statements() {
        QFETCH(QString, script);
        QFETCH(QStringList, statements);
        TZqSkript s;
        QVERIFY2(s.Parse(script.split(QLatin1Char('\n'))), qPrintable(s.ErrorText()));
        QStringList got;
        for (const TScriptStatement& st : s.Statements())
            got << Describe(st);
        QCOMPARE(got, statements);
        // After the last statement the script reads its end.
        for (int i = 0; i < statements.size(); ++i)
            s.Next();
        QVERIFY(s.AtEnd());
        // Reading on at the end gives scr_done; for the empty script this is already the first
        // call.
        QCOMPARE(s.Next().Name, QStringLiteral("scr_done"));
    }

    // Every syntax error stops the script before anything runs, with its
    // line and column.
    void syntaxErrors_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("error");
        // The error stands at the token found instead of the expected one, here the semicolon
        // after the four letters of exit.
        QTest::newRow("command without parentheses")
            << "sleep(1);\nexit;" << "line 2, column 5: \"(\" expected after exit";
        QTest::newRow("unknown command")
            << "reboot();" << "line 1, column 1: Unbekanntes Schl\u00FCsselwort \"reboot\"";
        QTest::newRow("assignment of a string")
            << "A001 := \"3\";" << "line 1, column 9: number expected after \":=\"";
        QTest::newRow("assignment of a name")
            << "A001 := A002;" << "line 1, column 9: number expected after \":=\"";
        QTest::newRow("missing semicolon")
            << "A001 := 3\nA002 := 4;" << "line 2, column 1: \";\" expected";
        // The minus sign is refused as a character, before the check that a number follows.
        QTest::newRow("negative value") << "A001 := -3;" << "line 1, column 9: unexpected character '-'";
        QTest::newRow("two decimal points") << "A001 := 1.2.3;" << "line 1, column 9: malformed number";
        QTest::newRow("decimal point without digits") << "A001 := 5.;" << "line 1, column 9: malformed number";
        QTest::newRow("integer overflow") << "sleep(2147483648);" << "line 1, column 7: number out of range";
        // An unclosed string or comment is reported where it opens, not where the text ends.
        QTest::newRow("unclosed string")
            << "loadprj(\"a.qvp);\nexit();" << "line 1, column 9: string not closed on its line";
        QTest::newRow("unclosed comment")
            << "sleep(1);\n/* exit();\n" << "line 2, column 1: comment not closed";
        QTest::newRow("missing closing parenthesis") << "sleep(1;" << "line 1, column 8: \",\" or \")\" expected";
        QTest::newRow("name expected") << "(1);" << "line 1, column 1: command or parameter name expected";
        QTest::newRow("parameter without assignment") << "A001 5;" << "line 1, column 6: \":=\" expected after A001";
        QTest::newRow("stray character") << "sleep(1) # x;" << "line 1, column 10: unexpected character '#'";
    }
    void syntaxErrors() {
        QFETCH(QString, script);
        QFETCH(QString, error);
        TZqSkript s;
        QVERIFY(!s.Parse(script.split(QLatin1Char('\n'))));
        QCOMPARE(s.ErrorText(), error);
        // Statements before the error are dropped too: in the first row sleep(1) is well formed,
        // yet the list stays empty.
        QVERIFY(s.Statements().isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_ZqSkript)
#include "tst_ZqSkript.moc"
