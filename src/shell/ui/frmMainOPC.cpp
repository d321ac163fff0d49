// The main window's part of the data-access server, which the session runs
// (and asks its clients to shut down in its closing steps): the close
// query's warning and the server's options.

#include "shell/ui/frmMain.h"
#include "shell/DataServer.h"

#include "shell/QvSession.h"

bool TfrmMain::ConfirmCloseWithOPCClients() { return m_session->DataServer().ConfirmCloseWithClients(); }

TLogger* TfrmMain::OPCTraceLog() const { return m_session->DataServer().TraceLog(); }

void TfrmMain::ApplyServerOptions() { m_session->DataServer().ApplyOptions(); }
