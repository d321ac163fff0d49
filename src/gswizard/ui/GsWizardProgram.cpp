/*
 * Runs the message loop over one window made by the caller's factory, which is handed a maker of
 * D-Bus links. The services live in the application object, so they outlive the window and the
 * prompt that refer to them. The prompt is set before the window is shown, because showing it
 * starts the session, which may already need a box. A step file, if one is named, is replayed by
 * zero-delay timers, one step queuing the next.
 */
#include "gswizard/ui/GsWizardProgram.h"

#include "common/MainServices.h"
#include "common/ui/UpDownEdit.h"
#include "common/ui/WidgetPrompt.h"
#include "gswizard/DBusServerLink.h"
#include "gswizard/WizBuildProfile.h"
#include "gswizard/WizCommon.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDBusConnection>
#include <QFile>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>

#include <exception>

namespace {

// The wizard program's application and its services. Exceptions that escape
// an event handler are shown in the error box; the wizard goes on.
class TWizardApplication : public QApplication {
public:
    using QApplication::QApplication;
    TMainServices& Services() { return m_services; }
    // An exception must not pass through Qt's event dispatch, so it is caught here, where the
    // application's events are delivered. False reports the event as not handled.
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            ShowWizErrorBox(m_services, QString::fromUtf8(e.what()));
        }
        return false;
    }

private:
    TMainServices m_services;
};

// Runs the steps of QV_WIZARD_DRIVE on the window, one per turn.
void RunDriveSteps(QWidget* window, QStringList steps) {
    if (steps.isEmpty())
        return;
    const QString step = steps.takeFirst().trimmed();
    // Example: "set ueA003 50" gives the verb "set", the name "ueA003" and the text "50". The text
    // runs to the end of the line, inner spaces included.
    const QString verb = step.section(QLatin1Char(' '), 0, 0);
    const QString name = step.section(QLatin1Char(' '), 1, 1);
    const QString text = step.section(QLatin1Char(' '), 2);
    if (verb == QLatin1String("set")) {
        if (auto* edit = window->findChild<TUpDownEdit*>(name))
            edit->Edit()->setText(text);
        else if (auto* line = window->findChild<QLineEdit*>(name))
            line->setText(text);
    } else if (verb == QLatin1String("click")) {
        if (auto* button = window->findChild<QAbstractButton*>(name))
            button->click();
    }
    // Queued after this step has finished, so a click that opens a modal box holds the next step
    // back until the box closes. With the window as context, a pending step dies with it.
    QTimer::singleShot(0, window, [window, steps] { RunDriveSteps(window, steps); });
}

} // namespace

int RunGsWizardProgram(int argc, char* argv[], const TGsWizardWindowMaker& makeWindow) {
    TWizardApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QLatin1String(GsWizardVersion));
    TMainServices& services = app.Services();
    const std::unique_ptr<TfrmGSWizard> window = makeWindow(
        services, [] { return std::make_unique<TDBusServerLink>(QDBusConnection::sessionBus()); });
    TWidgetPrompt prompt(services, window.get());
    services.SetPrompt(&prompt);
    if (const QScreen* screen = app.primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
    window->show();

    const QString drive = qEnvironmentVariable("QV_WIZARD_DRIVE");
    if (!drive.isEmpty()) {
        QFile file(drive);
        if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            const QStringList steps = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            QWidget* shown = window.get();
            QTimer::singleShot(0, shown, [shown, steps] { RunDriveSteps(shown, steps); });
        }
    }

    const int code = app.exec();
    services.ResetPrompt(&prompt);
    return code != 0 ? code : window->ExitCode();
}
