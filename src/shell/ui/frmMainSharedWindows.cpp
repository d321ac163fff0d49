// The main window's shared windows: the progress window, the "Write User
// setting" window (shown through the main window's prompt), bound to the
// services; the template conversion dialog is the prompt's own.

#include "shell/ui/frmMain.h"
#include "shell/ui/MonitorWindows.h"

#include "common/ProgressLayers.h"
#include "common/Settings.h"
#include "common/ui/frmMsgDefault.h"
#include "common/ui/frmMsgParamNotwriteAble.h"
#include "common/ui/frmProgress.h"
#include "operation/ui/OperationPrompt.h"
#include "project/Template.h"

void TfrmMain::InstallSharedWindows() {
    m_paramNotWriteable = std::make_unique<TfrmMsgParamNotwriteAble>(this);
    m_prompt->ParamWindow = m_paramNotWriteable.get();
    // The progress window shows the progress model of the window's services.
    m_progressWindow = std::make_unique<TfrmProgress>(m_services, this);
}

TMsgDefaultWindows& TfrmMain::MsgDefaultWindows() { return m_prompt->MsgDefaultWindows(); }

void TfrmMain::ReleaseSharedWindows() {
    delete TMonitorWindows::Of(*this);
    if (m_prompt)
        m_prompt->MsgDefaultWindows().Free();
    m_progressWindow.reset();
    m_paramNotWriteable.reset();
}
