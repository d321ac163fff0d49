// The column order chooser: a stored layout fills the check list (each id
// once, the standard columns it lacks appended unchecked), the buttons move
// the selected column, and the list reads back as a layout.

#include "views/ColumnLayout.h"
#include "views/HeaderColumn.h"
#include "views/ui/frColumnOrder.h"

#include "common/LanguageFile.h"
#include "common/MLConst.h"
#include "common/Translation.h"
#include "common/ui/LanguageForms.h"
#include "common/ui/TranslateForm.h"

#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using TLayout = QList<qint32>;

namespace {

QStringList Captions(const QListWidget& list) {
    QStringList texts;
    for (int i = 0; i < list.count(); ++i)
        texts << list.item(i)->text();
    return texts;
}

QList<bool> Checks(const QListWidget& list) {
    QList<bool> checks;
    for (int i = 0; i < list.count(); ++i)
        checks << (list.item(i)->checkState() == Qt::Checked);
    return checks;
}

// The layout with every standard column not named in `head` appended
// unchecked after `head`.
TLayout WithStandardTail(const TLayout& head) {
    // A layout is a flat list of pairs, the column id at each even index and its visibility right
    // after it.
    TLayout all = head;
    for (int id : StandardColumnOrder) {
        bool named = false;
        // Stepping by two compares ids only. With a step of one, the visibility 0 in {53, 0, 24,
        // 100} would pass for column id 0.
        for (qsizetype i = 0; i < head.size(); i += 2)
            named = named || head[i] == id;
        if (!named)
            all << id << 0;
    }
    return all;
}

} // namespace

// Each test builds its own frame, fills it with SetColumnOrder and reads it back with
// GetColumnOrder, so a layout makes the whole trip through the check list. Only the language test
// touches state that outlives its frame, and it resets that at its end.
class tst_frColumnOrder : public QObject {
    Q_OBJECT
private slots:
    void setColumnOrder_data() {
        QTest::addColumn<TLayout>("stored");
        QTest::addColumn<TLayout>("listed");
        // This row spells its tail out instead of calling WithStandardTail, so it also pins the
        // content and order of StandardColumnOrder, from which the other rows compute theirs.
        QTest::newRow("user setting, hidden identifier")
            << TLayout{4, 100, 0, 0}
            << TLayout{4, 100, 0, 0, 6, 0, 1, 0, 2, 0, 3, 0, 5, 0, 7, 0, 8, 0, 9, 0, 11, 0, 15, 0,
                       16, 0, 17, 0, 14, 0};
        // Column 15 comes first with 100 and later with 0, column 4 first with 0 and later with
        // 100. The later pairs are ignored, so 15 stays checked and 4 unchecked.
        QTest::newRow("duplicate keeps its first visibility")
            << TLayout{15, 100, 4, 0, 15, 0, 4, 100} << WithStandardTail({15, 100, 4, 0});
        // The stored numbers 1 and -5 both come back as 100, because reading back gives just 100
        // for checked and 0 for unchecked.
        QTest::newRow("any non-zero value is visible")
            << TLayout{2, 1, 3, -5} << WithStandardTail({2, 100, 3, 100});
        QTest::newRow("unit only when stored") << TLayout{10, 100} << WithStandardTail({10, 100});
        QTest::newRow("columns outside the standard list")
            << TLayout{53, 0, 24, 100} << WithStandardTail({53, 0, 24, 100});
        QTest::newRow("empty") << TLayout{} << WithStandardTail({});
        // The list has an odd length: the last id, 3, has no visibility after it and counts as
        // unchecked.
        QTest::newRow("id without visibility") << TLayout{5, 100, 3} << WithStandardTail({5, 100, 3, 0});
    }
    void setColumnOrder() {
        QFETCH(TLayout, stored);
        QFETCH(TLayout, listed);
        TfrColumnOrder frame;
        frame.SetColumnOrder(stored);
        QCOMPARE(frame.GetColumnOrder(), listed);
        QCOMPARE(frame.List()->count(), listed.size() / 2);
        // Each item shows its column kind's caption.
        for (int i = 0; i < frame.List()->count(); ++i)
            QCOMPARE(frame.List()->item(i)->text(), GetHeaderIDCaption(listed[2 * i]));
    }

    void captionsOfTheSpecimen() {
        TfrColumnOrder frame;
        frame.SetColumnOrder({4, 100, 0, 0});
        QCOMPARE(Captions(*frame.List()),
                 (QStringList{"User setting", "Identifier", "Status", "Description", "Range",
                              "Default setting", "Actual setting", "IO area", "RTE",
                              "Actionprocess", "Function", "Name", "Address", "KMXAddress",
                              "KPX description string"}));
        // Two stored columns and thirteen appended ones make 15 items. Only item 0 is checked,
        // since column 0 is stored with visibility 0.
        QList<bool> checks(15, false);
        checks[0] = true;
        QCOMPARE(Checks(*frame.List()), checks);
    }

    // Moving the identifier to the top with the up button, and the ends.
    void moveWithButtons() {
        TfrColumnOrder frame;
        frame.SetColumnOrder({15, 100, 4, 100, 0, 100});
        // The buttons are found by object name, so renaming them in the frame makes the check
        // below fail.
        auto* up = frame.findChild<QToolButton*>(QStringLiteral("btUp"));
        auto* down = frame.findChild<QToolButton*>(QStringLiteral("btDown"));
        QVERIFY(up && down);
        // Without a selection nothing moves.
        up->click();
        QCOMPARE(frame.GetColumnOrder().mid(0, 6), (TLayout{15, 100, 4, 100, 0, 100}));
        frame.List()->setCurrentRow(2);
        // The second click works only if the selection travels with the moved item: column 0 goes
        // from row 2 to row 1, then to row 0.
        up->click();
        up->click();
        QCOMPARE(frame.GetColumnOrder().mid(0, 6), (TLayout{0, 100, 15, 100, 4, 100}));
        QCOMPARE(frame.List()->currentRow(), 0);
        // In a QListWidget the current row and the selection are separate, so both are checked
        // after the moves.
        QVERIFY(frame.List()->item(0)->isSelected());
        up->click(); // the first item stays
        QCOMPARE(frame.GetColumnOrder().mid(0, 2), (TLayout{0, 100}));
        down->click();
        QCOMPARE(frame.GetColumnOrder().mid(0, 4), (TLayout{15, 100, 0, 100}));
        const int last = frame.List()->count() - 1;
        frame.List()->setCurrentRow(last);
        const TLayout before = frame.GetColumnOrder();
        down->click(); // the last item stays
        QCOMPARE(frame.GetColumnOrder(), before);
    }

    // Unchecking by the user reads back as 0.
    void checkStateReadsBack() {
        TfrColumnOrder frame;
        frame.SetColumnOrder({0, 100, 1, 100});
        frame.List()->item(1)->setCheckState(Qt::Unchecked);
        // Row 2 is the first appended column. With 0 and 1 stored, that is column 6, which reads
        // back as 100 once checked.
        frame.List()->item(2)->setCheckState(Qt::Checked);
        QCOMPARE(frame.GetColumnOrder().mid(0, 6), (TLayout{0, 100, 1, 0, 6, 100}));
        QCOMPARE(CheckedColumnsOf(frame.GetColumnOrder()), (QList<int>{0, 6}));
    }

    // A language file names the frame's title inside the window's section,
    // and the export writes it back.
    void captionFromLanguageFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("x.lng"));
        {
            // The inner block closes the file, so its text is flushed to disk before
            // LoadLanguageFile reads it.
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            // The section has to match the object name given to the host window below.
            out.write("LanguageCode=de\r\n[frmHost]\r\nfrColumnOrder=Gedruckte Spalten\r\n");
        }
        QVERIFY(LoadLanguageFile(path));
        QWidget host;
        host.setObjectName(QStringLiteral("frmHost"));
        auto* frame = new TfrColumnOrder(&host);
        // The caption is set before TranslateForm, which then replaces it. Set afterwards, it
        // would overwrite the German text.
        frame->SetCaption(QStringLiteral("Printed columns"));
        TranslateForm(&host);
        QCOMPARE(frame->Caption(), QStringLiteral("Gedruckte Spalten"));
        QCOMPARE(frame->findChild<QLabel*>(QStringLiteral("lbCaption"))->text(), frame->Caption());
        QString text;
        QVERIFY(ComponentText(frame, text));
        QCOMPARE(text, QStringLiteral("Gedruckte Spalten"));
        // The loaded language belongs to the whole process, not to the frame, so it is put back
        // here for whatever runs next.
        InitMLTexts();
        SetKeptLngLines({});
        ResetLngParser();
    }
};

// Supplies a main() with the QApplication that widgets need. The moc file is included after it
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(tst_frColumnOrder)
#include "tst_frColumnOrder.moc"
