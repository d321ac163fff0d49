/*
 * Builds the session and the window over it for a test and takes them down again. Making starts
 * with reset, so a repeated Make never leaves two windows or sessions alive.
 */
#include "support/ui/MainWindow.h"

#include "common/Clock.h"
#include "common/MainServices.h"
#include "common/TroubleReport.h"
#include "shell/QvSession.h"
#include "shell/SessionConfig.h"
#include "shell/ui/frmMain.h"

namespace qvtest {

TMainWindow::TMainWindow() = default;

TMainWindow::TMainWindow(TMainServices& services, TClock& clock) { Make(services, clock); }

TMainWindow::~TMainWindow() { reset(); }

void TMainWindow::Make(TMainServices& services, TClock& clock, TTroubleReport& troubleReport,
                       TCommandLine commandLine) {
    reset();
    m_session = std::make_unique<TQvSession>(services, clock, troubleReport);
    m_session->SetCommandLine(std::move(commandLine));
    m_session->Config().SetSharedDataFolder(m_sharedDataFolder);
    m_form = std::make_unique<TfrmMain>(*m_session);
    // With a hook set, the start-up is split in two so the hook gets a session that is created but
    // not started; the window already exists by then.
    if (!m_beforeStart) {
        m_session->StartUp();
        return;
    }
    m_session->Create();
    m_beforeStart(*m_session);
    m_session->Start(m_session->StartOptions({}));
}

void TMainWindow::Make(TMainServices& services, TClock& clock) { Make(services, clock, m_troubleReport); }

void TMainWindow::reset() {
    // The window was built over *m_session, so it goes while that object still exists.
    m_form.reset();
    m_session.reset();
}

} // namespace qvtest
