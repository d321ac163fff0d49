/*
 * Builds, connects and tears down one inverter and answers questions about its run state, motor
 * set and names. The constructor makes the built-in parameters and the views a definition load
 * fills; setting the class then decides whether the inverter moves to the USB driver, while
 * changes of the serial port arrive in OnBuiltInParamChanged. Both paths release the old driver
 * before they bind a new one and keep DriverKind and DriverPort in step with it. Changes are
 * announced through m_notifier after the new state is stored. The state queries read the
 * parameters in Roles and have a fixed answer for a missing one.
 */
#include "inverter/Inverter.h"

#include "comm/InvCommDriver.h"
#include "common/Common.h"
#include "common/IniLikeFileEngine.h"
#include "common/MLConst.h"
#include "common/TViewNodeHandler.h"
#include "views/ViewContext.h"
#include "drivemodel/InvParam.h"
#include "common/MainServices.h"
#include "views/VisualGroup.h"

#include <QDebug>
#include <array>
#include <QAbstractItemModel>
#include <QFileInfo>

namespace {

// Running numbers of inverters; the first inverter gets FirstInvNo. Forward
// frames of distant control carry this number, so every station counts from
// the same start.
qint32 g_invCounter = TInverter::FirstInvNo - 1;

// Highest serial port number offered in the Com port menu.
constexpr int ComPortMenuHigh = 32;

// Bytes of the sequence-program image per project-file line.
constexpr int VexoChunk = 32;

// Eight upper-case hex digits, padded with zeros on the left: 31 gives 0000001F.
QString hex8(quint32 value) {
    return QString::number(value, 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

bool identIs(const TInvParam* param, const char* ident) {
    return param && param->Desc().Ident.compare(QLatin1String(ident), Qt::CaseInsensitive) == 0;
}

} // namespace

bool TInverter::DeveloperMode() const { return Context().DeveloperMode(); }

TMainServices& TInverter::Services() const {
    return Context().Services();
}

// Switches set for this inverter go before those shared through the context.
const TParamSwitches& TInverter::Switches() const {
    return m_switches ? *m_switches : Context().ParamSwitches();
}

// --- Construction and destruction ------------------------------------------------------

TInverter::TInverter(const QString& name, bool auxiliary, TProductionLine* line, TInverterContext& context,
                     TClock& clock, TInverterHost* host)
    : ProductionLine(line), m_clock(clock), m_context(context), m_host(host),
      m_notifier(std::make_unique<TInverterNotifier>(*this)), m_guardToken(std::make_shared<int>(0)) {
    Auxiliary = auxiliary;
    InvName = name;
    // Identity: the running number also makes the unique name, so two
    // inverters of one name never share it.
    InvNo = ++g_invCounter;
    // With the name "Pump" and the running number 26 this gives Pump_0000001A.
    UniqueName = name + QLatin1Char('_') + hex8(quint32(InvNo));
    Fwd.Buff.reserve(ForwardBuffSize);
    // This one serves nesting level 1; RunScript adds one for each deeper level when it is first
    // reached.
    Interpreters.push_back(std::make_unique<TInterpreter>(this));
    InterpreterLevel = 0;

    CreateBuiltInCommandParams();

    TInverter* self = this;
    // The tree's selection is followed by the windows themselves.
    TViewNodeHandlers* nodes = &Context().Views().NodeHandlers();
    TreeNode = std::make_unique<TTViewNodeHandler>(NodeKindProjectItem, nullptr, this, nodes);
    SubTreeNode = std::make_unique<TTViewNodeHandler>(NodeKindSequenceProgram, nullptr, this, nodes);

    // The property view with the built-in parameters.
    PropertyGroup = std::make_unique<TVisualGroup>(QList<int>{ehiGenProperty, ehiGenValue}, this,
                                                   evgProperties, Context().Views());
    auto onChange = [self](TInvParam* p, TExecFlow* flow) {
        self->OnBuiltInParamChanged(p, flow);
    };
    NameParam =
        PropertyGroup->AddProperty(QStringLiteral("Inverter name"), GetMLText(MLInverterName));
    NameParam->Inverter = this;
    NameParam->Clock = &m_clock;
    NameParam->EditDesc().InverterProperty = true;
    NameParam->SetPrimaryASString(name);
    // Connected after the first text is set, so the constructor's own naming does not come in as a
    // rename.
    NameParam->OnChange = onChange;

    AR_ValStringArray classMenu;
    // The loop includes InvClassCount itself, the same upper bound that SetInvClass accepts.
    for (int c = 0; c <= InvClassCount; ++c)
        ValStringAdd(classMenu, c, InvClassName(c));
    // Class and region get no change handler: SetInvClass and SetRegion do the work that goes with
    // a change and then write the value here.
    ClassParam = MakeBuiltIn(QStringLiteral("Class"), GetMLText(MLInverterType), eatConstant,
                             edkMenuOnly, classMenu);
    PropertyGroup->AddParam(ClassParam);

    AR_ValStringArray regionMenu;
    ValStringAdd(regionMenu, eirUnknown, GetMLText(MLUnknown));
    for (int r = eirEU; r <= eirGlobal; ++r)
        ValStringAdd(regionMenu, r, InvRegionName(r));
    RegionParam = MakeBuiltIn(QStringLiteral("Region"), GetMLText(MLInverterRegion), eatConstant,
                              edkMenuOnly, regionMenu);
    PropertyGroup->AddParam(RegionParam);

    AR_ValStringArray portMenu;
    // Value 0 stands for the program's default port; GetComPortNumber turns it into the real
    // number.
    ValStringAdd(portMenu, 0, GetMLText(mlSTDComPort));
    for (int port = 1; port <= ComPortMenuHigh; ++port)
        ValStringAdd(portMenu, port, QStringLiteral("Com ") + QString::number(port));
    ComPortParam = MakeBuiltIn(QStringLiteral("Com port"), GetMLText(MLInverterComPort),
                               eatReadWrite, edkMenuOnly, portMenu);
    ComPortParam->OnChange = onChange;

    // An auxiliary inverter has neither a control bar name nor a monitor line group, so
    // MonitorLineGroup may be null and has to be checked before use.
    if (!Auxiliary) {
        ControlBarName = QStringLiteral("frInvControlBarPanel") + QString::number(InvNo);
        MonitorLineGroup = std::make_unique<TVisualGroup>(
            QList<int>{ehiIdentifier, ehiRange2, ehiActualValue, ehiDrawHistory}, this,
            evgMonitorLine, Context().Views());
    }

    auto master = std::make_unique<TVisualGroup>(Context().MasterColumns(), this, evgMaster,
                                                 Context().Views());
    master->Name = GetMLText(MLAllParametersName);
    // Groups owns the view and MasterGroup only points to it. The pointer therefore has to be
    // cleared wherever the view is removed from Groups.
    MasterGroup = master.get();
    Groups.push_back(std::move(master));
    // The views a definition load fills.
    MasterView = MasterGroup;
    PropertyView = PropertyGroup.get();
}

TInverter::~TInverter() {
    // What others do when an inverter goes (windows closing, the driver
    // released) must not take the program down with it: a failure there
    // is reported and the freeing goes on.
    auto guarded = [this](auto&& step) {
        try {
            step();
        } catch (const std::exception&) {
            QString name;
            // Even the name may fail at this stage; the placeholder lets the message go out all
            // the same.
            try {
                name = GetDisplayName();
            } catch (...) {
                name = QStringLiteral("?InvNameException?");
            }
            Context().Services().ShowStatusMsg(
                QStringLiteral("Exception while freeing Inverter \"%1\"").arg(name), 1, 5);
        }
    };
    // Sent first, while the inverter is still whole, so receivers can read its name, parameters
    // and driver one last time.
    guarded([this] { emit m_notifier->Destroying(); });
    // Templates are freed by their owner, the project, with their tree nodes.
    Templates.clear();
    if (MonitorLineGroup) {
        // The view is cut loose before it is deleted, so that on its way out it finds no
        // half-freed inverter to turn to. The views in Groups get the same treatment.
        MonitorLineGroup->Inverter = nullptr;
        MonitorLineGroup.reset();
    }
    while (!Groups.empty()) {
        Groups.back()->Inverter = nullptr;
        Groups.pop_back();
    }
    MasterGroup = nullptr;
    PropertyGroup.reset();
    Fwd = TForwardSlot();
    if (DriverKind != DriverKindNone)
        guarded([this] { Context().ReleaseDriver(this); });
    DriverKind = DriverKindNone;
    TreeNode.reset();
    SubTreeNode.reset();
    while (!Interpreters.empty())
        Interpreters.pop_back();
    Recepts.clear();
    // Parameters last: the views and batches above refer to them.
    Params.Clear();
    OwnedParams.clear();
    m_builtIns.clear();
    // Nothing is announced from here on; the receivers are disconnected.
    m_notifier.reset();
}

// Makes a parameter that belongs to the inverter itself and not to its definition. It is kept in
// m_builtIns and not added to Params; the caller puts it into the property view. The returned
// pointer stays valid while m_builtIns grows, since the list holds owning pointers to the
// parameters and not the parameters themselves.
TInvParam* TInverter::MakeBuiltIn(const QString& ident, const QString& caption, quint8 access,
                                  quint8 displayKind, const AR_ValStringArray& menu) {
    RInvParamDescriptor d;
    d.Ident = ident;
    d.Name = caption;
    d.AccessType = access;
    d.DisplayKind = displayKind;
    d.ValueStrings = menu;
    d.InverterProperty = true;
    d.IdfDefault = RInverterValue::Of(0);
    auto param = TInvParam::CreateForDescriptor(d, this);
    param->Clock = &m_clock;
    // Built-in parameters start as a set 0, not as unset. A new inverter thus has Com port 0, the
    // default port, before anybody chooses one.
    param->ActualSetting[0] = RInverterValue::Of(0);
    m_builtIns.push_back(std::move(param));
    return m_builtIns.back().get();
}

// Ownership goes to the inverter through AdoptParam, while Params only lists the plain pointer.
// That is why the destructor empties Params before OwnedParams.
TInvParam* TInverter::AddOwnedParam(std::unique_ptr<TInvParam> param) {
    TInvParam* p = AdoptParam(std::move(param));
    p->Inverter = this;
    p->Clock = &m_clock;
    Params.Add(p);
    return p;
}

// Makes the command keys and helper parameters that every inverter has, whatever its class. The
// constructor runs this once on an empty inverter, so there is no check for parameters that exist
// already, unlike in the two methods for pseudo parameters.
void TInverter::CreateBuiltInCommandParams() {
    auto add = [this](const char* ident, const char* name, auto&& fill) {
        RInvParamDescriptor d;
        d.Ident = QLatin1String(ident);
        d.Name = QLatin1String(name);
        fill(d);
        AddOwnedParam(TInvParam::CreateForDescriptor(d, this));
    };
    add("KEY_STOP", "STOP", [](RInvParamDescriptor& d) { d.CommandKind = CommandKindStop; });
    add("KEY_RUN", "RUN", [](RInvParamDescriptor& d) { d.CommandKind = CommandKindRun1; });
    add("KEY_REV", "REV RUN", [](RInvParamDescriptor& d) { d.CommandKind = CommandKindRun2; });
    add("0F_COMMAND", "STORE", [](RInvParamDescriptor& d) { d.IsStoreCommand = true; });
    add("Dummy", "Dummy", [](RInvParamDescriptor& d) {
        d.InverterProperty = true;
        d.IdfDefault = RInverterValue::Of(0);
    });
    add("ATWIZ_H01", "ATWIZ_H01", [](RInvParamDescriptor& d) {
        d.KpxFunction = QStringLiteral("F05");
        d.KpxDescriptor = QStringLiteral("\"AUX [AUTO]     [$$$]\"0:'NOR',1:'AUT',2:'NRT'");
        d.HasKpx = true;
    });
    add("KPX_DISPLAY_READ", "KPX_DISPLAY_READ",
        [](RInvParamDescriptor& d) { d.ReadViaDisplay = true; });
    // The descriptor gives Dummy only a default; its actual setting has to be set separately once
    // the parameter exists.
    if (TInvParam* dummy = Params.FindByIdentifier(QStringLiteral("Dummy")))
        dummy->ActualSetting[0] = RInverterValue::Of(0);
}

// Adds the parameters that a Modbus USB drive is controlled through but its definition need not
// contain. It runs each time SetInvClass sets such a class, so an identifier that is present
// already, from an earlier run or from the definition, is kept as it is. The class must be stored
// before the call, because it decides which parameters are made and where they lie.
void TInverter::CreateModbusPseudoParams() {
    const bool q9 = InvClass() == eicKT_Q9;
    auto add = [this](const char* ident, auto&& fill) {
        if (Params.FindByIdentifier(QLatin1String(ident)))
            return;
        RInvParamDescriptor d;
        d.Ident = QLatin1String(ident);
        d.Name = d.Ident;
        fill(d);
        AddOwnedParam(TInvParam::CreateForDescriptor(d, this));
    };
    add("MODBUS_RUN_STOP", [](RInvParamDescriptor& d) { d.ModbusCoil = 1; });
    add("MODBUS_DIRECTION", [](RInvParamDescriptor& d) { d.ModbusCoil = 2; });
    // The Q9 class gets neither this parameter nor MODBUS_2ND_MOTOR, and its store register is
    // 9000 where the other classes have 2304.
    if (!q9)
        add("MODBUS_F001_FREQ", [](RInvParamDescriptor& d) {
            d.IdfAddress = 1;
            d.Size = 4;
        });
    add("MODBUS_STORE", [q9](RInvParamDescriptor& d) {
        d.IdfAddress = q9 ? 9000 : 2304;
        d.Size = 2;
        d.IsWriteOnly = true;
        d.StoresOnWrite = true;
    });
    add("MODBUS_STORE_MONITOR", [](RInvParamDescriptor& d) {
        d.ModbusCoil = 73;
        d.Size = 1;
    });
    if (!q9)
        add("MODBUS_2ND_MOTOR", [](RInvParamDescriptor& d) {
            d.ModbusCoil = 86;
            d.Size = 1;
        });
    add("MODBUS_TRIP_RESET", [](RInvParamDescriptor& d) {
        d.ModbusCoil = 4;
        d.Size = 1;
        d.WriteDelayMs = 1000;
    });
    if (Caps().SequenceProgramFlag)
        add("MODBUS_VEXOPROXY", [](RInvParamDescriptor& d) { d.ReadWithoutAddress = true; });
}

namespace {

enum class EAddressKind { Ipv4, Ipv6, Prefix };

// One address of the drive, which lies in consecutive registers named oL-nn from FirstRegister on.
// The kind tells how many there are and how they are shown.
struct RAddressParam {
    const char* Ident;
    const char* Caption;
    int FirstRegister;
    EAddressKind Kind;
};

constexpr char DefaultIpv4[] = "192.168.1.10";
constexpr char DefaultIpv4Mask[] = "255.255.255.0";
constexpr char DefaultIpv4Gateway[] = "192.168.1.1";
constexpr char DefaultIpv6[] = "0000:0000:0000:0000:0000:0000:0000:0000";
constexpr qint32 DefaultIpv6Prefix = 64;

// The ranges must not overlap: in group 1 the IPv4 address takes registers 1 to 4, the mask 5 to 8
// and the gateway 9 to 12; the IPv6 address takes 20 to 27, its prefix 28 and its gateway 29 to
// 36. The endings of the identifiers matter too, as DefaultAddress picks the default text by them.
constexpr std::array<RAddressParam, 12> AddressParams{{
    {"Addr1Ipv4A_Ip", "IPv4 Address (Group1)", 1, EAddressKind::Ipv4},
    {"Addr1Ipv4B_Subnm", "IPv4 Subnet mask (Group1)", 5, EAddressKind::Ipv4},
    {"Addr1Ipv4C_DefGatw", "IPv4 Default Gateway (Group1)", 9, EAddressKind::Ipv4},
    {"Addr2Ipv4A_Ip", "IPv4 Address (Group2)", 40, EAddressKind::Ipv4},
    {"Addr2Ipv4B_Subnm", "IPv4 Subnet mask (Group2)", 44, EAddressKind::Ipv4},
    {"Addr2Ipv4C_DefGatw", "IPv4 Default Gateway (Group2)", 48, EAddressKind::Ipv4},
    {"Addr1Ipv6A_Ip", "IPv6 Address (Group1)", 20, EAddressKind::Ipv6},
    {"Addr1Ipv6B_Subnp", "IPv6 Subnet prefix", 28, EAddressKind::Prefix},
    {"Addr1Ipv6C_DefGatw", "IPv6 Default Gateway (Group1)", 29, EAddressKind::Ipv6},
    {"Addr2Ipv6A_Ip", "IPv6 Address (Group2)", 60, EAddressKind::Ipv6},
    {"Addr2Ipv6B_Subnp", "IPv6 Subnet prefix", 68, EAddressKind::Prefix},
    {"Addr2Ipv6C_DefGatw", "IPv6 Default Gateway (Group2)", 69, EAddressKind::Ipv6},
}};

// One register for each of the four octets of an IPv4 address, one for each of the eight groups of
// an IPv6 address, and a single one for the prefix.
int RegisterCount(EAddressKind kind) {
    return kind == EAddressKind::Ipv4 ? 4 : kind == EAddressKind::Ipv6 ? 8 : 1;
}

// The default address text of an address parameter.
QString DefaultAddress(const RAddressParam& a) {
    // The kind is asked before the endings, because the IPv6 gateways end in _DefGatw as well and
    // would otherwise get the IPv4 gateway's text. Prefix rows do not come here; their default is
    // a number.
    if (a.Kind == EAddressKind::Ipv6)
        return QLatin1String(DefaultIpv6);
    if (QLatin1String(a.Ident).endsWith(QLatin1String("_Subnm")))
        return QLatin1String(DefaultIpv4Mask);
    if (QLatin1String(a.Ident).endsWith(QLatin1String("_DefGatw")))
        return QLatin1String(DefaultIpv4Gateway);
    return QLatin1String(DefaultIpv4);
}

} // namespace

// Joins the single address registers of a definition into one parameter per address, which is read
// and shown as a whole. The registers have to be in Params already, so this belongs after the
// definition load. Rows whose identifier exists are skipped, so a second call adds nothing twice.
void TInverter::CreateIpPseudoParams() {
    for (const RAddressParam& a : AddressParams) {
        if (Params.FindByIdentifier(QLatin1String(a.Ident)))
            continue;
        QStringList registers;
        // The number is padded to two digits: first register 1 and four registers give oL-01,
        // oL-02, oL-03 and oL-04.
        for (int i = 0; i < RegisterCount(a.Kind); ++i)
            registers << QStringLiteral("oL-%1").arg(a.FirstRegister + i, 2, 10, QLatin1Char('0'));
        // A definition without the registers has no place for the address.
        bool complete = true;
        for (const QString& r : registers)
            complete = complete && Params.FindByIdentifier(r);
        if (!complete)
            continue;
        RInvParamDescriptor d;
        d.Ident = QLatin1String(a.Ident);
        d.Name = QLatin1String(a.Caption) + QStringLiteral(" (") + registers.join(QStringLiteral(", ")) +
                 QLatin1Char(')');
        d.PartBase = a.FirstRegister;
        RInverterValue def;
        if (a.Kind == EAddressKind::Prefix) {
            d.DisplayKind = edkSimpleValue;
            // The prefix is a plain number in one register, so it is passed through in both
            // directions. For register 28 the read script is "thisparam.AS:=oL-28.EE;" and the
            // change script "oL-28.US:=thisparam.US;".
            d.ReadAS = QStringLiteral("thisparam.AS:=") + registers.first() + QStringLiteral(".EE;");
            d.ChangeUS = registers.first() + QStringLiteral(".US:=thisparam.US;");
            def = RInverterValue::Of(DefaultIpv6Prefix);
        } else {
            const bool ipv6 = a.Kind == EAddressKind::Ipv6;
            d.DisplayKind = ipv6 ? edkIPv6Address : edkIPv4Address;
            QStringList args{d.Ident};
            for (const QString& r : registers)
                args << r + QStringLiteral(".EE");
            // The first argument is the parameter itself, then come its registers in order. The
            // first table row gives "SetIpv4Addr(Addr1Ipv4A_Ip, oL-01.EE, oL-02.EE, oL-03.EE,
            // oL-04.EE);".
            d.ReadAS = (ipv6 ? QStringLiteral("SetIpv6Addr(") : QStringLiteral("SetIpv4Addr(")) +
                       args.join(QStringLiteral(", ")) + QStringLiteral(");");
            def.Valid = true;
            def.SetText(DefaultAddress(a));
        }
        d.IdfDefault = def;
        TInvParam* p = AddOwnedParam(TInvParam::CreateForDescriptor(d, this));
        // The address the editor starts from until the drive tells its own.
        p->UserSetting = def;
    }
}

// Stores both modes before the signal, so a receiver that asks the inverter sees the new ones. A
// call that changes neither is silent; a change of the requested mode alone is announced too.
void TInverter::SetOnLineMode(quint8 requested, quint8 actual) {
    if (requested == m_reqOnLineMode && actual == m_onLineMode)
        return;
    m_reqOnLineMode = requested;
    m_onLineMode = actual;
    // Reaching a connected mode ends the hold on the tool clients; other modes leave it as it is.
    if (actual == eolmOnLine || actual == eolmDirect)
        m_toolClientsHeld = false;
    // The signal carries the actual mode first, the reverse of this method's parameters.
    emit m_notifier->OnLineModeChanged(actual, requested);
}

// Repeated calls with the same state send no signal, so WorkChanged stands for a real change.
void TInverter::SetBusy(bool busy) {
    if (busy == m_busy)
        return;
    m_busy = busy;
    emit m_notifier->WorkChanged();
}

void TInverter::RequestDirectMode() {
    // Taken before the request, which may already change m_onLineMode.
    m_prevOnLineMode = m_onLineMode;
    RequestOnLineMode(eolmDirect);
}

// --- Class ------------------------------------------------------------------------------

void TInverter::SetInvClass(Enum_InvClass invClass) {
    // A number above InvClassCount is stored as the unknown class. The code below therefore asks
    // InvClass() and not the argument.
    TIdfLoadTarget::SetInvClass(int(invClass) <= InvClassCount ? invClass : eicUnknown);
    // Only a Modbus USB class touches the driver here. For other classes the present driver stays,
    // and the port parameter decides about it in OnBuiltInParamChanged.
    if (InvClassRowOf(InvClass()).ModbusUsb) {
        CreateModbusPseudoParams();
        TInverterContext& context = Context();
        if (DriverKind != DriverKindNone)
            context.ReleaseDriver(this);
        // Reset before the binding, so when BindDriver refuses, the inverter is on record as
        // having no driver instead of the one just released.
        DriverKind = DriverKindNone;
        DriverPort = 0;
        QString simFile;
        if (context.BindDriver(this, DriverKindUsb, 0, simFile)) {
            DriverKind = DriverKindUsb;
            DriverSimulationFile = simFile;
        }
    }
    ClassParam->SetAS(InvClass(), true, NewFlow(eecInvStuff));
}

void TInverter::SetRegion(Enum_InvRegion region, TExecFlow* flow) {
    TIdfLoadTarget::SetRegion(region, flow);
    // RegionParam mirrors the stored region. GetDescriptiveName and the identity snapshots read
    // the region from this parameter, so the two must be set together.
    RegionParam->SetAS(region, true, flow);
}

void TInverter::SetInvClassByName(const QString& name) {
    SetInvClass(InvClassFromName(name));
}

// --- Change handlers -------------------------------------------------------------------

void TInverter::OnBuiltInParamChanged(TInvParam* param, TExecFlow*) {
    TInverterContext& context = Context();
    if (param == NameParam) {
        // Without a node in the tree there is no caption to change, and the new name is not
        // announced.
        if (TreeNode && TreeNode->Node.isValid()) {
            // Outside an open project RenamedByUser keeps its value, whatever the name becomes.
            if (context.ProjectOpen())
                UpdateRenamedFlag();
            UpdateTreeCaption();
            emit m_notifier->Renamed();
        }
        return;
    }
    if (param == ModbusAdrParam) {
        // The address tells a USB drive from another on the same bus.
        emit m_notifier->ConnectionChanged();
        return;
    }
    // A Modbus USB class ignores the port parameter; its driver was bound in SetInvClass.
    if (param == ComPortParam && !InvClassRowOf(InvClass()).ModbusUsb) {
        // The simulated drive of the driver the inverter leaves (or the
        // -PRIVMODE one) goes with it; a port is never left without the
        // simulation another inverter on it uses (an empty name would make
        // its shared driver open the real port).
        QString simFile = BoundCommDriver ? BoundCommDriver->SimulationFile : QString();
        if (simFile.isEmpty())
            simFile = context.PrivModeDump();
        // The old driver may go only now, after its simulation file was read above.
        if (DriverKind != DriverKindNone)
            context.ReleaseDriver(this);
        DriverKind = DriverKindNone;
        DriverPort = 0;
        const int port = GetComPortNumber();
        // A negative number means there is no port to bind. The inverter then stays without a
        // driver, and the change is still announced below, as it is after a failed binding.
        if (port >= 0) {
            const QString name = Name();
            // A number outside 1 to 32, such as 40, is reported but still bound.
            if (port < 1 || port > ComPortMenuHigh)
                Context().Services().ShowStatusMsg(QStringLiteral("Using unusual Com port ") +
                                                       QString::number(port) +
                                                       QStringLiteral(" on Inverter ") + name,
                                                   1);
            QString driverSim;
            if (context.BindDriver(this, DriverKindSerial, port, driverSim)) {
                DriverKind = DriverKindSerial;
                DriverPort = port;
                // The third choice: the file of the driver just left comes first, then the
                // context's dump, and last what BindDriver reported for the new port.
                if (simFile.isEmpty())
                    simFile = driverSim;
                DriverSimulationFile = simFile;
                if (!simFile.isEmpty())
                    context.SetDriverSimulationFile(this, simFile);
            } else {
                Context().Services().ShowStatusMsg(
                    QStringLiteral("Warning: Com port nil on Inverter ") + name, 1);
            }
        }
        emit m_notifier->ConnectionChanged();
    }
}

// Works out the flag from all three terminals whenever one of them is read, so it also falls back
// to false when the function is taken off a terminal. Each terminal has its own number for it, 77,
// 78 and 62 in this order, and one match is enough. A terminal without a value counts as -1 and
// matches none.
void TInverter::OnTerminalFunctionRead(TInvParam* param, TExecFlow*) {
    const auto& t = Roles.TerminalFunctions;
    if (!t[0] || !t[1] || !t[2])
        return;
    if (param != t[0] && param != t[1] && param != t[2])
        return;
    StoFunctionAssigned = ParamASIntDef(t[0], -1) == 77 || ParamASIntDef(t[1], -1) == 78 ||
                          ParamASIntDef(t[2], -1) == 62;
}

// --- Freshness and run state -----------------------------------------------------------

bool TInverter::IsParamFresh(TInvParam* param, bool defaultValue) const {
    // The default answers only for a missing parameter. One that exists but has not been read yet
    // is not fresh, whatever the default says.
    if (!param)
        return defaultValue;
    if (!param->ReadTime.isValid())
        return false;
    const TClock* clock = param->Clock ? param->Clock : &m_clock;
    // The age is measured on the parameter's own clock when it has one, since that has to be the
    // clock ReadMs was taken from. It stays in FreshnessMs, where the trip trace picks it up. An
    // age of exactly ParamFreshnessMs is already too old.
    param->FreshnessMs = clock->MonotonicMs() - param->ReadMs;
    return param->FreshnessMs < ParamFreshnessMs;
}

// An inverter without an input terminal parameter has nothing that could be stale, so the answer
// is then true.
bool TInverter::IsInputStatusFresh() const {
    return IsParamFresh(Roles.InputTerminals, true);
}

// The return value says whether the trip state is known, and `trip` carries the state itself. On
// false `trip` is left untouched, so the caller must not use it. The numbers in the trace mark the
// way out: 98 for no status parameter, 97 for a stale one, 99 for an answer.
bool TInverter::IsParamToEvalInvTripFresh(bool& trip, bool trace) const {
    TMainServices& main = Context().Services();
    if (trace)
        main.DebugTrace(QStringLiteral("isParamToEvalInvTripFresh 0"));
    TInvParam* status = Roles.InvStatus1;
    if (!status) {
        if (trace)
            main.DebugTrace(QStringLiteral("isParamToEvalInvTripFresh 98"));
        return false;
    }
    if (trace)
        main.DebugTrace(QStringLiteral("isParamToEvalInvTripFresh 1"));
    if (!IsParamFresh(status, false)) {
        if (trace)
            main.DebugTrace(QStringLiteral("isParamToEvalInvTripFresh 97"));
        return false;
    }
    const qint32 value = ParamASInt(status);
    trip = value == 10;
    if (trace)
        main.DebugTrace(QStringLiteral("isParamToEvalInvTripFresh 99; iVal: ") +
                        QString::number(value) + QStringLiteral("; bRes:") +
                        (trip ? QStringLiteral("True") : QStringLiteral("False")) +
                        QStringLiteral("; fFreshnessMs: ") + QString::number(status->FreshnessMs));
    return true;
}

// Takes the run state from one of two sources: the status parameter when StatusShowsStop is set,
// otherwise the run direction, where any value but 0 means running. A stale source gives Unknown.
// Without a direction parameter the answer is Running in either case, which is the strict one,
// because RunWriteClass blocks writes only for that state.
TRunState TInverter::GetRunState() const {
    if (!Roles.RunDirection)
        return TRunState::Running;
    if (!StatusShowsStop) {
        if (!IsParamFresh(Roles.RunDirection, false))
            return TRunState::Unknown;
        return ParamASInt(Roles.RunDirection) != 0 ? TRunState::Running : TRunState::Stopped;
    }
    if (!IsParamFresh(Roles.InvStatus1, false))
        return TRunState::Unknown;
    // Only the listed status values count as stopped, among them 10, the value
    // IsParamToEvalInvTripFresh takes as a trip. Any other, such as 3, counts as running.
    switch (ParamASInt(Roles.InvStatus1)) {
    case 0:
    case 1:
    case 2:
    case 4:
    case 9:
    case 10:
        return TRunState::Stopped;
    default:
        return TRunState::Running;
    }
}

// Bridges the times when the source is stale. Unknown is never stored, so LastRunState keeps the
// last state that was really read.
TRunState TInverter::GetRunStateOrLast() {
    const TRunState state = GetRunState();
    if (state == TRunState::Unknown)
        return LastRunState;
    LastRunState = state;
    return state;
}

// Sorts a parameter by whether it can be written now, leaves the class in RunWriteability and
// returns true when writing is blocked. Class 1 is writable, 2 is blocked because the drive has no
// run table, 3 is blocked whatever b031 is, and 4 is blocked only by the present b031. With only
// RunWriteB031Is10 set, b031 = 1 gives class 4 and true, b031 = 10 gives class 1 and false.
// Stopped and Unknown both give class 1.
bool TInverter::RunWriteClass(TInvParam* param, TRunState runState, qint32 b031) const {
    quint8 cls = 1;
    bool blocked = false;
    if (runState != TRunState::Running) {
        cls = 1;
    } else if (Caps().RunTableFlag) {
        if (param->RunWriteB031Is1 || param->RunWriteB031Is10) {
            if ((b031 == 1 && param->RunWriteB031Is1) || (b031 == 10 && param->RunWriteB031Is10)) {
                cls = 1;
            } else {
                cls = 4;
                blocked = true;
            }
        } else {
            cls = 3;
            blocked = true;
        }
    } else {
        cls = 2;
        blocked = true;
    }
    param->RunWriteability = cls;
    return blocked;
}

// --- Connection ------------------------------------------------------------------------

int TInverter::CommPortValue() const {
    // The setting as it stands: 0 is returned as 0 here, while GetComPortNumber replaces it with
    // the default port and returns -1 when there is no port parameter.
    return ComPortParam ? ParamASInt(ComPortParam) : 0;
}

int TInverter::GetComPortNumber() const {
    if (!ComPortParam)
        return -1;
    const qint32 port = ParamASInt(ComPortParam);
    if (port != 0)
        return port;
    return Context().DefaultComPort();
}

bool TInverter::IsOnRemoteNode() const {
    const QString station = Context().StationName();
    // An empty node name and the station's own name, in any letter case, both mean the inverter is
    // local.
    return !RemoteNodeName.isEmpty() && RemoteNodeName.compare(station, Qt::CaseInsensitive) != 0;
}

QString TInverter::DistantStationName() const {
    return IsOnRemoteNode() ? RemoteNodeName : QString();
}

bool TInverter::UsesDistantControl() const {
    // A forwarder answers false even when its node name is that of another station.
    return !IsForwarder && IsOnRemoteNode();
}

bool TInverter::HasReceptOfKinds(const QList<Enum_ReceptKind>& kinds) const {
    for (auto it = Recepts.rbegin(); it != Recepts.rend(); ++it)
        if (kinds.contains(ReceptKindOf(it->get())))
            return true;
    return false;
}

bool TInverter::IsVersionDisplayParam(const TInvParam* param) const {
    return InvClass() == eicKT_Q9 && param &&
           (param == Roles.DefVersion || param == Roles.DC50 || identIs(param, "def_version") ||
            identIs(param, "dC-50"));
}

bool TInverter::IsConnectionParam(const TInvParam* param) const {
    return param && (param == ComPortParam || param == ModbusAdrParam);
}

bool TInverter::IsPIDEnabled() const {
    const TInvParam* pid = Roles.PidEnable;
    // Without the role the parameter is looked up by its code, in the three-digit and then the
    // two-digit form. Only a set value of exactly 1 counts as enabled.
    if (!pid)
        pid = Params.FindByIdentifier(QStringLiteral("A071"));
    if (!pid)
        pid = Params.FindByIdentifier(QStringLiteral("A71"));
    return pid && pid->GetAS().Valid && pid->GetAS().Value == 1;
}

// Gives three answers. `set` is the active motor set and stays 1 unless another one is found;
// `known` says whether the inverter has the parameters to tell; the return value says whether the
// set selection is in use. For the families listed the set hangs on an input terminal, for the
// others on the MotorSet parameter.
bool TInverter::GetActiveMotorSet(int& set, bool& known) const {
    set = 1;
    known = false;
    const int family = Family();
    if (family == 2 || family == 3 || family == 4 || family == 7 || family == 24) {
        bool result = false;
        const TInvParam* inputs = Roles.InputTerminals;
        for (int n = 1; n <= 6; ++n) {
            const TInvParam* fn =
                Params.FindByIdentifier(QStringLiteral("c00") + QString::number(n));
            // The terminal functions are named c001 to c006 in some definitions and c01 to c06 in
            // others.
            if (!fn)
                fn = Params.FindByIdentifier(QStringLiteral("c0") + QString::number(n));
            if (!fn || !inputs)
                continue;
            known = true;
            const RInverterValue v = fn->GetAS();
            if (v.Valid && v.Value == 8) { // the SET function
                result = true;
                const RInverterValue in = inputs->GetAS();
                // Terminal n is bit n - 1 of the input status. With the function on terminal 3 the
                // mask is 4; an input status of 5 has that bit, so set 2 is active, while a status
                // of 3 leaves set 1.
                if (in.Valid && (in.Value & (1 << (n - 1))))
                    set = 2;
            }
        }
        return result;
    }
    const TInvParam* motorSet = Roles.MotorSet;
    if (!motorSet)
        return false;
    known = true;
    const RInverterValue v = motorSet->GetAS();
    // Values 1 to 4 select the sets 2 to 5. An unset value or one outside this range returns false
    // with set 1, but `known` stays true.
    if (!v.Valid || v.Value < 1 || v.Value > 4)
        return false;
    set = v.Value + 1;
    return true;
}

// --- Names -----------------------------------------------------------------------------

QString TInverter::Name() const {
    return NameParam ? NameParam->GetASString() : QString();
}

void TInverter::UpdateRenamedFlag() {
    // A name that begins with the definition's base name, in any letter case, does not count as
    // chosen by the user. For the base "abc" the name "ABC_2" leaves the flag false and "Pump"
    // sets it.
    const QString base = ExtractFileBaseName(IdfFileName).toLower();
    RenamedByUser = !Name().toLower().startsWith(base);
}

QString TInverter::GetDisplayName() const {
    // A name the user chose goes before the label.
    if (!Roles.Label || RenamedByUser)
        return Name();
    // A label not read or chosen yet (a newly added inverter) has no text:
    // the inverter goes by its own name, the definition's, made unique.
    const QString label = Roles.Label->GetValueText();
    return label.isEmpty() ? Name() : label;
}

QString TInverter::GetLabelWithName(bool parentheses) const {
    if (!Roles.Label)
        return QStringLiteral("Inv?");
    const QString name = parentheses ? QLatin1Char('(') + Name() + QLatin1Char(')') : Name();
    return Roles.Label->GetValueText() + QLatin1Char(' ') + name;
}

QString TInverter::GetConnectionText() const {
    if (InvClassRowOf(InvClass()).ModbusUsb && ModbusAdrParam)
        return QStringLiteral("USB adr ") + ModbusAdrParam->GetValueText();
    return QStringLiteral("Serial ") + (ComPortParam ? ComPortParam->GetValueText() : QString());
}

QString TInverter::GetCaption() const {
    return GetDisplayName() + QLatin1Char(' ') + GetConnectionText();
}

void TInverter::RefreshTreeCaption() {
    if (!TreeNode || !TreeNode->Node.isValid())
        return;
    // A model index hands out its model as const only, while setData needs it writable.
    auto* model = const_cast<QAbstractItemModel*>(TreeNode->Node.model());
    model->setData(TreeNode->Node, GetDisplayName(), Qt::DisplayRole);
    TreeTextSet = true;
    // The next tree synchronisation puts back the room for the node's button.
    NodeRelabel = true;
}

QString TInverter::GetDescriptiveName() const {
    if (!Roles.Label)
        return Name();
    return Name() + QStringLiteral(" (") + InvRegionName(ParamASInt(RegionParam)) +
           QStringLiteral(", ") + Roles.Label->GetValueText() + QLatin1Char(')');
}

// --- Scripts ---------------------------------------------------------------------------

bool TInverter::RunScript(const QString& script, TExecFlow* flow, TInvParam* param, int event) {
    // A script can set off another one before it ends, and that one comes through here again. The
    // level gives each nested run an interpreter of its own, so the inner run does not disturb the
    // state of the outer one.
    ++InterpreterLevel;
    // One interpreter per nesting level; they stay for the next runs.
    while (int(Interpreters.size()) < InterpreterLevel)
        Interpreters.push_back(std::make_unique<TInterpreter>(this));
    int result = 1;
    try {
        result = Interpreters[size_t(InterpreterLevel - 1)]->Execute(
            AddToFlow(flow, eecInverterCallsInterpreter), script, param, event);
    } catch (...) {
        // The level must fall on an exception too; otherwise each failed script would leave all
        // later ones a level higher, with one more interpreter made for it.
        --InterpreterLevel;
        throw;
    }
    --InterpreterLevel;
    // Execute reports success as 0.
    return result == 0;
}

// --- Windows ---------------------------------------------------------------------------

void TInverter::RefreshTreeNodes() {
    // The host is optional; without one there are no windows to refresh.
    if (m_host)
        m_host->RefreshTreeNodes(this);
}

void TInverter::OpenAutotuningAssistant() {
    // Only the classes with the auto-tuning assistant open it.
    if (m_host && (InvClass() == eicMV52 || InvClass() == eicKT85D))
        m_host->OpenAutotuningAssistant(this);
}

void TInverter::RemoveVisualGroup(TVisualGroup* view) {
    if (view == MasterGroup)
        MasterGroup = nullptr;
    // Groups owns its views, so this deletes the view and the caller's pointer is dead afterwards.
    // A view that is not in Groups is left alone.
    std::erase_if(Groups, [view](const auto& g) { return g.get() == view; });
}

// Writes the inverter's part of the project file: the definition's name, the properties, the
// station names, the sequence program, the views and last the templates. Optional parts are left
// out when there is nothing to write.
void TInverter::WriteProjectSection(TIniLikeFileEngine& engine, TTemplateSectionWriter writeTemplate) {
    // Only the file name is stored, without its folder, so the project does not depend on where
    // the definitions lie.
    engine.WriteValue(QStringLiteral("IDF"), QFileInfo(IdfFileName).fileName());
    PropertyGroup->WritePropertyValues(engine);
    engine.WriteLine(QString());
    engine.WriteLine(QStringLiteral("<InvSettings>"));
    engine.WriteLine(QStringLiteral("  <RemoteNodeName>") + RemoteNodeName +
                     QStringLiteral("</RemoteNodeName>"));
    engine.WriteLine(QStringLiteral("  <RemoteNodeName_Old00>") + RemoteNodeNameOld +
                     QStringLiteral("</RemoteNodeName_Old00>"));
    engine.WriteLine(QStringLiteral("</InvSettings>"));
    engine.WriteLine(QString());
    if (!ProgramImage.isEmpty()) {
        engine.WriteLine(QStringLiteral("<Vexo>"));
        // Each line holds up to 32 bytes as 64 hex digits, and mid() shortens the last one: an
        // image of 70 bytes gives lines of 32, 32 and 6 bytes.
        for (qsizetype at = 0; at < ProgramImage.size(); at += VexoChunk)
            engine.WriteLine(QStringLiteral("  <VexoRaw>") +
                             QString::fromLatin1(ProgramImage.mid(at, VexoChunk).toHex().toUpper()) +
                             QStringLiteral("</VexoRaw>"));
        engine.WriteLine(QStringLiteral("</Vexo>"));
    }
    bool filterWritten = false;
    for (const auto& view : Groups) {
        if (view->Kind == evgMonitorLine)
            continue;
        engine.WriteLine(QString());
        if (view.get() == MasterGroup) {
            engine.WriteLine(QStringLiteral("[Allparameters]"));
            view->WriteCustomizeSections(engine);
            // These rows are written back as they were kept, so that saving does not lose them.
            for (const QString& line : UnboundProjectRows)
                engine.WriteLine(line);
        } else if (!filterWritten) {
            // The filter belongs to the inverter and not to a view, so its section is written
            // once, at the first view that is not the master view. With the master view alone it
            // is not written.
            filterWritten = true;
            engine.WriteLine(QStringLiteral("[ParamFilterInfo]"));
            engine.WriteValue(QStringLiteral("ParamFilerOrgFile"), ParamFilter.OrgFile);
            engine.WriteLine(QString());
        }
    }
    // The caller passes in how a template is written, as the templates are not owned by the
    // inverter.
    for (TTemplate* templ : Templates) {
        engine.WriteLine(QString());
        writeTemplate(templ, engine);
    }
}
