// The main window's part of the data-access server, which the session runs:
// started with the window so that a client that started the program is
// served before anything of the start-up runs; the close query's warning,
// the shutdown request of the closing steps, the end with the window.

#include "shell/ui/frmMain.h"

#include "shell/QvSession.h"

bool TfrmMain::ConfirmCloseWithOPCClients() { return m_session->ConfirmCloseWithOPCClients(); }

void TfrmMain::SendOPCShutdown() { m_session->SendOPCShutdown(); }

void TfrmMain::StopOPCServer() { m_session->StopDataServer(); }

void TfrmMain::ApplyServerOptions() { m_session->ApplyServerOptions(); }
