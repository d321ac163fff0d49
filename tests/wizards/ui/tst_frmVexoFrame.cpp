// The sequence-program frame over an inverter's program image: a consistent
// checksum, a changed byte, an image too short to be a program, and a word
// sum that overflows 16 bits; the name and raw size as the user reads them.

#include "common/MLConst.h"
#include "inverter/Inverter.h"
#include "support/OwnContexts.h"
#include "wizards/VexoProgramInfo.h"
#include "wizards/ui/frmVexoFrame.h"

#include <QLabel>
#include <QTest>

namespace {

// A full-size image named `name` whose summed words add up to `sum`
// (spread over two words), with `stored` as its checksum bytes.
QByteArray Image(const QByteArray& name, quint32 wordA, quint32 wordB, quint16 stored, int size = 256) {
    // Zero-filled, so words that are not set add nothing to the sum. The replace below overwrites
    // as many bytes as it inserts and keeps the size.
    QByteArray image(size, '\0');
    image.replace(0, name.size(), name);
    // Writes a word high byte first, so 0x1234 becomes 12 34. A position beyond the image is
    // skipped, which lets a smaller size be passed.
    auto put = [&image](int at, quint16 v) {
        if (at + 1 < image.size()) {
            image[at] = char(v >> 8);
            image[at + 1] = char(v & 0xFF);
        }
    };
    // The two summed words lie at 96 and 252; the checksum takes the last two bytes of a 256-byte
    // image.
    put(96, quint16(wordA));
    put(252, quint16(wordB));
    put(254, stored);
    return image;
}

} // namespace

class TestfrmVexoFrame : public QObject {
    Q_OBJECT
private slots:
    void showsNameSizeAndConsistency_data();
    void showsNameSizeAndConsistency();
    void withoutInverter();
};

void TestfrmVexoFrame::showsNameSizeAndConsistency_data() {
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("rawSize");
    // The expected text also serves as the flag for whether the label is visible at all.
    QTest::addColumn<QString>("warning"); // empty: none shown

    const QString wrong = GetMLText(MLVexoChecksumErr1);
    const QString invalid = QStringLiteral("Raw size indicates that Vexo program is not valid!");
    // 0x1000 + 0x0234 = 0x1234, the stored checksum. The name fills its 16 characters with blanks,
    // and these are expected in the label too.
    const QByteArray good = Image("CONVEYOR-A      ", 0x1000, 0x0234, 0x1234);
    QTest::newRow("checksum agrees") << good << QStringLiteral("CONVEYOR-A      ") << QStringLiteral("256")
                                     << QString();
    QByteArray changed = good;
    // Byte 100 is the high byte of its word, so the sum grows by 0x0100 to 0x1334 while the stored
    // 0x1234 stays.
    changed[100] = char(0x01);
    QTest::newRow("byte 100 changed") << changed << QStringLiteral("CONVEYOR-A      ")
                                      << QStringLiteral("256") << wrong;
    // Too short to hold a checksum at 254: the size warning is expected, not the checksum one,
    // while name and raw size are still shown.
    QTest::newRow("200 bytes") << QByteArray("SHORTPRG").leftJustified(200, '\0')
                               << QString::fromLatin1(QByteArray("SHORTPRG").leftJustified(16, '\0'))
                               << QStringLiteral("200") << invalid;
    // 0xF000 + 0x2345 = 0x11345: only 0x1345 is compared.
    QTest::newRow("sum overflows") << Image("LIFT", 0xF000, 0x2345, 0x1345) << QString::fromLatin1(
                                          QByteArray("LIFT").leftJustified(16, '\0'))
                                   << QStringLiteral("256") << QString();
    // The stored value is one below the truncated sum 0x1345, so dropping the carry must not hide
    // a real difference.
    QTest::newRow("overflow kept wrong") << Image("LIFT", 0xF000, 0x2345, 0x1344) << QString::fromLatin1(
                                                QByteArray("LIFT").leftJustified(16, '\0'))
                                         << QStringLiteral("256") << wrong;
}

void TestfrmVexoFrame::showsNameSizeAndConsistency() {
    QFETCH(QByteArray, image);
    QFETCH(QString, name);
    QFETCH(QString, rawSize);
    QFETCH(QString, warning);

    // The inverter is built on this context and the frame points at the inverter, so they are
    // declared in that order and go in reverse.
    qvtest::TOwnInverterContext invContext;
    TInverter inv(QStringLiteral("Drive"), false, nullptr, invContext);
    inv.ProgramImage = image;
    TfrmVexoFrame frame;
    // A child label's isVisible is true only while its parent is shown, so the frame must be shown
    // before the label is checked.
    frame.show();
    frame.ShowProgram(&inv);
    QCOMPARE(frame.findChild<QLabel*>(QStringLiteral("lbVexoName"))->text(), name);
    QCOMPARE(frame.findChild<QLabel*>(QStringLiteral("lbVexoRawSize"))->text(), rawSize);
    auto* consistency = frame.findChild<QLabel*>(QStringLiteral("lbConsistency"));
    QCOMPARE(consistency->isVisible(), !warning.isEmpty());
    if (!warning.isEmpty()) {
        QCOMPARE(consistency->text(), warning);
        QCOMPARE(consistency->palette().color(QPalette::WindowText), QColor(Qt::red));
    }
    QCOMPARE(frame.ShownInverter(), &inv);
}

void TestfrmVexoFrame::withoutInverter() {
    TfrmVexoFrame frame;
    {
        // The inner scope destroys the inverter while the frame lives on, which is the case
        // checked after it.
        qvtest::TOwnInverterContext invContext;
        TInverter inv(QStringLiteral("Drive"), false, nullptr, invContext);
        inv.ProgramImage = QByteArray(10, 'x');
        frame.ShowProgram(&inv);
        QCOMPARE(frame.ShownInverter(), &inv);
    }
    // The inverter went: the frame no longer names it.
    QCOMPARE(frame.ShownInverter(), nullptr);
    frame.ShowProgram(nullptr);
    QCOMPARE(frame.findChild<QLabel*>(QStringLiteral("lbVexoName"))->text(), QString());
    QCOMPARE(frame.findChild<QLabel*>(QStringLiteral("lbVexoRawSize"))->text(), QStringLiteral("-"));
    // This frame is never shown, so isVisible would be false in any case; isHidden tells whether
    // the label itself was hidden.
    QVERIFY(frame.findChild<QLabel*>(QStringLiteral("lbConsistency"))->isHidden());
}

QTEST_MAIN(TestfrmVexoFrame)
#include "tst_frmVexoFrame.moc"
