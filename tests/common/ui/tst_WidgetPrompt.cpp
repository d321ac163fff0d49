// How a message box is put together from the caller's flags: icon, title,
// buttons, the default and the escape button; and which window the boxes and
// dialogs come up over.

#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/ui/DialogParent.h"
#include "common/ui/WidgetPrompt.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <memory>

namespace {

// Answers (rejects) the first dialog that opens other than the windows of the
// test, once the event loop runs it, and notes what it was shown over: its
// parent window and the window the window system is told to keep it above.
class TBoxAnswerer : public QObject {
public:
    QList<const QWidget*> Ignored;
    bool Shown = false;
    QPointer<QWidget> ParentWindow;
    QPointer<QWindow> TransientParent;

    TBoxAnswerer() { qApp->installEventFilter(this); }
    ~TBoxAnswerer() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (event->type() == QEvent::Show && dialog && dialog->isWindow() && !Shown &&
            !Ignored.contains(dialog)) {
            Shown = true;
            ParentWindow = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
            TransientParent = dialog->windowHandle() ? dialog->windowHandle()->transientParent() : nullptr;
            QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
        }
        return false;
    }
};

// What is asked.
enum class EQuestion { MessageBox, MsgDefault, OpenFile, SaveFile, InputText, LastingDialog };

} // namespace
Q_DECLARE_METATYPE(EQuestion)

class TestWidgetPrompt : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QGuiApplication::setApplicationDisplayName(QStringLiteral("Quorvel - Demo.qvp")); }

    void prepareBox_data() {
        QTest::addColumn<int>("flags");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("buttons");
        QTest::addColumn<QString>("defaultButton");
        QTest::addColumn<QString>("escapeButton");
        const QString info = GetMLText(mlDlgInformation);
        QTest::newRow("question with the information caption")
            << (MB_YESNOCANCEL | MB_ICONINFORMATION) << info << int(QMessageBox::Question)
            << "Quorvel - Demo.qvp" << "Yes No Cancel" << "Yes" << "Cancel";
        QTest::newRow("question with its own caption")
            << (MB_YESNO | MB_ICONINFORMATION) << "Delete Inverter" << int(QMessageBox::Question)
            << "Delete Inverter" << "Yes No" << "Yes" << "";
        QTest::newRow("question keeping its information caption")
            << (MB_YESNO | MB_ICONINFORMATION | MB_KEEPCAPTION) << info << int(QMessageBox::Information)
            << info << "Yes No" << "Yes" << "";
        QTest::newRow("second button the default")
            << (MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) << "Warning" << int(QMessageBox::Warning)
            << "Warning" << "Yes No" << "No" << "";
        QTest::newRow("a notice stays information")
            << (MB_OK | MB_ICONINFORMATION) << info << int(QMessageBox::Information) << info << "OK"
            << "OK" << "OK";
    }
    void prepareBox() {
        QFETCH(int, flags);
        QFETCH(QString, caption);
        QFETCH(int, icon);
        QFETCH(QString, title);
        QFETCH(QString, buttons);
        QFETCH(QString, defaultButton);
        QFETCH(QString, escapeButton);
        QMessageBox box;
        TWidgetPrompt::PrepareBox(box, QStringLiteral("Project changed, save changes?"), caption, flags);
        QCOMPARE(int(box.icon()), icon);
        QCOMPARE(box.windowTitle(), title);
        QCOMPARE(box.text(), QStringLiteral("Project changed, save changes?"));
        QStringList shown;
        for (QAbstractButton* b : box.buttons())
            shown << box.button(box.standardButton(b))->text().remove(QLatin1Char('&'));
        std::sort(shown.begin(), shown.end());
        QStringList expected = buttons.split(QLatin1Char(' '));
        std::sort(expected.begin(), expected.end());
        QCOMPARE(shown, expected);
        QCOMPARE(box.defaultButton() ? box.defaultButton()->text().remove(QLatin1Char('&')) : QString(),
                 defaultButton);
        QCOMPARE(box.escapeButton() ? box.escapeButton()->text().remove(QLatin1Char('&')) : QString(),
                 escapeButton);
    }

    // A box or a dialog comes up over the window the user works in: the
    // modal dialog it was asked from, the stay-on-top tool window in front
    // or lying over the main window though not yet activated, the
    // stay-on-top window last worked in when the program is not in front,
    // else the main window (also beside a stay-on-top window). Each question of the prompt, and a
    // question window made once over the main window and asked again later.
    void boxesComeUpOverTheWindowInFront_data() {
        QTest::addColumn<QString>("front"); // what is in front as the question is asked
        QTest::addColumn<EQuestion>("question");
        const QList<std::pair<const char*, EQuestion>> questions{
            {"message box", EQuestion::MessageBox},   {"message dialog", EQuestion::MsgDefault},
            {"open dialog", EQuestion::OpenFile},     {"save dialog", EQuestion::SaveFile},
            {"text input", EQuestion::InputText},     {"lasting question window", EQuestion::LastingDialog}};
        for (const char* front : {"main window", "stay-on-top window", "stay-on-top tool window",
                                  "modal dialog", "modal dialog of a stay-on-top window",
                                  "stay-on-top window, program not in front",
                                  "stay-on-top tool window just opened over the active main window",
                                  "stay-on-top window beside the active main window",
                                  "stay-on-top tool window over the main window, never activated, not in front"})
            for (const auto& [name, question] : questions)
                QTest::addRow("%s: %s", front, name) << QString::fromLatin1(front) << question;
    }
    void boxesComeUpOverTheWindowInFront() {
        QFETCH(QString, front);
        QFETCH(EQuestion, question);
        QMainWindow main;
        main.setGeometry(40, 40, 400, 300);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        TMainServices services;
        TWidgetPrompt prompt(services, &main);
        // Made once over the main window, as the operation's questions are.
        QDialog lasting(&main);
        TBoxAnswerer answerer;
        const auto ask = [&] {
            QString text = QStringLiteral("typed");
            switch (question) {
            case EQuestion::MessageBox:
                prompt.MessageBox(QStringLiteral("No response (USB)"), QStringLiteral("Error"), MB_OK | MB_ICONERROR);
                break;
            case EQuestion::MsgDefault:
                prompt.MsgDefault(QStringLiteral("Error history exported successfully"), QString(), emdWarning);
                break;
            case EQuestion::OpenFile:
                prompt.OpenFileName(QStringLiteral("Open"), QDir::tempPath(), QStringLiteral("All (*)"));
                break;
            case EQuestion::SaveFile:
                prompt.SaveFileName(QStringLiteral("Save"), QDir::tempPath() + QStringLiteral("/a.csv"),
                                    QStringLiteral("CSV (*.csv)"));
                break;
            case EQuestion::InputText:
                prompt.InputText(QStringLiteral("Name"), QStringLiteral("Name:"), text);
                break;
            case EQuestion::LastingDialog:
                PlaceOverActiveWindow(&lasting);
                lasting.exec();
                break;
            }
        };

        // What the question has to come up over.
        const auto cameUpOver = [&](QWidget* window) {
            QVERIFY2(answerer.Shown, "no question came up");
            // The lasting window keeps its parent; the window system is told
            // to keep it above the window in front.
            if (question != EQuestion::LastingDialog)
                QCOMPARE(answerer.ParentWindow.data(), window);
            QVERIFY(window->windowHandle());
            QCOMPARE(answerer.TransientParent.data(), window->windowHandle());
        };

        std::unique_ptr<QWidget> topWindow;
        if (front.contains(QLatin1String("stay-on-top"))) {
            // As the error history, the keypad and the monitor (windows of
            // their own) or the template window (a tool window) are made.
            const Qt::WindowFlags type = front.contains(QLatin1String("tool")) ? Qt::Tool : Qt::Window;
            topWindow = std::make_unique<QWidget>(nullptr, type | Qt::WindowStaysOnTopHint);
            const bool beside = front.contains(QLatin1String("beside"));
            topWindow->setGeometry(beside ? 600 : 100, beside ? 500 : 100, 200, 150);
            topWindow->show();
            QVERIFY(QTest::qWaitForWindowExposed(topWindow.get()));
            if (front.contains(QLatin1String("never activated"))) {
                // A dialog of the program has just closed: no window is active.
            } else if (front.contains(QLatin1String("active main window"))) {
                // Shown, but the user's focus is still in the main window.
                main.activateWindow();
                QVERIFY(QTest::qWaitForWindowActive(&main));
            } else {
                topWindow->activateWindow();
                QVERIFY(QTest::qWaitForWindowActive(topWindow.get()));
            }
        } else {
            main.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&main));
        }
        // A stay-on-top window beside the main window hides nothing: the
        // question comes up over the window the user works in.
        QWidget* window = topWindow && !front.contains(QLatin1String("beside")) ? topWindow.get() : &main;

        if (front.startsWith(QLatin1String("modal dialog"))) {
            // Asked while the dialog runs; the dialog closes after the answer.
            QDialog modal(window);
            answerer.Ignored << &modal;
            QMetaObject::invokeMethod(
                &modal,
                [&] {
                    ask();
                    modal.reject();
                },
                Qt::QueuedConnection);
            modal.exec();
            cameUpOver(&modal);
            return;
        }
        if (front.endsWith(QLatin1String("not in front")))
            QApplication::setActiveWindow(nullptr);
        ask();
        cameUpOver(window);
    }
};

QTEST_MAIN(TestWidgetPrompt)
#include "tst_WidgetPrompt.moc"
