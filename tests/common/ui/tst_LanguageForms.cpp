/*
 * Checks the language files from end to end: loading one into open windows and message texts,
 * translating windows made afterwards from the lines kept at loading, repairing the check line,
 * choosing the start-up file and exporting the current texts. Most cases are rows of one
 * table-driven test that writes a file to a temporary folder, runs an action and compares probes.
 * Message texts and kept lines are shared by the whole process, so they are reset around every
 * test. Windows are real widgets, found by object name, which is the key used in the file.
 */
#include "common/LanguageFile.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/Translation.h"
#include "common/ui/FlexiGroupBox.h"
#include "common/ui/LanguageForms.h"
#include "common/ui/QvLed.h"
#include "common/ui/QvRotoLabel.h"
#include "common/ui/TranslateForm.h"
#include "common/ui/frmMsgParamNotwriteAble.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// A small window with one component of each kind the language file knows.
std::unique_ptr<QWidget> makeWindow(const QString& name) {
    // The returned pointer owns everything made below: the layout gives the widgets this window as
    // parent, and the menu gets it directly. That also lets findChild reach them all by name.
    auto w = std::make_unique<QWidget>();
    w->setObjectName(name);
    w->setWindowTitle(QStringLiteral("Test window"));
    auto* layout = new QVBoxLayout(w.get());
    auto add = [&](QWidget* c, const char* objectName) {
        c->setObjectName(QLatin1String(objectName));
        layout->addWidget(c);
        return c;
    };
    add(new QLabel(QStringLiteral("One")), "lbOne");
    add(new QPushButton(QStringLiteral("Go")), "btGo")->setToolTip(QStringLiteral("Go on"));
    add(new QCheckBox(QStringLiteral("Check")), "cbCheck");
    auto* combo = new QComboBox;
    combo->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    // A selection other than the first shows whether replacing the item texts leaves the selected
    // index alone.
    combo->setCurrentIndex(2);
    add(combo, "cbChoice");
    add(new QGroupBox(QStringLiteral("Box")), "gbBox");
    auto* tabs = new QTabWidget;
    auto* page = new QWidget;
    // The name belongs to the page widget, while the text it stands for is the title of the page's
    // tab.
    page->setObjectName(QStringLiteral("tsPage"));
    tabs->addTab(page, QStringLiteral("Page"));
    add(tabs, "pcTabs");
    auto* led = new TQvLed;
    led->SetCaption(QStringLiteral("Lamp"));
    add(led, "plLamp");
    auto* roto = new TQvRotoLabel;
    roto->SetCaption(QStringLiteral("Side"));
    add(roto, "rlSide");
    auto* flexi = new TFlexiGroupBox;
    flexi->SetCaption(QStringLiteral("Flexi"));
    add(flexi, "fgFlexi");
    // The window as parent makes the menu, and through it the action, reachable for findChild,
    // though neither is in the layout.
    auto* menu = new QMenu(QStringLiteral("&Menu"), w.get());
    menu->setObjectName(QStringLiteral("mnuTop"));
    QAction* action = menu->addAction(QStringLiteral("&Do"));
    action->setObjectName(QStringLiteral("acDo"));
    return w;
}

QString escaped(QString text) {
    // Turns line breaks into visible characters, so a row can tell CR LF from a bare LF in its
    // expected text.
    return text.replace(QLatin1Char('\r'), QLatin1String("\\r")).replace(QLatin1Char('\n'), QLatin1String("\\n"));
}

quint16 idOf(const QString& name) {
    // The highest id is included in the search. An unknown name gives 0, which is also the first
    // id tried, so a probe has to spell its message name exactly, including case.
    for (quint16 id = 0; id <= MLConstHigh(); ++id)
        if (MLConstName(id) == name)
            return id;
    return 0;
}

QByteArray readFile(const QString& name) {
    QFile f(name);
    // A file that cannot be opened reads as empty.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class tst_LanguageForms : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void edgeCases_data();
    void edgeCases();
    void windowMadeLaterIsTranslatedFromKeptLines();
    void checkBoxTakesTheWidthOfItsText_data();
    void checkBoxTakesTheWidthOfItsText();
    void exportThenLoadGivesTheTextsBack();
};

void tst_LanguageForms::init() {
    // Qt Test calls this before every data row, so texts, kept lines and parser state from one row
    // cannot reach the next.
    InitMLTexts();
    SetKeptLngLines({});
    ResetLngParser();
}

// The same reset afterwards leaves the built-in texts in place once the last test is done.
void tst_LanguageForms::cleanup() { init(); }

// Every row writes `file`, runs `action` and checks its probes, each
// "what=expected" (line breaks written as \r and \n):
//   code                  the current language code
//   ml:<name>             a message text
//   mltolng:<name>        a message text as the export writes it
//   text:<window>.<name>  a component's text; <window> is "test" (there at
//                         loading) or "later" (made afterwards, translated
//                         with the section frmTest)
//   combo:<window>.<name> items joined by "|", "@" and the selected index
//   caption:<window>      the window title
//   tip:<window>.<name>   the tool tip
//   pick:<text>           PickLangText of the text
//   result, again         CheckLngFileCrc before and after writing
//   bkp                   "yes" when the ".bkp" copy is there
//   line1                 "crc" when the file's second line is its right check line
//   chosen, failed, load  the start-up choice
void tst_LanguageForms::edgeCases_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("probes");

    // The mark must be skipped, or the first line would not be recognised as the code line.
    QTest::newRow("byte-order mark before the code line")
        << QByteArray("\xEF\xBB\xBFLanguageCode=de\r\n[MLConsts]\r\nmlDlgError=Fehler\r\n") << "load"
        << QStringList{"code=de", "ml:mlDlgError=Fehler"};
    // Section and message names match in any case. The unknown name is passed over, and a message
    // the file does not mention keeps its built-in text.
    QTest::newRow("message name in another case; unknown name")
        << QByteArray("LanguageCode=de\n[mlconsts]\nMLDLGERROR=Fehler\nmlNoSuchText=x\n") << "load"
        << QStringList{"ml:mlDlgError=Fehler", "ml:mlDlgWarning=Warning"};
    // In a message a bar stands for CR LF, and the export turns the pair back into one bar.
    QTest::newRow("| in a message text, both ways")
        << QByteArray("[MLConsts]\r\nmlDlgError=eins|zwei\r\n") << "load"
        << QStringList{"ml:mlDlgError=eins\\r\\nzwei", "mltolng:mlDlgError=eins|zwei"};
    // In a tool tip a bar becomes a bare LF, unlike in a message. Hints for an unknown component
    // or window do no harm to the valid one.
    QTest::newRow("| in a hint")
        << QByteArray("[Hints]\r\nfrmTest.btGo=eins|zwei\r\nfrmTest.lbNoSuch=x\r\nfrmNoSuch.btGo=y\r\n")
        << "load" << QStringList{"tip:test.btGo=eins\\nzwei"};
    // Each bar ends one item, so two items are replaced; the third keeps its text and the
    // selection stays at index 2.
    QTest::newRow("two combo items for three")
        << QByteArray("[frmTest]\r\ncbChoice=x|y|\r\n") << "load"
        << QStringList{"combo:test.cbChoice=x|y|c@2"};
    // Only x is closed by a bar, so y is dropped and the second item remains b.
    QTest::newRow("combo item without its bar is ignored")
        << QByteArray("[frmTest]\r\ncbChoice=x|y\r\n") << "load"
        << QStringList{"combo:test.cbChoice=x|b|c@2"};
    // The first caption wins, and the lines after the second one are still read.
    QTest::newRow("two caption lines")
        << QByteArray("[frmTest]\r\nFormCaption=Erste\r\nFormCaption=Zweite\r\nlbOne=Eins\r\n") << "load"
        << QStringList{"caption:test=Erste", "text:test.lbOne=Eins"};
    // Loading strips the quotes around a text, but a window translated later gets the line as it
    // stands. There the opening quote becomes part of the first combo item, and the closing one,
    // after the last bar, is dropped. A pair of quotes with nothing between them stays as it is in
    // both windows' source line, and the open window shows it.
    QTest::newRow("quotes at start-up, kept for a later window")
        << QByteArray("[frmTest]\r\nlbOne=\"Eins\"\r\nbtGo=\"\"\r\ncbChoice=\"x|y|z|\"\r\n")
        << "load+later"
        << QStringList{"text:test.lbOne=Eins", "text:later.lbOne=\"Eins\"", "text:test.btGo=\"\"",
                       "combo:test.cbChoice=x|y|z@2", "combo:later.cbChoice=\"x|y|z@2", "caption:later=Test window"};
    QTest::newRow("every kind of component")
        << QByteArray("[frmTest]\r\nbtGo=Los\r\ncbCheck=Prüfen\r\ngbBox=Gruppe\r\ntsPage=Seite\r\n"
                      "plLamp=Lampe\r\nrlSide=Seitlich\r\nfgFlexi=Flexibel\r\nmnuTop=&Menü\r\n"
                      "acDo=&Tun\r\n")
        << "load+later"
        << QStringList{"text:test.btGo=Los", "text:test.cbCheck=Prüfen", "text:test.gbBox=Gruppe",
                       "text:test.tsPage=Seite", "text:test.plLamp=Lampe", "text:test.rlSide=Seitlich",
                       "text:test.fgFlexi=Flexibel", "text:test.mnuTop=&Menü", "text:test.acDo=&Tun",
                       "text:later.tsPage=Seite", "text:later.acDo=&Tun"};
    // The label keeps its own text although two lines name it: one is in the section of another
    // window and the other is commented out.
    QTest::newRow("names and lines that match nothing")
        << QByteArray("[frmNoSuch]\r\nlbOne=x\r\n[frmTest]\r\nlbNoSuch=y\r\nno equals sign\r\n"
                      "// lbOne=comment\r\n[messages]\r\n1=z\r\n")
        << "load" << QStringList{"text:test.lbOne=One", "code="};
    // The entry for the loaded code is picked; when the text has none, the en entry is used. A
    // text without codes comes back whole.
    QTest::newRow("pick with a code")
        << QByteArray("LanguageCode=de\r\n") << "load"
        << QStringList{"pick:en \"Speed\", de \"Drehzahl\"=Drehzahl",
                       "pick:en \"Speed\", fr \"Vitesse\"=Speed", "pick:Plain name=Plain name"};
    QTest::newRow("pick without a code")
        << QByteArray("// no language code\r\n") << "load"
        << QStringList{"code=", "pick:en \"Speed\", de \"Drehzahl\"=Speed"};
    // The first check fails on the old line and writes the new one, so the second check passes.
    // The line count stays at five and the line keeps index 2, which shows replacement and not
    // insertion.
    QTest::newRow("wrong check line: written in its place, then valid")
        << QByteArray("LanguageCode=de\r\n// note\r\nCRC=$0001\r\n[MLConsts]\r\nmlDlgError=Fehler\r\n")
        << "validate" << QStringList{"result=false", "again=true", "bkp=yes", "line2=crc", "lines=5"};
    // The three lines become four, with the new one at index 1, right behind the code line.
    QTest::newRow("no check line: inserted after the code line")
        << QByteArray("\xEF\xBB\xBFLanguageCode=de\r\n[MLConsts]\r\nmlDlgError=Fehler\r\n") << "validate"
        << QStringList{"result=false", "again=true", "bkp=yes", "line1=crc", "lines=4"};
    QTest::newRow("check line last: replaced in place")
        << QByteArray("LanguageCode=de\r\nCRC=$0000\r\n") << "validate"
        << QStringList{"result=false", "again=true", "line1=crc", "lines=2"};
    // With no line after the code line there is no place for a check line, so the file stays as it
    // is, no copy is made and the second check fails too.
    QTest::newRow("code line last: nothing written")
        << QByteArray("// only a code\r\nLanguageCode=de\r\n") << "validate"
        << QStringList{"result=false", "again=false", "bkp=no", "lines=2"};
    // The default file has no check line and so fails its check, yet it is loaded without an error
    // text.
    QTest::newRow("entry names a missing file: the default is loaded")
        << QByteArray("LanguageCode=de\r\n") << "startup:Missing.lng"
        << QStringList{"chosen=Deutsch.lng", "failed=true", "load=true", "error="};
    // For a start-up row, empty content means that no file is written at all.
    QTest::newRow("no language file at all")
        << QByteArray() << "startup:Missing.lng"
        << QStringList{"chosen=Deutsch.lng", "failed=true", "load=false"};
    // Unlike the default file, another file that fails its check is refused and an error text is
    // given.
    QTest::newRow("other file failing its check is not loaded")
        << QByteArray("LanguageCode=fr\r\n") << "startup:Other.lng"
        << QStringList{"chosen=Other.lng", "failed=true", "load=false", "error=yes"};
    // The bypass changes only the outcome: the failed check is still reported, but the file is
    // loaded.
    QTest::newRow("other file failing its check, bypass on")
        << QByteArray("LanguageCode=fr\r\n") << "startup-bypass:Other.lng"
        << QStringList{"chosen=Other.lng", "failed=true", "load=true", "error="};
    // The entry equals the name passed as the sign for no language file, so the default is not
    // chosen even though it exists.
    QTest::newRow("no language file wanted")
        << QByteArray("LanguageCode=de\r\n") << "startup:NativeLNG"
        << QStringList{"chosen=", "failed=false", "load=false"};
}

void tst_LanguageForms::edgeCases() {
    QFETCH(QByteArray, file);
    QFETCH(QString, action);
    QFETCH(QStringList, probes);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.path() + QLatin1Char('/');
    const bool startup = action.startsWith(QLatin1String("startup"));
    // The content goes into the named file only for Other.lng. For Missing.lng it goes into the
    // default, so the wanted file is really absent.
    const QString path = folder + (startup && action.endsWith(QLatin1String("Other.lng"))
                                       ? QStringLiteral("Other.lng")
                                       : startup ? QStringLiteral("Deutsch.lng") : QStringLiteral("x.lng"));
    if (!file.isEmpty() || !startup) {
        // The block closes the file at its end, so the buffered bytes are on disk before the
        // action reads them.
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file);
    }

    // The loader is given only a path, so this window has to exist before the action runs if it is
    // to be translated during loading.
    std::unique_ptr<QWidget> window = makeWindow(QStringLiteral("frmTest"));
    std::unique_ptr<QWidget> later;
    QMap<QString, QString> seen;
    // The code the loaded file names, as its loader hands it out.
    QString code;
    if (action.startsWith(QLatin1String("load"))) {
        QVERIFY(LoadLanguageFile(path, &code));
        if (action == QLatin1String("load+later")) {
            // Its object name differs from the section, so the section has to be passed along. The
            // different name also keeps it apart from the first window.
            later = makeWindow(QStringLiteral("frmLater"));
            TranslateForm(later.get(), QStringLiteral("frmTest"));
        }
    } else if (action == QLatin1String("validate")) {
        QString report;
        // The order matters: this call may rewrite the file, and the next one, without write mode,
        // judges the result.
        seen[QStringLiteral("result")] = CheckLngFileCrc(path, true, &report) ? "true" : "false";
        seen[QStringLiteral("again")] = CheckLngFileCrc(path, false) ? "true" : "false";
        seen[QStringLiteral("bkp")] = QFile::exists(path + QStringLiteral(".bkp")) ? "yes" : "no";
        const QList<QByteArray> lines = readFile(path).split('\n');
        // The text ends with a line break, so the split gives one empty piece too many: two lines
        // give three pieces.
        seen[QStringLiteral("lines")] = QString::number(lines.size() - 1);
        // The value is written as four upper-case hex digits, so 0x1a becomes CRC=$001A. The CR
        // stays because the file was split at LF only.
        const QByteArray crcLine =
            "CRC=$" + QByteArray::number(LngFileCrc(readFile(path)), 16).toUpper().rightJustified(4, '0') + "\r";
        for (int i = 0; i < lines.size(); ++i)
            seen[QStringLiteral("line%1").arg(i)] = lines[i] == crcLine ? QStringLiteral("crc") : QString();
        QVERIFY2(!report.isEmpty(), "write mode says what it did");
        // The report must agree with the second check: exactly the success text when the file is
        // now valid, and no such text otherwise.
        if (seen[QStringLiteral("again")] == QLatin1String("true"))
            QCOMPARE(report, FormatMLText(mlLngValidationSuccess, {path}));
        else
            QVERIFY(!report.contains(FormatMLText(mlLngValidationSuccess, {path})));
        // The copy must hold the bytes from before the rewrite.
        if (seen[QStringLiteral("bkp")] == QLatin1String("yes"))
            QCOMPARE(readFile(path + QStringLiteral(".bkp")), file);
    } else if (startup) {
        // What follows the colon is the start-up entry; the part before it only decides whether
        // the bypass is on.
        const qsizetype colon = action.indexOf(QLatin1Char(':'));
        const TLngStartupChoice choice = ChooseStartupLanguageFile(
            action.mid(colon + 1), folder, QStringLiteral("Deutsch.lng"), QStringLiteral("NativeLNG"),
            action.startsWith(QLatin1String("startup-bypass")));
        seen[QStringLiteral("chosen")] = choice.FileName.isEmpty() ? QString() : QFileInfo(choice.FileName).fileName();
        seen[QStringLiteral("failed")] = choice.CrcFailed ? "true" : "false";
        seen[QStringLiteral("load")] = choice.Load ? "true" : "false";
        seen[QStringLiteral("error")] = choice.ErrorText.isEmpty() ? QString() : QStringLiteral("yes");
    } else {
        QFAIL("unknown action");
    }

    // The later window exists only after load+later, so a caption probe may name it only in such a
    // row; for component probes a missing window gives null and a clear failure.
    auto windowOf = [&](const QString& which) { return which == QLatin1String("later") ? later.get() : window.get(); };
    auto component = [&](const QString& ref) -> QObject* {
        const qsizetype dot = ref.indexOf(QLatin1Char('.'));
        QWidget* w = windowOf(ref.left(dot));
        return w ? w->findChild<QObject*>(ref.mid(dot + 1)) : nullptr;
    };
    for (const QString& probe : probes) {
        // The last equals sign divides the probe, so the probed part may contain one but the
        // expected text may not.
        const qsizetype eq = probe.lastIndexOf(QLatin1Char('='));
        const QString what = probe.left(eq);
        const QString expected = probe.mid(eq + 1);
        const qsizetype colon = what.indexOf(QLatin1Char(':'));
        // A probe without a colon is its own kind. With colon at -1 the argument is then the whole
        // probe, which those kinds do not use.
        const QString kind = colon < 0 ? what : what.left(colon);
        const QString arg = what.mid(colon + 1);
        QString actual;
        // Results recorded by the action come first; the other kinds are read from the live
        // windows and message texts.
        if (seen.contains(what))
            actual = seen.value(what);
        else if (kind == QLatin1String("code"))
            actual = code;
        else if (kind == QLatin1String("ml"))
            actual = escaped(GetMLText(idOf(arg)));
        else if (kind == QLatin1String("mltolng"))
            actual = LinesToLngText(GetMLText(idOf(arg)));
        else if (kind == QLatin1String("text")) {
            QObject* c = component(arg);
            QVERIFY2(c, qPrintable(arg));
            QVERIFY2(ComponentText(c, actual), qPrintable(arg));
        } else if (kind == QLatin1String("combo")) {
            auto* combo = qobject_cast<QComboBox*>(component(arg));
            QVERIFY2(combo, qPrintable(arg));
            QStringList items;
            for (int i = 0; i < combo->count(); ++i)
                items << combo->itemText(i);
            // Items and selection are compared as one string, such as x|y|c@2.
            actual = items.join(QLatin1Char('|')) + QLatin1Char('@') + QString::number(combo->currentIndex());
        } else if (kind == QLatin1String("caption")) {
            actual = windowOf(arg)->windowTitle();
        } else if (kind == QLatin1String("tip")) {
            auto* w = qobject_cast<QWidget*>(component(arg));
            QVERIFY2(w, qPrintable(arg));
            actual = escaped(w->toolTip());
        } else if (kind == QLatin1String("pick")) {
            actual = PickLangText(arg, code);
        } else if (kind.startsWith(QLatin1String("line"))) {
            // Reached only when no such line was recorded, for example an index beyond the end of
            // the file; it reads as empty, so a crc probe fails.
            actual = seen.value(what);
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown probe ") + what));
        }
        QVERIFY2(actual == expected,
                 qPrintable(QStringLiteral("%1: got \"%2\", expected \"%3\"").arg(what, actual, expected)));
    }
}

void tst_LanguageForms::windowMadeLaterIsTranslatedFromKeptLines() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.lng"));
    {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("LanguageCode=de\r\n[frmMsgParamNotwriteAble]\r\nFormCaption=Schreiben\r\n"
                  "btOK=\"Gut\"\r\n[Hints]\r\nfrmMsgParamNotwriteAble.btOK=Schließt|das Fenster\r\n");
    }
    // Loaded while the window does not exist yet: only the lines are kept.
    QString code;
    QVERIFY(LoadLanguageFile(path, &code));
    QCOMPARE(code, QStringLiteral("de"));
    // Creating the window is all that is done here: it has to fetch its texts from the kept lines
    // itself.
    TfrmMsgParamNotwriteAble window;
    auto* ok = window.findChild<QPushButton*>(QStringLiteral("btOK"));
    QVERIFY(ok);
    // The quotes remain because this window is translated after loading, as in the table above.
    QCOMPARE(ok->text(), QStringLiteral("\"Gut\""));
    QCOMPARE(ok->toolTip(), QStringLiteral("Schließt\ndas Fenster"));
    // The caption line belongs to start-up; the window keeps its own.
    QCOMPARE(window.windowTitle(), QStringLiteral("Write User setting"));
}

// A check box whose text the language file sets is made as wide as the text
// (its "&" not counted) plus 35 for its box: a longer text is not cut off,
// a shorter one leaves no gap; loaded at start-up or made later.
void tst_LanguageForms::checkBoxTakesTheWidthOfItsText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("later");
    QTest::newRow("longer text") << QStringLiteral("Einheiten neben dem Wert anzeigen") << false;
    // The key mark takes no room on screen, so the expected width is that of Aus plus 35.
    QTest::newRow("shorter text, with its key") << QStringLiteral("&Aus") << false;
    QTest::newRow("window made later") << QStringLiteral("Einheiten neben dem Wert anzeigen") << true;
}

void tst_LanguageForms::checkBoxTakesTheWidthOfItsText() {
    QFETCH(QString, text);
    QFETCH(bool, later);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.lng"));
    {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("LanguageCode=de\r\n[frmBoxes]\r\ncbUnits=" + text.toUtf8() + "\r\n");
    }
    auto make = [] {
        auto w = std::make_unique<QWidget>();
        w->setObjectName(QStringLiteral("frmBoxes"));
        auto* layout = new QVBoxLayout(w.get());
        auto* box = new QCheckBox(QStringLiteral("Show units"));
        box->setObjectName(QStringLiteral("cbUnits"));
        layout->addWidget(box);
        return w;
    };
    std::unique_ptr<QWidget> window;
    // The same window is made either before the file is loaded or after it, so both routes have to
    // give the same width.
    if (!later) {
        window = make();
        window->show();
    }
    QVERIFY(LoadLanguageFile(path));
    if (later) {
        window = make();
        // Only the window is passed, so the section has to be found by its object name, frmBoxes.
        TranslateStartupForm(window.get());
        window->show();
    }
    auto* box = window->findChild<QCheckBox*>(QStringLiteral("cbUnits"));
    QCOMPARE(box->text(), text);
    const int width = box->fontMetrics().horizontalAdvance(QString(text).remove(QLatin1Char('&'))) + 35;
    // The minimum is fixed exactly to the text, while the actual width may be larger because the
    // layout can stretch the box.
    QCOMPARE(box->minimumWidth(), width);
    QVERIFY(box->width() >= width);
}

void tst_LanguageForms::exportThenLoadGivesTheTextsBack() {
    // Builds the same window twice with different label, button and hint, so texts that match
    // after loading can only come from the file.
    auto makeSmall = [](const QString& label, const QString& button, const QString& hint) {
        auto w = std::make_unique<QWidget>();
        w->setObjectName(QStringLiteral("frmSmall"));
        w->setWindowTitle(QStringLiteral("Small window"));
        auto* layout = new QVBoxLayout(w.get());
        auto* name = new QLabel(label);
        name->setObjectName(QStringLiteral("lbName"));
        layout->addWidget(name);
        auto* okButton = new QPushButton(button);
        okButton->setObjectName(QStringLiteral("btOk"));
        okButton->setToolTip(hint);
        layout->addWidget(okButton);
        auto* mode = new QComboBox;
        mode->setObjectName(QStringLiteral("cbMode"));
        mode->addItems({QStringLiteral("Fast"), QStringLiteral("Slow")});
        layout->addWidget(mode);
        auto* menu = new QMenu(QStringLiteral("&Run"), w.get());
        menu->setObjectName(QStringLiteral("mnuRun"));
        QAction* go = menu->addAction(QStringLiteral("&Go"));
        go->setObjectName(QStringLiteral("acGo"));
        QAction* separator = menu->addSeparator();
        // The separator has a name like the other components, yet it must not show up in the
        // export.
        separator->setObjectName(QStringLiteral("N1"));
        return w;
    };
    QTemporaryDir dir;
    const QString programFolder = dir.path() + QLatin1Char('/');
    const QString path = programFolder + QStringLiteral("Custom.lng");
    TMainServices services; // nobody answers the export's notices
    {
        // This window lives only inside the block. It is gone before the second one of the same
        // name is made, so the two never meet in a load or an export.
        auto small = makeSmall(QStringLiteral("&Name"), QStringLiteral("OK"), QStringLiteral("Line one\nLine two"));
        QStringList texts;
        QStringList hints;
        CollectFormTexts(small.get(), QString(), texts, hints);
        // The export drops the key marks, closes every combo item with a bar, leaves out the
        // separator and ends the section with an empty line. The hint is collected in a list of
        // its own, prefixed with the window name.
        const QStringList golden{"[frmSmall]", "FormCaption=Small window", "lbName=Name", "btOk=OK",
                                 "cbMode=Fast|Slow|", "mnuRun=Run", "acGo=Go", ""};
        QCOMPARE(texts, golden);
        QCOMPARE(hints, QStringList{"frmSmall.btOk=Line one|Line two"});

        QVERIFY(SaveLanguageFile(services, path, programFolder));
        const QByteArray bytes = readFile(path);
        const QByteArray head = "\xEF\xBB\xBF\r\nLanguageCode=\r\n[frmSmall]\r\nFormCaption=Small window\r\n"
                                "lbName=Name\r\nbtOk=OK\r\ncbMode=Fast|Slow|\r\nmnuRun=Run\r\nacGo=Go\r\n\r\n"
                                "[Hints]\r\nfrmSmall.btOk=Line one|Line two\r\n\r\n[MLConsts]\r\n";
        // Only the start is compared in full, since the list of all messages follows it.
        QCOMPARE(bytes.left(head.size()), head);
        QVERIFY(bytes.contains("\r\nmlDlgError=Error\r\n"));
        QVERIFY(bytes.endsWith("\r\n"));
        // Equal counts mean that every LF has its CR, so no bare line break slipped into the file.
        QCOMPARE(bytes.count("\r\n"), bytes.count('\n'));
    }
    // A window with other texts gets the exported ones back.
    auto again = makeSmall(QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z"));
    // The combo texts are fixed in makeSmall, so one is changed by hand to show that loading
    // restores it.
    again->findChild<QComboBox*>()->setItemText(0, QStringLiteral("w"));
    QVERIFY(LoadLanguageFile(path));
    QCOMPARE(again->findChild<QLabel*>(QStringLiteral("lbName"))->text(), QStringLiteral("Name"));
    QCOMPARE(again->findChild<QPushButton*>(QStringLiteral("btOk"))->text(), QStringLiteral("OK"));
    QCOMPARE(again->findChild<QPushButton*>(QStringLiteral("btOk"))->toolTip(), QStringLiteral("Line one\nLine two"));
    QCOMPARE(again->findChild<QComboBox*>()->itemText(0), QStringLiteral("Fast"));
    // The window was made with a key mark in this title; its absence shows that the exported text
    // replaced it.
    QCOMPARE(again->findChild<QMenu*>()->title(), QStringLiteral("Run"));
    QCOMPARE(again->windowTitle(), QStringLiteral("Small window"));
    QCOMPARE(GetMLText(mlDlgError), QStringLiteral("Error"));

    // Components the ignore list names stay out of the export.
    {
        QFile ignore(programFolder + QStringLiteral("IgnoredLNGStrings.txt"));
        QVERIFY(ignore.open(QIODevice::WriteOnly));
        // An entry is the component's name with an empty value, under the section of its window.
        ignore.write("[frmSmall]\r\nbtOk=\r\n");
    }
    // The window exported this time is the second one, whose label already carries the loaded
    // text.
    QVERIFY(SaveLanguageFile(services, path, programFolder));
    const QByteArray bytes = readFile(path);
    QVERIFY(bytes.contains("\r\nlbName=Name\r\n"));
    // Looks for the bare name, so both the text line and the hint line of the button must be gone.
    QVERIFY(!bytes.contains("btOk"));
}

QTEST_MAIN(tst_LanguageForms)
#include "tst_LanguageForms.moc"
