#include "gswizard/WizCommon.h"

#include "common/MainServices.h"

#include <array>

namespace {

struct TWizMessage {
    int Index;
    const char* Text;
};

// The entries that carry a text; every other one is empty.
constexpr std::array<TWizMessage, 1> kMessages = {{
    {WizMsgError, "Error"},
}};

} // namespace

QString GetWizMessageText(int index) {
    for (const TWizMessage& m : kMessages)
        if (m.Index == index)
            return QString::fromLatin1(m.Text);
    return {};
}

void ShowWizErrorBox(TMainServices& services, const QString& text) {
    services.MsgBox(text, GetWizMessageText(WizMsgError), MB_ICONERROR);
}
