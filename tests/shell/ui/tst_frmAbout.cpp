// The About box: version, copyright and web address; a partner's picture
// beside the program replaces the picture area unless it cannot be read;
// Esc closes it and "&Copy URL" copies the address.

#include "shell/ui/frmAbout.h"
#include "support/QvTest.h"

#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The labels of the panel the user sees, by object name.
QStringList ShownLabels(const TfrmAbout& about) {
    // Call this only after the dialog is shown: isVisible() is false for a child whose window is
    // still hidden, so the list would come back empty.
    QStringList shown;
    for (QLabel* label : about.findChildren<QLabel*>())
        if (label->isVisible())
            shown << label->objectName();
    // findChildren() follows the object tree, so sorting keeps the comparison independent of the
    // order in which the labels were created.
    shown.sort();
    return shown;
}

} // namespace

// Each slot builds its own dialog over a fresh temporary folder, so no partner file carries over
// between rows or tests.
class tst_frmAbout : public QObject {
    Q_OBJECT

private slots:
    void firstShow_data() {
        QTest::addColumn<QByteArray>("partner"); // empty: no file
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<bool>("pictureReplaced");
        // Must stay in the order sort() gives, which is case-sensitive: "Image1" comes before the
        // names starting with a small "l".
        const QStringList standard{"Image1", "lbCpyH", "lbRights", "lbUpdateInfo", "lbVer", "urlVeltrona"};
        QTest::newRow("standard") << QByteArray() << standard << false;
        // The file exists and starts like a bitmap but cannot be decoded, so the result must equal
        // that of the row with no file.
        QTest::newRow("damaged partner picture") << QByteArray("BM not a bitmap") << standard << false;
        QImage image(30, 20, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray bitmap;
        {
            QBuffer buffer(&bitmap);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "BMP");
        }
        // With a readable picture the five text labels are hidden and only the picture's own label
        // remains.
        QTest::newRow("partner picture") << bitmap << QStringList{"Image1"} << true;
    }
    void firstShow() {
        QFETCH(QByteArray, partner);
        QFETCH(QStringList, labels);
        QFETCH(bool, pictureReplaced);
        QTemporaryDir dir;
        if (!partner.isEmpty())
            qvtest::WriteFile(dir, "quorvel.abt", partner);
        QCoreApplication::setApplicationVersion(QStringLiteral("1.2.3.4"));
        TfrmAbout about(dir.path() + QStringLiteral("/"), QStringLiteral("quorvel"));
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QCOMPARE(about.windowTitle(), QStringLiteral("About..."));
        QCOMPARE(ShownLabels(about), labels);
        // Holds for the partner row too: the version label is hidden there but still carries its
        // text.
        QCOMPARE(about.VersionLabel()->text(), QStringLiteral("Version 1.2.3.4"));
        QCOMPARE(!about.Picture()->pixmap().isNull(), pictureReplaced);
        auto* close = about.findChild<QPushButton*>(QStringLiteral("btClose"));
        // The null test comes first, and a failing QVERIFY leaves the slot, so click() never runs
        // on a missing button.
        QVERIFY(close && close->isVisible() && close->isDefault());
        close->click();
        QVERIFY(!about.isVisible());
    }

    void escClosesAndCopyUrlCopiesTheAddress() {
        QTemporaryDir dir;
        TfrmAbout about(dir.path() + QStringLiteral("/"), QStringLiteral("quorvel"));
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QVERIFY(about.UrlLabel()->text().contains(TfrmAbout::WebAddress()));
        // Different text goes in first, so an address left on the clipboard earlier cannot make
        // the later comparison pass.
        QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
        auto* copy = about.UrlLabel()->findChild<QAction*>(QStringLiteral("mnuCopyURL"));
        QVERIFY(copy);
        QCOMPARE(copy->text(), QStringLiteral("&Copy URL"));
        copy->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), TfrmAbout::WebAddress());
        QTest::keyClick(&about, Qt::Key_Escape);
        QVERIFY(!about.isVisible());
    }
};

QTEST_MAIN(tst_frmAbout)
#include "tst_frmAbout.moc"
