#include "project/WizardOPCInterface.h"

#include "drivemodel/InvParam.h"

namespace {

struct PseudoItem {
    const char* itemId; // lower case
    const char* name;
    bool text;
};

constexpr std::array<PseudoItem, TWizardOPCInterface::ParamCount> kItems = {{
    {"sys.wizardinterface.wizardterminal", "ParWizardTerminal", true},
    {"sys.wizardinterface.wizardterminalresultstr", "ParWizardTerminalResultStr", true},
    {"sys.wizardinterface.wizardterminalresultnum0", "ParWizardTerminalResultNum0", false},
    {"sys.wizardinterface.wizardterminalresultnum1", "ParWizardTerminalResultNum1", false},
    {"sys.wizardinterface.wizardterminalresultnum2", "ParWizardTerminalResultNum2", false},
    {"sys.wizardinterface.wizardterminalresultnum3", "ParWizardTerminalResultNum3", false},
    {"sys.wizardinterface.wizardterminaltagid", "ParWizardTerminalTagID", false},
    {"sys.wizardinterface.wizardterminaltagval", "ParWizardTerminalTagVal", false},
    {"sys.wizardinterface.wizardping", "ParWizardPing", false},
    {"sys.wizardinterface.wizardexit", "ParWizardExit", false},
}};

int indexOf(const QString& lowerItemId) {
    for (std::size_t i = 0; i < kItems.size(); ++i)
        if (lowerItemId == QLatin1String(kItems[i].itemId))
            return int(i);
    return -1;
}

} // namespace

TWizardOPCInterface::TWizardOPCInterface(const void* server) : Server(server) {
    for (std::size_t i = 0; i < kItems.size(); ++i) {
        RInvParamDescriptor d;
        InitParamDescriptor(d);
        d.Ident = QString::fromLatin1(kItems[i].name);
        d.Name = d.Ident;
        d.DisplayKind = kItems[i].text ? edkString : edkSimpleValue;
        d.AccessType = eatReadWrite;
        m_params[i] = TInvParam::CreateForDescriptor(d, nullptr);
        m_params[i]->WizardInterface = this;
    }
}

TWizardOPCInterface::~TWizardOPCInterface() { Exited = true; }

bool TWizardOPCInterface::IsItem(const QString& lowerItemId) { return indexOf(lowerItemId) >= 0; }

TInvParam* TWizardOPCInterface::ParamOfItem(const QString& lowerItemId) const {
    const int i = indexOf(lowerItemId);
    return i < 0 ? nullptr : m_params[std::size_t(i)].get();
}
