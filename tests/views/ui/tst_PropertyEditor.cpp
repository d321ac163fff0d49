// In-place editing of parameter cells: by key, by click and by list, what a
// typed text turns into, what is refused, what Escape and leaving the grid
// drop, the change scripts that run after an edit, and the Direct-mode write.

#include "common/MainServices.h"
#include "support/GridTestInverter.h"
#include "support/OwnServices.h"
#include "support/ScriptedPrompt.h"
#include "views/PropertyEditLink.h"
#include "views/ViewContext.h"
#include "views/VisualGroup.h"
#include "views/ui/ParamGrid.h"
#include "views/ui/ParamGridDelegate.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>
#include <QVBoxLayout>

using qvtest::RTestParam;
using qvtest::TGridTestInverter;

namespace {

const QList<int> Columns{ehiIdentifier, ehiDefault, ehiOFFLineEdit};

struct TFixture {
    TGridTestInverter inv;
    qvtest::TOwnServices own;
    TMainServices& services = own.services;
    TViewContext views{services};
    TVisualGroup view{Columns, &inv, evgMaster, views};
    QWidget window;
    TParamGrid* grid = nullptr;
    QLineEdit* elsewhere = nullptr;
    QStringList status;
    qvtest::TScriptedPrompt prompt{services};
    QObject listener; // the status line's connection ends with the fixture

    explicit TFixture(const QList<RTestParam>& params, Enum_VGroupKind kind = evgMaster)
        : view(kind == evgProperties ? QList<int>{ehiGenProperty, ehiGenValue} : Columns, &inv,
               kind, views) {
        inv.UserServices = &services;
        QObject::connect(&services, &TMainServices::statusLine, &listener,
                         [this](const QString& t) { status << t; });
        prompt.Always(qvtest::EAsk::MessageBox, IDOK);
        for (const RTestParam& t : params)
            view.AddParam(inv.Add(t));
        auto* layout = new QVBoxLayout(&window);
        grid = new TParamGrid(view, &window);
        elsewhere = new QLineEdit(&window);
        layout->addWidget(grid);
        layout->addWidget(elsewhere);
        window.resize(600, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    TInvParam* param(const char* id) const { return inv.FindParam(QString::fromLatin1(id)); }
    void focus(const char* id) {
        TVGroupEntry* e = view.FindEntryByName(QString::fromLatin1(id));
        view.UnselectAll();
        view.SetFocusedEntry(e);
        view.SelectEntry(e);
        grid->setFocus();
    }
    QWidget* editor() const { return grid->Delegate()->Editor(); }
    QLineEdit* textEditor() const { return qobject_cast<QLineEdit*>(editor()); }
    QComboBox* listEditor() const { return qobject_cast<QComboBox*>(editor()); }
    // Waits until the edit is over and every deferred call has run.
    void settle() {
        QTRY_VERIFY(!editor());
        QTRY_COMPARE(services.PendingCalls(), qsizetype(0));
    }
};

RTestParam Numeric(const char* id, int decimals = 2) {
    RTestParam t{QString::fromLatin1(id)};
    t.Low = 0;
    t.High = 1000;
    t.Default = 100;
    t.User = 100;
    t.DecimalPlaces = decimals;
    return t;
}

RTestParam WithMenu(const char* id, const char* menu, quint8 kind = edkMenu) {
    RTestParam t{QString::fromLatin1(id), kind};
    t.Low = 0;
    t.High = 1;
    t.Default = 0;
    t.User = 0;
    t.Menu = QString::fromLatin1(menu);
    return t;
}

} // namespace

class TestPropertyEditor : public QObject {
    Q_OBJECT

private slots:
    // Typing into a numeric cell: digits with a decimal point scaled by the
    // magnifier; text that does not convert, Escape and leaving the grid
    // change nothing.
    void typedValue_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("finish"); // 0 Enter, 1 Escape, 2 focus elsewhere
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("changeUS");
        QTest::addColumn<QString>("refusal"); // what the status line says, if anything
        QTest::newRow("decimals") << "1.5" << 0 << 150 << true << "";
        QTest::newRow("comma") << "2,25" << 0 << 225 << true << "";
        QTest::newRow("minus") << "-0.5" << 0 << -50 << true << "";
        QTest::newRow("letters") << "1x" << 0 << 100 << false
                                 << "String \"1x\" is not a number!";
        QTest::newRow("too many digits") << QString(40, QLatin1Char('9')) << 0 << 100 << false
                                         << "Out of range (";
        QTest::newRow("escape") << "7" << 1 << 100 << false << "";
        QTest::newRow("escape after letters") << "1x" << 1 << 100 << false << "";
        QTest::newRow("leaving the grid") << "7" << 2 << 100 << false << "";
    }
    void typedValue() {
        QFETCH(QString, typed);
        QFETCH(int, finish);
        QFETCH(int, value);
        QFETCH(bool, changeUS);
        QFETCH(QString, refusal);
        TFixture f({Numeric("A001")});
        f.focus("A001");
        // The first key opens the editor and goes into it.
        QTest::keyClick(f.grid, typed.at(0).toLatin1());
        QVERIFY(f.textEditor());
        QTest::keyClicks(f.textEditor(), typed.mid(1));
        QCOMPARE(f.textEditor()->text(), typed);
        if (finish == 0)
            QTest::keyClick(f.textEditor(), Qt::Key_Return);
        else if (finish == 1)
            QTest::keyClick(f.textEditor(), Qt::Key_Escape);
        else
            f.elsewhere->setFocus();
        f.settle();
        QCOMPARE(f.param("A001")->UserSetting.Value, value);
        QCOMPARE(f.inv.ChangeUSRuns.contains(QStringLiteral("A001")), changeUS);
        QCOMPARE(f.view.EditingEntry, nullptr);
        const QStringList refusals =
            f.status.filter(QRegularExpression(QStringLiteral("^(String|Out of range)")));
        if (refusal.isEmpty())
            QCOMPARE(refusals, QStringList());
        else
            QVERIFY2(refusals.size() == 1 && refusals.first().startsWith(refusal),
                     qPrintable(f.status.join(QLatin1Char('|'))));
    }

    // A double-click on a value opens the editor with the whole text
    // selected, so that typing replaces it.
    void doubleClickSelectsAll() {
        TFixture f({Numeric("A001")});
        f.focus("A001");
        const QRect cell = f.grid->CellRect(0, 2);
        // The first click opens the editor under the mouse, which then gets
        // the second click and the double-click.
        QTest::mouseClick(f.grid->viewport(), Qt::LeftButton, {}, cell.center());
        QTRY_VERIFY(f.textEditor());
        const QPoint at = f.textEditor()->mapFrom(f.grid->viewport(), cell.center());
        QTest::mousePress(f.textEditor(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(f.textEditor(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(f.textEditor(), Qt::LeftButton, {}, at);
        QTRY_COMPARE(f.textEditor()->selectedText(), f.textEditor()->text());
        QVERIFY(!f.textEditor()->text().isEmpty());
    }

    // Enter opens the editor with the value shown; the change scripts of
    // the edited parameter run, and what they change is there afterwards.
    void changeUSChainRuns() {
        TFixture f({Numeric("A001"), Numeric("A002")});
        f.inv.ChangeUS = [&f](TInvParam* p) {
            if (p == f.param("A001"))
                f.param("A002")->SetColumnValue(ehiOFFLineEdit, p->UserSetting.Value * 2,
                                                NewFlow(eecUserClickOrPressChangesValue), true,
                                                QString(), true);
        };
        f.focus("A001");
        QTest::keyClick(f.grid, Qt::Key_Return);
        QVERIFY(f.textEditor());
        QCOMPARE(f.textEditor()->text(), QStringLiteral("1.00"));
        f.textEditor()->selectAll();
        QTest::keyClicks(f.textEditor(), QStringLiteral("3"));
        QTest::keyClick(f.textEditor(), Qt::Key_Enter);
        f.settle();
        QCOMPARE(f.param("A001")->UserSetting.Value, 300);
        QCOMPARE(f.param("A002")->UserSetting.Value, 600);
        QCOMPARE(f.inv.ChangeUSRuns, QStringList({"A001", "A002"}));
        QVERIFY(f.param("A001")->UserSetting.Changed);
    }

    // The list offers only the entries that are in range, active and
    // selectable, and shows the current one.
    void listOffersFilteredEntries() {
        TFixture f({WithMenu("A001", "0=Off;1=Slow!;2=Fast")});
        f.focus("A001");
        QTest::keyClick(f.grid, Qt::Key_Return);
        QComboBox* list = f.listEditor();
        QVERIFY(list);
        QCOMPARE(list->count(), 1);
        QCOMPARE(list->itemText(0), QStringLiteral("0-Off"));
        QCOMPARE(list->currentIndex(), 0);
        QVERIFY(!list->isEditable());
        QTest::keyClick(list, Qt::Key_Escape);
        f.settle();
    }

    // A pick in the list takes the value at once; Delete drops the edit.
    void listPick() {
        TFixture f({WithMenu("A001", "0=Off;1=On;2=Fast")});
        f.param("A001")->RangeHigh.Value = 2;
        f.focus("A001");
        QTest::keyClick(f.grid, Qt::Key_Return);
        QComboBox* list = f.listEditor();
        QVERIFY(list);
        QCOMPARE(list->count(), 3);
        list->setCurrentIndex(2);
        emit list->activated(2);
        f.settle();
        QCOMPARE(f.param("A001")->UserSetting.Value, 2);
        QCOMPARE(f.inv.ChangeUSRuns, QStringList{"A001"});

        f.focus("A001");
        QTest::keyClick(f.grid, Qt::Key_Return);
        QVERIFY(f.listEditor());
        f.listEditor()->setCurrentIndex(0);
        QTest::keyClick(f.listEditor(), Qt::Key_Delete);
        f.settle();
        QCOMPARE(f.param("A001")->UserSetting.Value, 2);
    }

    // A list with free input: a number typed instead of an entry is taken,
    // scaled by the magnifier.
    void listWithFreeInput() {
        RTestParam t = WithMenu("A001", "0=Off;100=Full", edkValueWithMenu);
        t.High = 1000;
        t.User = 55;
        t.DecimalPlaces = 1;
        TFixture f({t});
        f.focus("A001");
        QTest::keyClick(f.grid, Qt::Key_Return);
        QComboBox* list = f.listEditor();
        QVERIFY(list);
        QVERIFY(list->isEditable());
        QCOMPARE(list->currentIndex(), -1);
        QCOMPARE(list->currentText(), QStringLiteral("5.5"));
        list->lineEdit()->selectAll();
        QTest::keyClicks(list->lineEdit(), QStringLiteral("12.5"));
        QTest::keyClick(list->lineEdit(), Qt::Key_Return);
        f.settle();
        QCOMPARE(f.param("A001")->UserSetting.Value, 125);
    }

    // In Direct mode an out-of-range value is refused with the range, and a
    // value in range is applied and handed to the inverter as the user's
    // edit of the user setting (the inverter writes it to the drive; the
    // session's Direct-mode test follows it there). The view opens no batch
    // itself.
    void directMode_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("value");
        QTest::addColumn<QStringList>("edited");
        QTest::addColumn<QString>("message");
        QTest::newRow("in range") << "5" << 500
                                  << QStringList{QStringLiteral("A001:%1").arg(ehiOFFLineEdit)} << QString();
        QTest::newRow("out of range") << "20" << 100 << QStringList{}
                                      << QStringLiteral("Out of range (0.00...10.00)");
    }
    void directMode() {
        QFETCH(QString, typed);
        QFETCH(int, value);
        QFETCH(QStringList, edited);
        QFETCH(QString, message);
        TFixture f({Numeric("A001")});
        f.inv.Mode = 5;
        f.param("A001")->RunWriteability = 1;
        f.focus("A001");
        QTest::keyClick(f.grid, typed.at(0).toLatin1());
        QTest::keyClicks(f.textEditor(), typed.mid(1));
        QTest::keyClick(f.textEditor(), Qt::Key_Return);
        f.settle();
        QCOMPARE(f.param("A001")->UserSetting.Value, value);
        QCOMPARE(f.inv.Edited, edited);
        QVERIFY(f.inv.ReceptKinds.isEmpty());
        QCOMPARE(f.inv.MarkedAddedToWrite, 0);
        QVERIFY2(message.isEmpty() || f.status.contains(message), qPrintable(f.status.join(QLatin1Char('|'))));
    }

    // Outside Direct mode an out-of-range value is taken (and shown red).
    void offLineTakesOutOfRange() {
        TFixture f({Numeric("A001")});
        f.focus("A001");
        QTest::keyClick(f.grid, Qt::Key_2);
        QTest::keyClicks(f.textEditor(), QStringLiteral("0"));
        QTest::keyClick(f.textEditor(), Qt::Key_Return);
        f.settle();
        QCOMPARE(f.param("A001")->UserSetting.Value, 2000);
        QVERIFY(f.inv.ReceptKinds.isEmpty());
        QVERIFY(f.status.contains(QStringLiteral("Setting out of range")));
    }

    // A text property is edited by a click on its value and typed anew.
    void textProperty() {
        TFixture f({}, evgProperties);
        TInvParam* station = f.view.AddProperty(QStringLiteral("Station"), QStringLiteral("Station"));
        station->SetPrimaryASString(QStringLiteral("old"));
        f.focus("Station");
        const QRect cell = f.grid->CellRect(0, 1);
        QTest::mouseClick(f.grid->viewport(), Qt::LeftButton, {}, cell.center());
        QVERIFY(f.textEditor());
        QCOMPARE(f.textEditor()->text(), QString());
        QTest::keyClicks(f.textEditor(), QStringLiteral("Line 7"));
        QTest::keyClick(f.textEditor(), Qt::Key_Return);
        f.settle();
        QCOMPARE(station->GetASString(), QStringLiteral("Line 7"));
    }

    // The password row opens the password prompt instead of an editor, and
    // only while the parameters are locked.
    void passwordRowOpensPrompt() {
        TFixture f({}, evgProperties);
        RTestParam t{QStringLiteral("IDENT_Password")};
        TInvParam* password = f.inv.Add(t);
        f.view.AddParam(password);
        QList<TParamOwner*> prompts;
        f.prompt.Always(qvtest::EAsk::InverterPassword, [&](const qvtest::TAsked& q) {
            prompts << q.Owner;
            return qvtest::TAnswer(IDOK);
        });
        f.focus("IDENT_Password");
        QTest::keyClick(f.grid, Qt::Key_Return);
        QVERIFY(!f.editor());
        QCOMPARE(prompts.size(), 0); // not locked: not editable
        f.inv.Locked = true;
        QTest::keyClick(f.grid, Qt::Key_Return);
        QVERIFY(!f.editor());
        QTRY_COMPARE(prompts, QList<TParamOwner*>{&f.inv});
    }

    // What a typed text gives, by display kind.
    void parseValue_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<bool>("version");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("ok");
        QTest::newRow("magnifier 100") << int(edkSimpleValue) << 2 << false << "1.5" << 150 << true;
        QTest::newRow("letters") << int(edkSimpleValue) << 2 << false << "abc" << 0 << false;
        QTest::newRow("hexadecimal") << int(edkHexdecimal) << 0 << false << "$1F" << 31 << true;
        QTest::newRow("hexadecimal plain") << int(edkHexdecimal) << 0 << false << "ff" << 255
                                           << true;
        QTest::newRow("version with point")
            << int(edkHardCodedCustom) << 0 << true << "1.24" << 0x124 << true;
        QTest::newRow("version without point")
            << int(edkHardCodedCustom) << 0 << true << "2" << 0x200 << true;
        QTest::newRow("version that does not convert")
            << int(edkHardCodedCustom) << 0 << true << "x.y" << 0 << true;
    }
    void parseValue() {
        QFETCH(int, kind);
        QFETCH(int, decimals);
        QFETCH(bool, version);
        QFETCH(QString, text);
        QFETCH(int, value);
        QFETCH(bool, ok);
        TGridTestInverter inv;
        RTestParam t{QStringLiteral("A001"), quint8(kind)};
        t.DecimalPlaces = decimals;
        TInvParam* p = inv.Add(t);
        if (version)
            inv.VersionParams << p;
        bool converted = true;
        QCOMPARE(TPropertyEditLink::ParseValue(p, text, converted), value);
        QCOMPARE(converted, ok);
    }
};

QTEST_MAIN(TestPropertyEditor)
#include "tst_PropertyEditor.moc"
