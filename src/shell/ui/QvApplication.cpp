#include "shell/ui/QvApplication.h"

#include "common/QvError.h"
#include "shell/CommandLine.h"
#include "shell/ui/frmMain.h"

#include <QDebug>

#include <exception>

TQvApplication::TQvApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // The one version of the program (the About box, the session log, the
    // projects' "SoftwareVersion"), the text -GETVERSION's number encodes.
    setApplicationVersion(GetFileVersionText());
    // No display name: the window system would append it to every title,
    // and the main window's caption already begins with the program's name.
}

TfrmMain* TQvApplication::MainForm() const { return m_mainForm.data(); }

void TQvApplication::SetMainForm(TfrmMain* form) { m_mainForm = form; }

bool TQvApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const EQvError& e) {
        ReportException(e.message());
    } catch (const std::exception& e) {
        ReportException(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ReportException(QStringLiteral("unknown exception"));
    }
    return false;
}

void TQvApplication::ReportException(const QString& message) {
    try {
        auto* app = qobject_cast<TQvApplication*>(QCoreApplication::instance());
        if (TfrmMain* form = app ? app->MainForm() : nullptr) {
            form->HandleAppException(message);
            return;
        }
    } catch (...) {
        // The report itself failed; the warning log still gets the first failure.
    }
    qWarning().noquote() << "Unhandled exception:" << message;
}
