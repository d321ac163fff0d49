// The wizard's language files without windows: the lines a form section,
// the hints and the form texts hand on; values in quotes; lines before the
// first section; the line reader (byte-order mark, CR LF, blank lines); the
// form texts formatted by position, whatever a translation holds; and the
// extracted file's bytes.

#include "support/OwnServices.h"
#include "support/QvTest.h"
#include "support/ScriptedPrompt.h"

#include "common/LanguageFile.h"
#include "gswizard/WizFormTexts.h"
#include "gswizard/WizIniLikeFileEngine.h"
#include "gswizard/WizLanguage.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// Writes down what the lines of form sections and hints ask for.
class TRecordingTarget : public TLngFormTarget {
public:
    // The forms that exist for the test; any other name makes SelectForm answer false. A test can
    // change the list before it applies lines.
    QStringList Forms{QStringLiteral("frmGSKT52_2")};
    QStringList Calls;
    // Notes the question before answering it, so a section for an unknown form leaves a trace too.
    // The name is compared without regard to case.
    bool SelectForm(const QString& name) override {
        Calls << QStringLiteral("form ") + name;
        return Forms.contains(name, Qt::CaseInsensitive);
    }
    void SetFormCaption(const QString& text) override { Calls << QStringLiteral("caption ") + text; }
    // The blanks around the equals sign are the recorder's own. Blanks that belong to the key or
    // the text add to them and so show in the expected calls.
    void SetComponentText(const QString& component, const QString& text) override {
        Calls << component + QStringLiteral(" = ") + text;
    }
    void ApplyLngHint(const QString& key, const QString& text) override {
        Calls << QStringLiteral("hint ") + key + QStringLiteral(" = ") + text;
    }
};

// The order of the members matters: the prompt and the language object are built from the
// services, and the language object also gets the address of the forms. Its callback holds this
// scene's address, so a scene must stay where it was made.
struct TScene {
    // The scene's services, with the prompt that records their boxes.
    qvtest::TOwnServices own;
    qvtest::TScriptedPrompt prompt{own.services};
    TRecordingTarget forms;
    TWizFormTexts texts;
    TWizLanguage language{own.services, &forms, [this](const QString& name, const QString& text) {
                              texts.SetFormTextByName(name, text);
                          }};
    // Feeds the lines in directly, without file or reader. The reset comes first so that the lines
    // up to the first heading count as standing before any section, whatever an earlier call left.
    void Apply(const QStringList& lines) {
        language.ResetSection();
        for (const QString& line : lines)
            language.ProcessLanguageLine(line);
    }
};

} // namespace

class tst_WizLanguage : public QObject {
    Q_OBJECT

private slots:
    void lines_data() {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("calls");
        // Only the first FormCaption of a section, in any case, sets the caption. A second one is
        // handed on as the text of a component with that name, spelled as in the line.
        QTest::newRow("the first FormCaption only")
            << QStringList{"[frmGSKT52_2]", "FormCaption=Assistent", "FORMCAPTION=Zweiter", "lbInfo=Info"}
            << QStringList{"form frmGSKT52_2", "caption Assistent", "FORMCAPTION = Zweiter", "lbInfo = Info"};
        // The heading makes the next FormCaption count as the first again, even when it names the
        // same form.
        QTest::newRow("a new section sets its caption again")
            << QStringList{"[frmGSKT52_2]", "FormCaption=A", "[frmGSKT52_2]", "formcaption=B"}
            << QStringList{"form frmGSKT52_2", "caption A", "form frmGSKT52_2", "caption B"};
        QTest::newRow("unknown form: its lines are ignored")
            << QStringList{"[frmOther]", "FormCaption=A", "lbX=Y"} << QStringList{"form frmOther"};
        // Blanks inside quotes are kept, an opening quote goes even when the closing one is
        // missing, and a quote in the middle of the text stays.
        QTest::newRow("quotes removed")
            << QStringList{"[frmGSKT52_2]", "lbA=\"  padded  \"", "lbB=\"open", "lbC=\"\"", "lbD=a\"b"}
            << QStringList{"form frmGSKT52_2", "lbA =   padded  ", "lbB = open", "lbC = ", "lbD = a\"b"};
        // The ends of the line are trimmed but not the blanks next to the equals sign: "  lbC = y
        // " gives the key "lbC " and the text " y", which the recorder writes as "lbC  =  y".
        QTest::newRow("comments, blanks and lines without =")
            << QStringList{"[frmGSKT52_2]", "// lbA=x", "   ", "lbB", "  lbC = y  "}
            << QStringList{"form frmGSKT52_2", "lbC  =  y"};
        // A | between two texts becomes LF CR, in that order, while one at the end stays as it is.
        // The key is handed on whole, and the section asks for no form.
        QTest::newRow("hints turn | into line breaks")
            << QStringList{"[Hints]", "frmGSKT52_2.btNext=Go on|to the next step|"}
            << QStringList{"hint frmGSKT52_2.btNext = Go on\n\rto the next step|"};
        // A component line ahead of any heading is dropped, and the name of the section is
        // recognised in lower case as well.
        QTest::newRow("lines before the first section") << QStringList{"lbA=x", "[hints]", "f.c=h"}
                                                         << QStringList{"hint f.c = h"};
    }
    void lines() {
        QFETCH(QStringList, lines);
        QFETCH(QStringList, calls);
        TScene s;
        s.Apply(lines);
        QCOMPARE(s.forms.Calls, calls);
    }

    void languageCodeBeforeTheFirstSection_data() {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("code");
        QTest::newRow("any case") << QStringList{"languagecode=de"} << "de";
        QTest::newRow("quoted") << QStringList{"LANGUAGECODE=\"fr\""} << "fr";
        // Neither key is taken for the language code, not even those that are part of its name.
        QTest::newRow("other keys are ignored") << QStringList{"Language=it", "Code=es"} << "";
        QTest::newRow("not after a section") << QStringList{"[Messages]", "LanguageCode=nl"} << "";
    }
    void languageCodeBeforeTheFirstSection() {
        QFETCH(QStringList, lines);
        QFETCH(QString, code);
        TScene s;
        s.Apply(lines);
        QCOMPARE(s.language.LanguageCode(), code);
        QVERIFY(s.forms.Calls.isEmpty());
        // Lines that set no form text leave the built-in one in place.
        QCOMPARE(s.texts.GetFormText(GsWizard::mlCaption), QStringLiteral("Get Started Wizard"));
    }

    void formTexts_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("member");
        QTest::addColumn<QString>("text");
        QTest::newRow("two %s, any case") << "MLCURRENTWIZSTEP=Schritt %s von %s" << int(GsWizard::mlCurrentWizStep)
                                          << "Schritt 2 von 3";
        QTest::newRow("| gives lines") << "mlcurrentwizstep=Step|%s/%s" << int(GsWizard::mlCurrentWizStep)
                                       << "Step\n\r2/3";
        QTest::newRow("| at the end stays") << "mlcurrentwizstep=Step %s of %s|" << int(GsWizard::mlCurrentWizStep)
                                            << "Step 2 of 3|";
        QTest::newRow("quoted") << "mlA094val0=\"Eine Rampe\"" << int(GsWizard::mlA094val0) << "Eine Rampe";
        // The built-in text of another member is read here, to show that the unknown name did not
        // land there.
        QTest::newRow("unknown name changes nothing") << "mlNothing=x" << int(GsWizard::mlA094val0)
                                                      << "Use single ramp";
    }
    void formTexts() {
        QFETCH(QString, line);
        QFETCH(int, member);
        QFETCH(QString, text);
        TScene s;
        s.Apply({QStringLiteral("[MLConsts]"), line});
        // Every row gets the same two arguments. Texts without a "%s" must come out unchanged,
        // which relies on surplus arguments being left out.
        QCOMPARE(s.texts.FormatFormText(member, {QStringLiteral("2"), QStringLiteral("3")}), text);
    }

    // A translation decides how many "%s" there are: none can make the
    // formatting read an argument that is not there.
    void formatByPosition_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("text");
        QTest::newRow("as many as given") << "step %s of %s" << QStringList{"1", "2"} << "step 1 of 2";
        // A placeholder without an argument becomes empty text, so "step %s of %s" with only "1"
        // ends in a blank.
        QTest::newRow("one missing") << "step %s of %s" << QStringList{"1"} << "step 1 of ";
        QTest::newRow("none given") << "%s%s%s" << QStringList{} << "";
        QTest::newRow("surplus left out") << "only %s" << QStringList{"KT52", "x"} << "only KT52";
        // A "%s" that comes in with an argument stays as text; reading it again would use up "b"
        // too early and leave the second placeholder empty.
        QTest::newRow("arguments are not read again") << "%s and %s" << QStringList{"%s", "b"} << "%s and b";
        // "%%" gives a single percent sign and a lone one at the end stays. "%d" and "%1" take no
        // argument, so the given "x" is left out.
        QTest::newRow("other placeholders stay") << "%d %1 %% %" << QStringList{"x"} << "%d %1 % %";
    }
    void formatByPosition() {
        QFETCH(QString, format);
        QFETCH(QStringList, args);
        QFETCH(QString, text);
        QCOMPARE(TWizFormTexts::FormatPositional(format, args), text);
    }

    void messagesAreKept() {
        TScene s;
        // The text holds a backslash and an n, not a line break; the message gets CR LF for it,
        // unlike form texts and hints, which get LF CR. The line with the key x is dropped because
        // messages are kept by number.
        s.Apply({QStringLiteral("[Messages]"), QStringLiteral("12=one\\ntwo"), QStringLiteral("x=y")});
        QCOMPARE(s.language.Messages().size(), 1);
        QCOMPARE(s.language.Messages()[0].first, 12);
        QCOMPARE(s.language.Messages()[0].second, QStringLiteral("one\r\ntwo"));
    }

    // The file: a byte-order mark, CR LF, blank lines and a form section.
    void loadFile() {
        QTemporaryDir dir;
        const QString file = qvtest::WriteFile(dir, QStringLiteral("deGSKT52_2.lng"),
                                               "\xEF\xBB\xBF\r\n \r\nLanguageCode=de\r\n\r\n[frmGSKT52_2]\r\n"
                                               "FormCaption=Erste Schritte\r\n\t\r\n[MLConsts]\r\n"
                                               "mlQVNotReady=Nicht bereit\r\n");
        TScene s;
        QVERIFY(s.language.LoadWizLanguageFile(file));
        QCOMPARE(s.language.LanguageCode(), QStringLiteral("de"));
        // The lines that are empty or hold just a blank or a tab are gone, and so is the
        // byte-order mark; the headings are kept.
        QCOMPARE(s.language.Lines(),
                 (QStringList{"LanguageCode=de", "[frmGSKT52_2]", "FormCaption=Erste Schritte", "[MLConsts]",
                              "mlQVNotReady=Nicht bereit"}));
        // One question for a form only: the [MLConsts] heading is not taken for a form's name.
        QCOMPARE(s.forms.Calls, (QStringList{"form frmGSKT52_2", "caption Erste Schritte"}));
        QCOMPARE(s.texts.GetFormText(GsWizard::mlQVNotReady), QStringLiteral("Nicht bereit"));

        // A missing file answers false and leaves the texts.
        TScene other;
        QVERIFY(!other.language.LoadWizLanguageFile(dir.filePath(QStringLiteral("none.lng"))));
        QVERIFY(other.forms.Calls.isEmpty());
        // Neither the good file nor the missing one may raise a box; a caller learns of the
        // failure from the answer alone.
        QVERIFY(s.prompt.Asked.isEmpty());
        QVERIFY(other.prompt.Asked.isEmpty());
    }

    void readerSkipsBlanks() {
        QTemporaryDir dir;
        // The first line holds nothing but the mark and is skipped as blank. The second shows that
        // a mark is removed there too, while the blank after it stays. The last line has no line
        // end and must still be read.
        const QString file = qvtest::WriteFile(dir, QStringLiteral("x.lng"), "\xEF\xBB\xBF\n\xEF\xBB\xBF a\r\n\r\nb");
        TMainServices services;
        TWizIniLikeFileEngine engine(services);
        QVERIFY(engine.OpenForRead(file));
        QString line;
        QVERIFY(engine.ReadLine(line));
        QCOMPARE(line, QStringLiteral(" a"));
        QVERIFY(engine.ReadLine(line));
        QCOMPARE(line, QStringLiteral("b"));
        // After the last line the reader answers false, which is how a reading loop knows where to
        // stop.
        QVERIFY(!engine.ReadLine(line));
    }

    // CR and LF next to each other, in either order, are one break, but two LF are two. A break at
    // the end is dropped and leaves no |.
    void lineBreaksToPipe_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");
        QTest::newRow("CR LF") << "a\r\nb" << "a|b";
        QTest::newRow("LF CR") << "a\n\rb" << "a|b";
        QTest::newRow("CR, LF") << "a\rb\nc" << "a|b|c";
        QTest::newRow("two breaks") << "a\n\nb" << "a||b";
        QTest::newRow("break at the end") << "a\r\n" << "a";
        QTest::newRow("none") << "a" << "a";
    }
    void lineBreaksToPipe() {
        QFETCH(QString, text);
        QFETCH(QString, line);
        QCOMPARE(LineBreaksToPipe(text), line);
    }

    // The extracted file as bytes.
    void extractedFile() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("Original_GSKT52_2.lng"));
        // Takes the form lines, the hints, the names of the form texts and the texts themselves.
        // Names and texts belong together by position, so both lists need the same order and
        // length.
        const QStringList lines = WizLanguageFileLines(
            {"[frmGSKT52_2]", "FormCaption=Get Started Wizard", "btNext=Next", ""},
            {"frmGSKT52_2.btNext=Go on|now"}, {"mlCaption", "mlCurrentWizStep"},
            {"Get Started Wizard", "step %s\r\nof %s"});
        TMainServices services;
        QVERIFY(WriteWizLanguageFile(services, file, lines));
        // Compared as bytes because reading the file as text could hide the mark and the kind of
        // line end. The mark has a line of its own, and the last line ends in CR LF too.
        const QByteArray expected = "\xEF\xBB\xBF\r\n"
                                    " \r\n"
                                    "LanguageCode=\r\n"
                                    "[frmGSKT52_2]\r\n"
                                    "FormCaption=Get Started Wizard\r\n"
                                    "btNext=Next\r\n"
                                    "\r\n"
                                    "[Hints]\r\n"
                                    "frmGSKT52_2.btNext=Go on|now\r\n"
                                    "\r\n"
                                    "[MLConsts]\r\n"
                                    "mlCaption=Get Started Wizard\r\n"
                                    "mlCurrentWizStep=step %s|of %s\r\n";
        QCOMPARE(qvtest::ReadBytes(file), expected);

        // Read back, the file gives its texts again.
        TScene s;
        // Without known forms the form section is passed over, so this part is about the form
        // texts alone.
        s.forms.Forms.clear();
        QVERIFY(s.language.LoadWizLanguageFile(file));
        QCOMPARE(s.language.Lines().first(), QStringLiteral("LanguageCode="));
        // The break survives the way through the file but not its bytes: CR LF was written as |
        // and comes back as LF CR. The placeholders are still there, since GetFormText does not
        // format.
        QCOMPARE(s.texts.GetFormText(GsWizard::mlCurrentWizStep), QStringLiteral("step %s\n\rof %s"));
    }

    // Without hints the [Hints] heading is left out, but the blank line before [MLConsts] is still
    // written. With the one that ends the form lines, that makes two in a row.
    void extractedFileWithoutHints() {
        const QStringList lines = WizLanguageFileLines({"[f]", ""}, {}, {"mlCaption"}, {"C"});
        QCOMPARE(lines, (QStringList{"   ", "LanguageCode=", "[f]", "", "", "[MLConsts]", "mlCaption=C"}));
    }
};

// No GUI application is needed, as the recording target stands in for the forms.
QTEST_GUILESS_MAIN(tst_WizLanguage)
#include "tst_WizLanguage.moc"
