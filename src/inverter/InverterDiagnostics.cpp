// The developer diagnostics of an inverter: the script dependency lists in
// the session log, and one test run of every script with the critical check.

#include "drivemodel/InvParam.h"
#include "drivemodel/ScriptMonitor.h"
#include "inverter/Inverter.h"
#include "common/MainServices.h"
#include "views/VisualGroup.h"

#include <QHash>

#include <array>

namespace {

// The lists the dependency log writes, in its order, with their headings.
struct RDependencyList {
    const char* Heading;
    QList<TInvParam*> TParamLinks::*List;
};
constexpr std::array<RDependencyList, 7> LoggedLists{{
    {"[MySelfIncludedInToScripts]: ", &TParamLinks::MySelfIncludedInToScripts},
    {"[MySelfIncludedInToChangeUSScripts]: ", &TParamLinks::MySelfIncludedInToChangeUSScripts},
    {"[MyScriptIncludesFollowingParameters]: ", &TParamLinks::MyScriptIncludesFollowingParameters},
    {"[MyScriptChangesFollowingParameters]: ", &TParamLinks::MyScriptChangesFollowingParameters},
    {"[MyScriptAssignmentsDependOfFollowingParameters]: ",
     &TParamLinks::MyScriptAssignmentsDependOfFollowingParameters},
    {"[MyScriptReadASAssignmentsDependOfFollowingParameters]: ",
     &TParamLinks::MyScriptReadASAssignmentsDependOfFollowingParameters},
    {"[MyRangeAssignedWithFollowingParams]: ", &TParamLinks::MyRangeAssignedWithFollowingParams},
}};

bool HasDependencies(const TInvParam& p) {
    for (const RDependencyList& list : LoggedLists)
        if (!(p.Links().*list.List).isEmpty())
            return true;
    return !p.Links().MyUSAssignedWithFollowingParams.isEmpty();
}

// The five scripts in the order the critical test runs them.
struct RScriptOfEvent {
    QString RInvParamDescriptor::*Script;
    Enum_ScriptEvent Event;
};
constexpr std::array<RScriptOfEvent, 5> TestedScripts{{
    {&RInvParamDescriptor::ReadAS, eseReadAS},
    {&RInvParamDescriptor::WriteAS, eseWriteAS},
    {&RInvParamDescriptor::WriteUS, eseWriteUS},
    {&RInvParamDescriptor::ChangeAS, eseChangeAS},
    {&RInvParamDescriptor::ChangeUS, eseChangeUS},
}};

// Keeps the critical check on for one test run, also when a script throws.
class TCriticalCheckScope {
public:
    explicit TCriticalCheckScope(TScriptRunMode& mode) : m_mode(mode), m_previous(mode.CriticalCheck) {
        m_mode.CriticalCheck = true;
    }
    ~TCriticalCheckScope() { m_mode.CriticalCheck = m_previous; }
    TCriticalCheckScope(const TCriticalCheckScope&) = delete;
    TCriticalCheckScope& operator=(const TCriticalCheckScope&) = delete;

private:
    TScriptRunMode& m_mode;
    bool m_previous;
};

} // namespace

void TInverter::LogScriptDependencies() {
    // Rows of the master view in grid order: a parameter that a script
    // changes should come after the parameter whose script it is.
    QHash<const TInvParam*, qsizetype> row;
    if (MasterGroup) {
        const QList<TInvParam*> visible = MasterGroup->VisibleParams();
        row.reserve(visible.size());
        for (qsizetype i = 0; i < visible.size(); ++i)
            row.insert(visible[i], i);
    }
    TMainServices& main = Context().Services();
    for (TInvParam* p : Params.Params) {
        if (!HasDependencies(*p))
            continue;
        main.LogLine(QString());
        main.LogLine(p->Desc().Ident + QLatin1Char(':'));
        const qsizetype ownRow = row.value(p, -1);
        for (const RDependencyList& list : LoggedLists) {
            QString line = QLatin1String(list.Heading);
            const bool checkOrder = list.List == &TParamLinks::MyScriptChangesFollowingParameters;
            for (const TInvParam* other : p->Links().*list.List) {
                line += other->Desc().Ident + QStringLiteral(", ");
                if (!checkOrder || ownRow < 0)
                    continue;
                const qsizetype otherRow = row.value(other, -1);
                if (otherRow >= 0 && otherRow < ownRow)
                    main.LogLine(QStringLiteral("Order Missmatch: ") + p->Desc().Ident +
                                 QStringLiteral(", ") + other->Desc().Ident);
            }
            main.LogLine(line);
        }
    }
}

void TInverter::TestCriticalExpressions() {
    // The caller shows the expression monitor first: the findings are traced
    // only into a visible monitor.
    TScriptMonitor* monitor = m_scriptMonitor;
    auto addLine = [monitor](const QString& text) {
        if (monitor)
            monitor->AddLine(text);
    };
    addLine(QStringLiteral("Critical expressions begin ") + IdfFileName + QStringLiteral("---"));
    {
        TCriticalCheckScope check(ScriptRunMode);
        const QList<TInvParam*> params = Params.Params;
        for (TInvParam* p : params) {
            for (const RScriptOfEvent& script : TestedScripts)
                RunScript(p->Desc().*script.Script, NewFlow(eecCheckingCriticalExpressions), p,
                          script.Event);
        }
    }
    addLine(QStringLiteral(
        "This inverter is now in undefined state, reload it first before you continue your work"));
    addLine(QStringLiteral("Critical expressions end---"));
    addLine(QString());
}
