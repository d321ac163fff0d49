/*
 * Answers the wizard's link calls from memory, keeping item values, tag ids, the call log and the
 * fault switches in one server object. Each link forwards to that object, so links made from the
 * same server see the same state. The calls depend on order: a group needs a created server, and a
 * read or write needs the handle that adding the item gave out. A write to the terminal item
 * executes the command before returning, and its answer waits in the result items for later reads.
 */
#include "support/FakeWizardServer.h"

#include "gswizard/OPCDataCallBack.h"

namespace qvtest {

namespace {

class TFakeLink : public TOPCServerLink {
public:
    explicit TFakeLink(TFakeWizardServer& server) : m_server(server) {}
    bool CreateServer() override { return m_server.CreateServer(); }
    HRESULT AddGroup(const QString& name, bool, quint32 rate, quint32, quint32& serverGroup,
                     quint32& revised) override {
        // The rate is granted as asked and set before the server can refuse, so it is filled in
        // even when the call fails.
        revised = rate;
        return m_server.AddGroup(name, rate, serverGroup);
    }
    HRESULT AdviseDataCallback(TOPCDataCallBack* callback) override { return m_server.Advise(callback); }
    HRESULT AddItem(const QString& itemId, quint32 clientHandle, quint16, quint32& serverHandle,
                    quint16& type) override {
        return m_server.AddItem(itemId, clientHandle, serverHandle, type);
    }
    HRESULT Read(quint32, quint32 serverHandle, QVariant& value) override {
        return m_server.Read(serverHandle, value);
    }
    HRESULT Write(quint32 serverHandle, const QVariant& value) override {
        return m_server.Write(serverHandle, value);
    }
    void Release() override { m_server.Release(); }

private:
    TFakeWizardServer& m_server;
};

// Decides three things that must agree: the item's initial value, the type reported when it is
// added and the conversion applied on a write.
bool isTextItem(int item) {
    return item == TWizardSession::wiTerminal || item == TWizardSession::wiResultStr;
}

} // namespace

TFakeWizardServer::TFakeWizardServer() {
    // Gives each item a typed value, so a read before any write yields an empty string or 0, not
    // an invalid variant.
    for (int i = 0; i < TWizardSession::wiCount; ++i)
        m_items[i] = isTextItem(i) ? QVariant(QString()) : QVariant(qint32(0));
}

TFakeWizardServer::~TFakeWizardServer() = default;

std::unique_ptr<TOPCServerLink> TFakeWizardServer::Link() { return std::make_unique<TFakeLink>(*this); }

QString TFakeWizardServer::ShortName(int item) {
    QString name = TWizardSession::ItemId(TWizardSession::EItem(item)).mid(20); // after "Sys.WizardInterface."
    if (name == QLatin1String("WizardTerminal"))
        return QStringLiteral("Terminal");
    // The exact name is tested first; here it would be cut to an empty string, since
    // "WizardTerminal" is 14 characters long.
    if (name.startsWith(QLatin1String("WizardTerminal")))
        return name.mid(14);
    return name.mid(6); // "Wizard"
}

qint32 TFakeWizardServer::TagIdOf(const QString& code) const { return m_tagIds.value(code.toLower()); }

// The pointer goes into Params, so it must not be kept across changes to that list. Case is
// ignored and the first match wins.
TFakeWizardServer::TParam* TFakeWizardServer::Param(const QString& code) {
    for (TParam& p : Params)
        if (p.Code.compare(code, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

QStringList TFakeWizardServer::Commands() const {
    QStringList out;
    for (const QString& call : Calls)
        if (call.startsWith(QLatin1String("Terminal:=")) && !call.endsWith(QLatin1String(" failed")))
            out << call.mid(10);
    return out;
}

bool TFakeWizardServer::CreateServer() {
    m_created = !NoServer;
    return m_created;
}

HRESULT TFakeWizardServer::AddGroup(const QString& name, quint32 rate, quint32& serverGroup) {
    if (!m_created || FailGroup)
        return E_FAIL;
    GroupName = name;
    GroupRate = rate;
    serverGroup = 1;
    return S_OK;
}

HRESULT TFakeWizardServer::Advise(TOPCDataCallBack* callback) {
    if (FailAdvise)
        return CONNECT_E_ADVISELIMIT;
    // The callback is not owned and must stay alive for as long as SetExit may be called.
    m_callback = callback;
    return S_OK;
}

HRESULT TFakeWizardServer::AddItem(const QString& itemId, quint32 clientHandle, quint32& serverHandle,
                                   quint16& type) {
    if (RefusedItems.contains(itemId))
        return OPC_E_UNKNOWNITEMID;
    for (int i = 0; i < TWizardSession::wiCount; ++i) {
        if (TWizardSession::ItemId(TWizardSession::EItem(i)).compare(itemId, Qt::CaseInsensitive) != 0)
            continue;
        // The handle follows from the item index, for example 103 for index 3. Adding an item
        // again gives the same handle but replaces its client handle.
        serverHandle = quint32(100 + i);
        m_itemOfHandle.insert(serverHandle, i);
        m_clientHandle[i] = clientHandle;
        type = isTextItem(i) ? VT_BSTR : VT_I4;
        Added << itemId;
        return S_OK;
    }
    return OPC_E_UNKNOWNITEMID;
}

HRESULT TFakeWizardServer::Read(quint32 serverHandle, QVariant& value) {
    // The default is -1 because 0 is a valid item index. Unknown handles are refused without a log
    // entry.
    const int item = m_itemOfHandle.value(serverHandle, -1);
    if (item < 0)
        return OPC_E_INVALIDHANDLE;
    const QString name = ShortName(item);
    if (Released || FailingReads.contains(name)) {
        Calls << name + QStringLiteral("? failed");
        return E_FAIL;
    }
    Calls << name + QLatin1Char('?');
    value = m_items[item];
    return S_OK;
}

HRESULT TFakeWizardServer::Write(quint32 serverHandle, const QVariant& value) {
    const int item = m_itemOfHandle.value(serverHandle, -1);
    if (item < 0)
        return OPC_E_INVALIDHANDLE;
    const QString entry = ShortName(item) + QStringLiteral(":=") + value.toString();
    if (Released || FailingWrites.contains(ShortName(item))) {
        Calls << entry + QStringLiteral(" failed");
        return E_FAIL;
    }
    // Logged and stored before the command runs, because Execute reads its inputs from the items.
    Calls << entry;
    m_items[item] = isTextItem(item) ? QVariant(value.toString()) : QVariant(value.toInt());
    if (item == TWizardSession::wiTerminal)
        Execute(value.toString());
    return S_OK;
}

void TFakeWizardServer::Release() { Released = true; }

void TFakeWizardServer::SetExit(qint32 value) {
    // Stored before the callback is told, so a read made from inside it already sees the new
    // value.
    m_items[TWizardSession::wiExit] = value;
    if (m_callback)
        m_callback->OnDataChange(0, 0, 0xC0, S_OK, {m_clientHandle[TWizardSession::wiExit]}, {QVariant(value)});
}

// Goes from the tag id item back to the code and then to the parameter. Gives nullptr for id 0, an
// id never handed out or a code no longer in Params.
TFakeWizardServer::TParam* TFakeWizardServer::TagParam() {
    const qint32 id = m_items[TWizardSession::wiTagID].toInt();
    if (id == 0)
        return nullptr;
    const QString code = m_tagIds.key(id);
    return code.isEmpty() ? nullptr : Param(code);
}

void TFakeWizardServer::Execute(const QString& text) {
    // As the program does: the results are reset, then the command runs.
    m_items[TWizardSession::wiResultStr] = QString();
    // A command that sets no number leaves 0, 1, 2, 3 here; GetTagMagnifier, for instance,
    // replaces only the first.
    m_items[TWizardSession::wiResultNum0] = 0;
    m_items[TWizardSession::wiResultNum1] = 1;
    m_items[TWizardSession::wiResultNum2] = 2;
    m_items[TWizardSession::wiResultNum3] = 3;
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    // Splits at the first equals sign: "Name=a=b" gives command "name" and argument "a=b". Only
    // the command is lower-cased.
    const QString command = (eq < 0 ? text : text.left(eq)).toLower();
    const QString argument = eq < 0 ? QString() : text.mid(eq + 1);
    auto setNum = [this](int item, qint32 v) { m_items[item] = v; };
    auto setStr = [this](const QString& s) { m_items[TWizardSession::wiResultStr] = s; };
    // Commands act on the tag whose id was last written to the tag id item; AddTag itself does not
    // select the new tag.
    TParam* p = TagParam();
    if (command == QLatin1String("getlanguagefilename")) {
        setStr(LanguageFileName);
    } else if (command == QLatin1String("getactiveinverterbaseclass")) {
        setStr(BaseClass);
    } else if (command == QLatin1String("init")) {
        Initialised = true;
    } else if (command == QLatin1String("name")) {
        ResultName = argument;
    } else if (command == QLatin1String("addtag")) {
        if (!Initialised || !Param(argument))
            return;
        // A new code is inserted with 0 and then numbered from 1; adding it again, in any case,
        // returns the same id.
        qint32& id = m_tagIds[argument.toLower()];
        if (id == 0)
            id = m_nextTagId++;
        setNum(TWizardSession::wiResultNum0, id);
    } else if (command == QLatin1String("gettagmagnifier")) {
        if (p)
            setNum(TWizardSession::wiResultNum0, p->Magnifier);
    } else if (command == QLatin1String("gettagrangeprops")) {
        if (p) {
            setNum(TWizardSession::wiResultNum0, p->Magnifier);
            setNum(TWizardSession::wiResultNum1, p->RangeLow);
            setNum(TWizardSession::wiResultNum2, p->RangeHigh);
            setNum(TWizardSession::wiResultNum3, p->RangeLowWithZero ? 1 : 0);
        }
    } else if (command == QLatin1String("gettagvalue")) {
        if (p)
            setNum(TWizardSession::wiResultNum0, p->Value);
    } else if (command == QLatin1String("settagval")) {
        // The new value must be written to its item before this command; it is taken without a
        // range check.
        if (p)
            p->Value = m_items[TWizardSession::wiTagVal].toInt();
    } else if (command == QLatin1String("getmenutextsinit")) {
        m_menuPosition = 0;
    } else if (command == QLatin1String("getmenutextsnext")) {
        // The end of the menu shows as an empty result string. With two entries, the third call
        // returns nothing and the fourth starts again at the first. The position is shared by all
        // tags, so GetMenuTextsInit is needed when switching tags midway.
        if (!p || m_menuPosition >= p->Menu.size()) {
            m_menuPosition = 0;
            return;
        }
        setStr(p->Menu[m_menuPosition].Text);
        setNum(TWizardSession::wiResultNum0, p->Menu[m_menuPosition].Value);
        ++m_menuPosition;
    } else if (command == QLatin1String("showpreview")) {
        ++Previews;
    }
}

} // namespace qvtest
