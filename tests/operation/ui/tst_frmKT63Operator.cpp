// The "Classic Operator Panel" window on the pty drive's LED panel: it binds
// to the active inverter of its classes and takes slot 3, polls the display
// into its picture, sends a key held with repetition exactly as often as
// chosen (the drive's own log shows it), and gives the slot up on close.
// Outside developer mode the developer controls are hidden.

#include "comm/CommManager.h"
#include "common/MainServices.h"
#include "inverter/Inverter.h"
#include "operation/ui/MyFormBoundToInvInfoPanel.h"
#include "operation/ui/frmKT63Operator.h"

#include "support/DriveRig.h"
#include "support/QvTest.h"
#include "support/ScriptedPrompt.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

constexpr int ComNumber = 29;

QStringList Definition() {
    QStringList lines{QStringLiteral("Definition of a small panel drive"), QStringLiteral("CRC=$00000000"),
                      QString(), QStringLiteral("[inverter]"), QStringLiteral("class=KT63"),
                      QStringLiteral("region=eu")};
    for (int i = 0; i < 3; ++i)
        lines << QString() << QStringLiteral("[parameter]")
              << QStringLiteral("identifier=A%1").arg(i + 1, 3, 10, QLatin1Char('0'))
              << QStringLiteral("name=en \"A%1\"").arg(i + 1)
              << QStringLiteral("address=$%1").arg(0x100 + 2 * i, 4, 16, QLatin1Char('0'))
              << QStringLiteral("size=2") << QStringLiteral("rangelow=0")
              << QStringLiteral("rangehigh=400");
    return lines;
}

struct TFixture : qvtest::TDriveRig {
    TInverter* inv = nullptr;
    bool inProject = true;
    qvtest::TScriptedPrompt prompt{rigServices};
    QString toolLog;

    bool Start() {
        WriteDefinition(QStringLiteral("panel.idf"), Definition());
        WriteDump(QStringLiteral("panel.txt"),
                  "; panel drive\r\nAdr: $100\r\n0100020003000400\r\n");
        if (!StartDrive(ComNumber, {QStringLiteral("--panel")}))
            return false;
        prompt.Always(qvtest::EAsk::MsgDefault, [](const qvtest::TAsked&) { return 0; });
        prompt.Always(qvtest::EAsk::MessageBox, [](const qvtest::TAsked&) { return IDOK; });
        StartComm();
        // The slot is given up only while a project is open.
        context.projectOpen = true;
        inv = AddInverter(QStringLiteral("Panel"), ComNumber);
        return inv && inv->BoundCommDriver;
    }
    TfrmKT63Operator::TContext Context(bool developer) {
        TfrmKT63Operator::TContext c;
        c.Inverters = &context;
        c.ActiveInverter = [this] { return inv; };
        c.InProject = [this](const TInverter*) { return inProject; };
        c.DeveloperMode = [developer] { return developer; };
        return c;
    }
    // The drive's panel lines: "led key UP", "led read".
    QStringList PanelLog() {
        toolLog += QString::fromUtf8(drives.front()->readAllStandardError());
        QStringList lines;
        for (const QString& line : toolLog.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            if (line.startsWith(QLatin1String("panel: led")))
                lines << line.mid(7);
        return lines;
    }
};

bool HasRed(const QPixmap& pixmap) {
    const QImage image = pixmap.toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == QColor(Qt::red))
                return true;
    return false;
}

} // namespace

class TestFrmKT63Operator : public QObject {
    Q_OBJECT
private slots:
    void keyWithRepeatOverThePty();
    void withoutDeveloperMode();
    void notInProjectShowsQuestionMarks();
};

// Up with repeat 10: ten key frames on the line and then one display read;
// the display is drawn and decoded; closing gives the slot up.
void TestFrmKT63Operator::keyWithRepeatOverThePty() {
    TFixture f;
    QVERIFY(f.Start());
    TfrmKT63Operator window(f.Context(true));
    auto* label = window.findChild<QLabel*>(QStringLiteral("lbBoundInv"));
    window.show();
    QVERIFY(f.inv->AltClients().FindAltCommData(eacOperatorPanel));
    QCOMPARE(f.comm->Manager()->AltClientInvs.Owner(eacOperatorPanel),
             static_cast<TCommInverter*>(f.inv));
    label = window.findChild<QLabel*>(QStringLiteral("lbBoundInv"));
    QVERIFY(label);
    QVERIFY(label->isVisible());
    QCOMPARE(label->text(), QStringLiteral("[Panel]"));

    auto* image = window.findChild<QLabel*>(QStringLiteral("Image1"));
    QTRY_VERIFY_WITH_TIMEOUT(HasRed(image->pixmap()), 20000);
    auto* decoded = window.findChild<QLineEdit*>(QStringLiteral("edDecoded"));
    QTRY_VERIFY(decoded->text().startsWith(QLatin1String("D001")));

    auto* repeat = window.findChild<QComboBox*>(QStringLiteral("cbRepeatKey"));
    repeat->setCurrentIndex(repeat->findText(QStringLiteral("10")));
    const qsizetype before = f.PanelLog().size();
    window.findChild<QPushButton*>(QStringLiteral("btUp"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(f.PanelLog().mid(before).contains(QStringLiteral("led key UP"))
                                 && f.PanelLog().mid(before).lastIndexOf(QStringLiteral("led read"))
                                        > f.PanelLog().mid(before).lastIndexOf(QStringLiteral("led key UP")),
                             20000);
    QStringList after = f.PanelLog().mid(before);
    const qsizetype first = after.indexOf(QStringLiteral("led key UP"));
    after = after.mid(first, 11);
    QStringList expected(10, QStringLiteral("led key UP"));
    expected << QStringLiteral("led read");
    QCOMPARE(after, expected);
    QCOMPARE(f.PanelLog().count(QStringLiteral("led key UP")), 10);

    window.close();
    QVERIFY(!f.inv->AltClients().FindAltCommData(eacOperatorPanel));
}

// Outside developer mode the repeat, Up+Down and the automatic test are
// hidden and the window ends at the developer panel's left edge.
void TestFrmKT63Operator::withoutDeveloperMode() {
    TFixture f;
    QVERIFY(f.Start());
    TfrmKT63Operator window(f.Context(false));
    window.show();
    QVERIFY(!window.findChild<QWidget*>(QStringLiteral("pnAutoFunctions"))->isVisible());
    QVERIFY(!window.findChild<QWidget*>(QStringLiteral("btUp_Down"))->isVisible());
    QVERIFY(!window.findChild<QWidget*>(QStringLiteral("cbRepeatKey"))->isVisible());
    QVERIFY(window.findChild<QWidget*>(QStringLiteral("btUp"))->isVisible());
    QCOMPARE(window.width(), 371);
    window.close();
}

// An inverter of the panel's classes outside the project: "[???]" and no
// slot taken; shown before any binding the label reads "<none>".
void TestFrmKT63Operator::notInProjectShowsQuestionMarks() {
    TFixture f;
    QVERIFY(f.Start());
    TInverter* active = nullptr;
    TfrmKT63Operator::TContext c = f.Context(true);
    c.ActiveInverter = [&active] { return active; };
    TfrmKT63Operator window(std::move(c));
    window.show();
    QVERIFY(window.Binding().InfoLabel()->isVisible());
    QCOMPARE(window.Binding().InfoLabel()->text(), QStringLiteral("<none>"));
    window.hide();
    active = f.inv;
    f.inProject = false;
    window.show();
    QCOMPARE(window.Binding().InfoLabel()->text(), QStringLiteral("[???]"));
    QVERIFY(!f.inv->AltClients().FindAltCommData(eacOperatorPanel));
    window.close();
}

QTEST_MAIN(TestFrmKT63Operator)
#include "tst_frmKT63Operator.moc"
