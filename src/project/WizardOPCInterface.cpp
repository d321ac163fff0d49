#include "project/WizardOPCInterface.h"

#include "common/Common.h"
#include "common/ExecFlow.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/ValString.h"
#include "drivemodel/InvClasses.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/InverterNotifier.h"
#include "drivemodel/ParamCollection.h"
#include "inverter/Inverter.h"
#include "project/Template.h"
#include "project/WizardHost.h"

#include <QFileInfo>
#include <QObject>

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

using TCommand = void (TWizardOPCInterface::*)(const QString& argument);

struct TCommandRow {
    const char* keyword; // compared lower-cased
    TCommand run;
};

// The commands a wizard writes to WizardTerminal; the first match runs.
constexpr std::array<TCommandRow, 18> kCommands = {{
    {"getactiveinverterbaseclass", &TWizardOPCInterface::CmdActiveInverterBaseClass},
    {"getlanguagefilename", &TWizardOPCInterface::CmdLanguageFileName},
    {"oemmode", &TWizardOPCInterface::CmdOemMode},
    {"init", &TWizardOPCInterface::CmdInit},
    {"name", &TWizardOPCInterface::CmdName},
    {"addtag", &TWizardOPCInterface::CmdAddTag},
    {"showpreview", &TWizardOPCInterface::CmdShowPreview},
    {"gettagvalue", &TWizardOPCInterface::CmdTagValue},
    {"gettagmagnifier", &TWizardOPCInterface::CmdTagMagnifier},
    {"gettagrangelow", &TWizardOPCInterface::CmdTagRangeLow},
    {"gettagrangehigh", &TWizardOPCInterface::CmdTagRangeHigh},
    {"gettagrangelowwithzero", &TWizardOPCInterface::CmdTagRangeLowWithZero},
    {"gettagrangeprops", &TWizardOPCInterface::CmdTagRangeProps},
    {"settagval", &TWizardOPCInterface::CmdSetTagVal},
    {"getmenutextfortagVal", &TWizardOPCInterface::CmdMenuTextForTagVal},
    {"getmenutextsinit", &TWizardOPCInterface::CmdMenuTextsInit},
    {"getmenutextsnext", &TWizardOPCInterface::CmdMenuTextsNext},
    {"gettagmenuvalue", &TWizardOPCInterface::CmdTagMenuValue},
}};

int indexOf(const QString& lowerItemId) {
    for (std::size_t i = 0; i < kItems.size(); ++i)
        if (lowerItemId == QLatin1String(kItems[i].itemId))
            return int(i);
    return -1;
}

// Lower-cases the letters A to Z only, as the command keywords are compared.
QString lowerAscii(const QString& text) {
    QString lower = text;
    for (QChar& c : lower)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + 32);
    return lower;
}

const AR_ValStringArray* menuOf(const TTemplateData* row) {
    if (!row || !row->Param || !row->Param->MenuItems || row->Param->MenuItems->isEmpty())
        return nullptr;
    return row->Param->MenuItems;
}

} // namespace

TWizardOPCInterface::TWizardOPCInterface(const void* server, TWizardHost* host)
    : Server(server), m_host(host) {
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

TWizardOPCInterface::~TWizardOPCInterface() {
    Exited = true;
    ReleaseResult();
}

bool TWizardOPCInterface::IsItem(const QString& lowerItemId) { return indexOf(lowerItemId) >= 0; }

TInvParam* TWizardOPCInterface::ParamOfItem(const QString& lowerItemId) const {
    const int i = indexOf(lowerItemId);
    return i < 0 ? nullptr : m_params[std::size_t(i)].get();
}

void TWizardOPCInterface::ReleaseResult() {
    m_watch.reset();
    m_handles.clear();
    if (!m_result)
        return;
    if (m_host)
        m_host->ResultGoing(*this);
    m_result.reset();
}

// --- Values -----------------------------------------------------------------------------

qint32 TWizardOPCInterface::IntOf(EItem item) const {
    return Param(item)->GetPrimaryAS().Value;
}

void TWizardOPCInterface::SetNum(EItem item, qint32 value) { Param(item)->SetPrimaryAS(value); }

void TWizardOPCInterface::SetStr(const QString& text) { Param(wiResultStr)->SetPrimaryASString(text); }

TInverter* TWizardOPCInterface::ActiveInverter() const {
    return m_host ? m_host->ActiveInverter() : nullptr;
}

TTemplateData* TWizardOPCInterface::RowOfHandle(qint32 handle) const {
    TTemplateData* row = m_handles.value(handle);
    if (!row || !m_result)
        return nullptr;
    // A row the template no longer holds answers nothing.
    for (const auto& own : m_result->Rows())
        if (own.get() == row)
            return row;
    return nullptr;
}

TTemplateData* TWizardOPCInterface::TagRow() const { return RowOfHandle(IntOf(wiTagID)); }

// --- Writes and commands ------------------------------------------------------------

void TWizardOPCInterface::ParamWritten(TInvParam* param) {
    if (param == Param(wiPing)) {
        if (m_host)
            m_host->Services().ShowStatusMsg(QStringLiteral("Wizard pinged!"), 0, 1);
    } else if (param == Param(wiTerminal)) {
        ExecuteTerminalCommand();
    }
}

void TWizardOPCInterface::ExecuteTerminalCommand() {
    const QString text = Param(wiTerminal)->GetPrimaryAS().Text();
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    const QString command = lowerAscii(eq < 0 ? text : text.left(eq));
    const QString argument = eq < 0 ? QString() : text.mid(eq + 1);

    SetStr(QString());
    SetNum(wiResultNum0, 0);
    SetNum(wiResultNum1, 1);
    SetNum(wiResultNum2, 2);
    SetNum(wiResultNum3, 3);

    for (const TCommandRow& row : kCommands) {
        if (command == lowerAscii(QString::fromLatin1(row.keyword))) {
            (this->*row.run)(argument);
            return;
        }
    }
    if (m_host)
        m_host->Services().ShowStatusMsg(QStringLiteral("Unrecognized Wizard OPC Terminla function: ") + text, 1,
                                         2);
}

void TWizardOPCInterface::SignalExit() {
    SetNum(wiExit, 1);
    Exited = true;
    if (m_host)
        m_host->ExitSignalled(*this);
}

TWizardOPCInterface::EApply TWizardOPCInterface::ApplyResult(TInverter** applied) {
    TInverter* inv = ActiveInverter();
    if (!inv || !m_result)
        return EApply::NoInverter;
    // The selection may have moved on since init (any client may call with
    // -ALLOWEXTW): values are never written to an inverter they were not
    // made for.
    if (m_result->Inverter() != inv || m_result->DiffersFromInverter()) {
        if (m_host)
            m_host->Services().ShowStatusMsg(GetMLText(mlTemplMatchClass), 1, 4);
        return EApply::Mismatch;
    }
    m_result->ApplyToInverter();
    if (applied)
        *applied = inv;
    return EApply::Applied;
}

void TWizardOPCInterface::CmdActiveInverterBaseClass(const QString&) {
    if (const TInverter* inv = ActiveInverter())
        SetStr(InvClassName(int(inv->InvClass())));
}

void TWizardOPCInterface::CmdLanguageFileName(const QString&) {
    if (!m_host)
        return;
    // <program folder>Wizards/<language code><wizard program's base name>.lng
    const QString name = m_host->LanguageCode() + QFileInfo(m_host->WizardProgramPath()).completeBaseName() +
                         QStringLiteral(".lng");
    const QString found = FindFileIgnoringCase(m_host->ProgramFolder() + QStringLiteral("Wizards"), name);
    if (!found.isEmpty() && QFileInfo(found).isFile())
        SetStr(found);
}

void TWizardOPCInterface::CmdOemMode(const QString&) {}

void TWizardOPCInterface::CmdInit(const QString&) {
    TInverter* inv = ActiveInverter();
    if (!inv)
        return;
    ReleaseResult();
    m_result = TTemplate::Create(nullptr, inv);
    m_result->WizardTemplate = true;
    m_result->TName.clear();
    // The result goes with its inverter, and so does the interface: its
    // handles answer nothing at once, and the next housekeeping tick takes
    // the wizard's server object off the bus (the wizard's calls fail
    // cleanly from then on).
    m_watch = std::make_unique<QObject>();
    QObject::connect(inv->Notifier(), &TInverterNotifier::Destroying, m_watch.get(), [this] {
        ReleaseResult();
        Exited = true;
    });
    if (m_host)
        m_host->ResultMade(*this);
}

void TWizardOPCInterface::CmdName(const QString& argument) {
    if (m_result && ActiveInverter())
        m_result->TName = argument;
}

void TWizardOPCInterface::CmdAddTag(const QString& argument) {
    if (!m_result || !ActiveInverter() || !m_result->Inverter())
        return;
    // The rows belong to the inverter the template was made for.
    const TParamCollection& params = m_result->Inverter()->Params;
    const QString code = argument.trimmed();
    TInvParam* param = params.FindByIdentOrCode(code);
    // A code with a one-digit number names the same parameter as its
    // three-digit form (A1 is A001), which the collection's look-up does not
    // take for a code.
    if (!param && code.size() == 2 && code[0].isLetter() && code[1].isDigit())
        param = params.FindByIdentOrCode(code.left(1) + QStringLiteral("00") + code.mid(1));
    if (!param)
        return;
    TTemplateData* row = m_result->AddParam(0, param);
    if (!row)
        row = m_result->FindRow(param);
    if (!row)
        return;
    qint32 handle = m_handles.key(row, 0);
    if (handle == 0) {
        handle = m_nextHandle++;
        m_handles.insert(handle, row);
    }
    SetNum(wiResultNum0, handle);
}

void TWizardOPCInterface::CmdShowPreview(const QString&) {
    if (m_result && ActiveInverter() && m_host)
        m_host->ShowPreview(*this);
}

void TWizardOPCInterface::CmdTagValue(const QString&) {
    if (const TTemplateData* row = TagRow())
        SetNum(wiResultNum0, row->Value.Value);
}

void TWizardOPCInterface::CmdTagMagnifier(const QString&) {
    if (const TTemplateData* row = TagRow())
        SetNum(wiResultNum0, row->Magnifier);
}

void TWizardOPCInterface::CmdTagRangeLow(const QString&) {
    if (const TTemplateData* row = TagRow())
        SetNum(wiResultNum0, row->RangeLow.Value);
}

void TWizardOPCInterface::CmdTagRangeHigh(const QString&) {
    if (const TTemplateData* row = TagRow())
        SetNum(wiResultNum0, row->RangeHigh.Value);
}

namespace {
qint32 lowWithZero(const TTemplateData& row) {
    return row.RangeAddOnValue.Valid && row.RangeAddOnValue.Value == 0 ? 1 : 0;
}
} // namespace

void TWizardOPCInterface::CmdTagRangeLowWithZero(const QString&) {
    if (const TTemplateData* row = TagRow())
        SetNum(wiResultNum0, lowWithZero(*row));
}

void TWizardOPCInterface::CmdTagRangeProps(const QString&) {
    if (const TTemplateData* row = TagRow()) {
        SetNum(wiResultNum0, row->Magnifier);
        SetNum(wiResultNum1, row->RangeLow.Value);
        SetNum(wiResultNum2, row->RangeHigh.Value);
        SetNum(wiResultNum3, lowWithZero(*row));
    }
}

void TWizardOPCInterface::CmdSetTagVal(const QString&) {
    TTemplateData* row = TagRow();
    if (!row)
        return;
    row->PrevValue = row->Value;
    row->Value.Value = IntOf(wiTagVal);
    row->Value.Valid = true;
    m_result->ExecChangeUS(NewFlow(eecGuiderSetsTemplateValue), *row);
}

void TWizardOPCInterface::CmdMenuTextForTagVal(const QString&) {
    const TTemplateData* row = TagRow();
    if (!row)
        return;
    const qint32 value = row->Value.Value;
    const AR_ValStringArray* menu = menuOf(row);
    if (menu && ValStringIndexOf(*menu, value) >= 0)
        SetStr(ValStringValueText(value, row->Magnifier, *menu, false));
    else
        SetStr(QString::number(value));
}

void TWizardOPCInterface::CmdMenuTextsInit(const QString&) { MenuPosition = 0; }

void TWizardOPCInterface::CmdMenuTextsNext(const QString&) {
    const TTemplateData* row = TagRow();
    const AR_ValStringArray* menu = menuOf(row);
    if (!menu)
        return;
    if (MenuPosition < 0 || MenuPosition >= menu->size()) {
        MenuPosition = 0;
        return;
    }
    const RValString& entry = (*menu)[MenuPosition];
    SetStr(ValStringValueText(entry.Value, row->Magnifier, *menu, false));
    SetNum(wiResultNum0, entry.Value);
    ++MenuPosition;
}

void TWizardOPCInterface::CmdTagMenuValue(const QString&) {
    const AR_ValStringArray* menu = menuOf(TagRow());
    if (!menu)
        return;
    const qint32 position = IntOf(wiTagVal);
    // Every entry can be fetched by its position, the first and the last
    // included; a position outside the menu leaves the result as it was.
    if (position >= 0 && position < menu->size())
        SetNum(wiResultNum0, (*menu)[position].Value);
}
