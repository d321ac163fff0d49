/*
 * Holds one constant table of window controllers and walks it for two purposes: installing the
 * controllers on the main window, and collecting the pages for the settings dialog. A row may
 * serve either purpose or both, and a null function pointer takes it out of the corresponding
 * walk.
 */
#include "shell/ui/Controllers.h"

#include "shell/ui/AssistantWindows.h"
#include "shell/ui/ConfigCommand.h"
#include "shell/ui/DataImportCommand.h"
#include "shell/ui/DevTools.h"
#include "shell/ui/DistantControlWindows.h"
#include "shell/ui/HelpWindows.h"
#include "shell/ui/KeypadWindows.h"
#include "shell/ui/MainActionWatch.h"
#include "shell/ui/MonitorWindows.h"
#include "shell/ui/PIDWizardWindows.h"
#include "shell/ui/ParamDropHandler.h"
#include "shell/ui/ParamFilterMenus.h"
#include "shell/ui/PrintWindows.h"
#include "shell/ui/ProjectDropHandler.h"
#include "shell/ui/ServiceWindows.h"
#include "shell/ui/UpdateCommand.h"
#include "shell/ui/ViewCommands.h"

#include "shell/ui/PStoreSettingsPage.h"
#include "shell/ui/frmConfig.h"

#include <array>

namespace {

// Gives every controller class the one plain function type the table stores, dropping the pointer
// that an Install such as TConfigCommand's returns.
template <typename T>
void Install(TQvSession& session, TMainHost& host) {
    T::Install(session, host);
}

// Fits the page maker, which needs only a parent, to the signature of the table.
QWidget* MakePStorePage(TQvSession&, TMainHost&, QWidget* parent) { return MakePStoreSettingsPage(parent); }

// The array takes its size from the rows, so a new one needs no count changed. Row order is both
// installation and page order. A row with MakePage needs a PageCaption too.
constexpr auto kControllers = std::to_array<RControllerRow>({
    {"MonitorWindows", &Install<TMonitorWindows>, nullptr, nullptr},
    {"PIDWizardWindows", &Install<TPIDWizardWindows>, nullptr, nullptr},
    {"ServiceWindows", &Install<TServiceWindows>, nullptr, nullptr},
    {"HelpWindows", &Install<THelpWindows>, nullptr, nullptr},
    {"ParamFilterMenus", &Install<TParamFilterMenus>, nullptr, nullptr},
    {"KeypadWindows", &Install<TKeypadWindows>, nullptr, nullptr},
    {"AssistantWindows", &Install<TAssistantWindows>, nullptr, nullptr},
    {"DataImportCommand", &Install<TDataImportCommand>, nullptr, nullptr},
    {"PrintWindows", &Install<TPrintWindows>, nullptr, nullptr},
    {"ViewCommands", &Install<TViewCommands>, nullptr, nullptr},
    {"MainActionWatch", &Install<TMainActionWatch>, nullptr, nullptr},
    // Drops of project files need nothing of the session.
    {"ProjectDropHandler", [](TQvSession&, TMainHost& host) { TProjectDropHandler::Install(host); }, nullptr,
     nullptr},
    {"ParamDropHandler", &Install<TParamDropHandler>, nullptr, nullptr},
    {"DistantControlWindows", &Install<TDistantControlWindows>, nullptr, nullptr},
    {"DevTools", &Install<TDevTools>, nullptr, nullptr},
    {"ConfigCommand", &Install<TConfigCommand>, nullptr, nullptr},
    {"UpdateCommand", &Install<TUpdateCommand>, nullptr, nullptr},
    // The Parameter-Store runs from the main window; its folder has a page.
    {"ParameterStore", nullptr, "Parameter-Store", &MakePStorePage},
});

} // namespace

// The span points into a static array and stays valid for the whole run.
std::span<const RControllerRow> ControllerTable() { return kControllers; }

void InstallControllers(TQvSession& session, TMainHost& host) {
    for (const RControllerRow& row : kControllers)
        if (row.Install)
            row.Install(session, host);
}

QList<TConfigPage> ControllerPages(TQvSession& session, TMainHost& host) {
    QList<TConfigPage> pages;
    // Only the maker function is copied out of the row; session and host are captured by
    // reference, so they must outlive the returned pages. No widget is made until a page's
    // function is called with its parent.
    for (const RControllerRow& row : kControllers)
        if (row.MakePage)
            pages.append({QString::fromLatin1(row.PageCaption),
                          [&session, &host, make = row.MakePage](QWidget* parent) { return make(session, host, parent); }});
    return pages;
}
