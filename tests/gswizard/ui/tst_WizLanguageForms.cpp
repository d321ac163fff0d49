// The wizard's language files on its windows: the window's caption and font
// from the first FormCaption, the ramp box's items from a "|" list, hints;
// the export of the windows' texts through the save dialog; a parameter's
// menu in a combo box.

#include "support/FakeWizardServer.h"
#include "support/OwnServices.h"
#include "support/QvTest.h"
#include "support/ScriptedPrompt.h"

#include "gswizard/WizFormTexts.h"
#include "gswizard/WizLanguage.h"
#include "gswizard/WizardSession.h"
#include "gswizard/ui/WizLanguageForms.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// A window as the wizard's, with a label, the ramp transition box and a
// button with a hint.
struct TWindow {
    // Only the form is owned here. The layout makes the three controls its children, so they are
    // deleted with it and the plain pointers are valid as long as the TWindow lives.
    std::unique_ptr<QWidget> form = std::make_unique<QWidget>();
    QLabel* info = new QLabel(QStringLiteral("Info"));
    QComboBox* ramps = new QComboBox;
    QPushButton* next = new QPushButton(QStringLiteral("&Next"));

    TWindow() {
        // Language lines find the window by this name, so it has to match the section names and
        // hint keys used in the tests.
        form->setObjectName(QStringLiteral("frmGSKT52_2"));
        form->setWindowTitle(QStringLiteral("Get Started Wizard"));
        auto* layout = new QVBoxLayout(form.get());
        info->setObjectName(QStringLiteral("lbInfo"));
        ramps->setObjectName(QStringLiteral("cbA094"));
        ramps->addItems({QStringLiteral("Use single ramp"), QStringLiteral("Use 2 ramps with transition point")});
        // The second item is selected so that a translation which rebuilds the list and loses the
        // selection is noticed.
        ramps->setCurrentIndex(1);
        next->setObjectName(QStringLiteral("btNext"));
        next->setToolTip(QStringLiteral("Go on\nnow"));
        layout->addWidget(info);
        layout->addWidget(ramps);
        layout->addWidget(next);
    }
    QStringList Items() const {
        QStringList out;
        for (int i = 0; i < ramps->count(); ++i)
            out << ramps->itemText(i);
        return out;
    }
};

// Feeds the lines to a fresh language object in order, since a section line governs those after
// it. No window is passed in: the TWindow must already exist and is found by its object name.
void apply(const QStringList& lines) {
    TWizFormTarget target;
    TWizFormTexts texts;
    TMainServices services;
    // The callback receives the form texts. It holds `texts` by reference, so `texts` is declared
    // before the language object and outlives it.
    TWizLanguage language(services, &target, [&texts](const QString& n, const QString& t) {
        texts.SetFormTextByName(n, t);
    });
    for (const QString& line : lines)
        language.ProcessLanguageLine(line);
}

} // namespace

class tst_WizLanguageForms : public QObject {
    Q_OBJECT

private slots:
    void captionAndFont() {
        TWindow w;
        // The section is written in lower case on purpose: names match whatever their case. The
        // second FormCaption must change nothing, and lbNone, which no control bears, is passed
        // over.
        apply({QStringLiteral("[frmgskt52_2]"), QStringLiteral("FormCaption=Erste Schritte"),
               QStringLiteral("FormCaption=Nochmal"), QStringLiteral("lbInfo=Hinweis"),
               QStringLiteral("lbNone=x")});
        QCOMPARE(w.form->windowTitle(), QStringLiteral("Erste Schritte"));
        // No line names a font; it comes with the first FormCaption.
        QCOMPARE(w.form->font().family(), QStringLiteral("MS Shell Dlg 2"));
        QCOMPARE(w.info->text(), QStringLiteral("Hinweis"));
    }

    void rampBoxItems_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("items");
        const QStringList english{"Use single ramp", "Use 2 ramps with transition point"};
        // A "|" closes an item and does not merely separate two. "Eine Rampe|Zwei" therefore holds
        // one item, and the second entry of the box keeps its English text; without any "|" the
        // box is left as it was.
        QTest::newRow("two items") << "Eine Rampe|Zwei Rampen|" << QStringList{"Eine Rampe", "Zwei Rampen"};
        QTest::newRow("without |") << "Eine Rampe" << english;
        QTest::newRow("text after the last | is no item")
            << "Eine Rampe|Zwei" << QStringList{"Eine Rampe", english[1]};
        // The box never grows: C has no entry to replace and is dropped.
        QTest::newRow("more items than the box has") << "A|B|C|" << QStringList{"A", "B"};
    }
    void rampBoxItems() {
        QFETCH(QString, value);
        QFETCH(QStringList, items);
        TWindow w;
        apply({QStringLiteral("[frmGSKT52_2]"), QStringLiteral("cbA094=") + value});
        QCOMPARE(w.Items(), items);
        // Holds for all rows, whether items were replaced or not.
        QCOMPARE(w.ramps->currentIndex(), 1);
    }

    void hint() {
        TWindow w;
        // Hints are keyed by form and control. The "|" stands for a line break, which is set as LF
        // followed by CR, in that order.
        apply({QStringLiteral("[Hints]"), QStringLiteral("frmGSKT52_2.btNext=Weiter|zum Schritt")});
        QCOMPARE(w.next->toolTip(), QStringLiteral("Weiter\n\rzum Schritt"));
    }

    // The export asks where to write, proposing the documents folder.
    void extraction() {
        TWindow w;
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("out.lng"));
        qvtest::TOwnServices own;
        qvtest::TScriptedPrompt prompt{own.services};
        // The answer has to be queued before the export runs, because the dialog is answered while
        // the call is still going on.
        prompt.Expect(qvtest::EAsk::SaveFile, QString(), qvtest::TAnswer(target));
        TWizFormTexts texts;
        QVERIFY(ExtractLanguageFileAsked(own.services, texts));
        QVERIFY(prompt.Verify());
        // The proposed name is "Original_" followed by the form's name without "frm", here
        // GSKT52_2.
        QCOMPARE(prompt.Asked.first().Caption,
                 QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                     .filePath(QStringLiteral("Original_GSKT52_2.lng")));
        const QByteArray bytes = qvtest::ReadBytes(target);
        // The raw bytes are compared because the start is fixed: the UTF-8 mark, an empty line, a
        // line holding one space, then the language code without a value.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF\r\n \r\nLanguageCode=\r\n"));
        const QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
        // The export turns texts into the form the reader expects: "&Next" loses its "&", the line
        // break in the hint becomes "|", and each ramp item is closed by "|", so both are read
        // back.
        for (const QString& line :
             {QStringLiteral("[frmGSKT52_2]"), QStringLiteral("FormCaption=Get Started Wizard"),
              QStringLiteral("lbInfo=Info"), QStringLiteral("btNext=Next"),
              QStringLiteral("cbA094=Use single ramp|Use 2 ramps with transition point|"),
              QStringLiteral("[Hints]"), QStringLiteral("frmGSKT52_2.btNext=Go on|now"),
              QStringLiteral("mlQVNotReady=Quorvel Wizard Interface not ready")})
            QVERIFY2(lines.contains(line), qPrintable(line));

        // Cancelled: nothing is written.
        QFile::remove(target);
        // An empty path is the answer of a cancelled dialog. The earlier file was removed just
        // before, so a file found afterwards could only come from this call.
        prompt.Expect(qvtest::EAsk::SaveFile, QString(), qvtest::TAnswer(QString()));
        QVERIFY(!ExtractLanguageFileAsked(own.services, texts));
        QVERIFY(!QFile::exists(target));
    }

    void menuInAComboBox() {
        qvtest::TFakeWizardServer server;
        server.Params << qvtest::TFakeWizardServer::TParam{
            QStringLiteral("A002"), 2, 1, 0, 0, false, {{QStringLiteral("Terminal"), 1}, {QStringLiteral("Key"), 2}}};
        qvtest::TOwnServices own;
        qvtest::TScriptedPrompt prompt{own.services};
        prompt.Always(qvtest::EAsk::MessageBox, IDOK);
        TWizardSession session(own.services);
        QComboBox box;
        int changes = 0;
        auto changed = [&changes] { ++changes; };
        RWizParam before;
        // The session has not started and the parameter is blank: the fill must return without
        // calling `changed`.
        FillParamMenu(box, session, before, changed);
        QCOMPARE(changes, 0);

        // Order matters: the link is started, the terminal initialised and the inverter accepted
        // before a parameter is registered.
        QCOMPARE(session.Start(server.Link()), TWizardSession::EStart::Ready);
        QVERIFY(session.TerminalCommand(QStringLiteral("Init")));
        session.SetInverterAccepted(true);
        RWizParam* p = session.AddParam(QStringLiteral("A002"));
        // This leftover entry must vanish: the count of 2 below shows that the fill clears the box
        // first.
        box.addItem(QStringLiteral("old"));
        FillParamMenu(box, session, *p, changed);
        QCOMPARE(box.count(), 2);
        // The entry is selected by value and not by position: A002 holds 2, which belongs to "Key"
        // at index 1.
        QCOMPARE(box.currentText(), QStringLiteral("Key"));
        QCOMPARE(box.currentData().toInt(), 2);
        // Clearing, adding and selecting all alter the box, yet `changed` runs once for the whole
        // fill.
        QCOMPARE(changes, 1);

        // The server has no A999, but AddParam still returns an object. Filling from it empties
        // the box, turns it red and calls `changed` all the same, so summaries that depend on the
        // box are refreshed.
        RWizParam* missing = session.AddParam(QStringLiteral("A999"));
        FillParamMenu(box, session, *missing, changed);
        QCOMPARE(box.count(), 0);
        QCOMPARE(box.palette().color(QPalette::Base), QColor(Qt::red));
        QCOMPARE(changes, 2);
    }
};

QTEST_MAIN(tst_WizLanguageForms)
#include "tst_WizLanguageForms.moc"
