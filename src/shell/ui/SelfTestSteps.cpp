#include "shell/ui/SelfTestSteps.h"

#include "common/MainServices.h"
#include "drivemodel/HeaderID.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "operation/ui/frmSelectInverter.h"
#include "project/QVProject.h"
#include "project/UndoEngine.h"
#include "shell/QvSession.h"
#include "shell/TestFn.h"
#include "shell/TestFnPrompt.h"
#include "shell/ui/MainHost.h"
#include "shell/ui/ViewCommands.h"
#include "views/ViewContext.h"
#include "views/VisualGroup.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QMainWindow>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QThread>
#include <QTreeWidget>

#include <array>

namespace {

QString Quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

// The ratings of the first family (its model label) and what its scripts
// derive for each: the base frequency edited, and the low limit of the
// maximum frequency that follows it; the current limit keeps its default
// and range in every rating.
struct RRatingCase {
    qint32 Label;
    const char* LabelText;
    qint32 BaseFrequency;
    const char* MaxFrequencyLow;
};
constexpr std::array<RRatingCase, 3> kRatings{{
    {1, "KT52-004", 40, "40"},
    {2, "KT52-007", 55, "55"},
    {3, "KT52-015", 60, "60"},
}};

// A user setting, the value for writing the write script gives for it, and a
// raw value read back with the actual setting the read script makes of it.
struct RWriteCase {
    const char* Ident;
    qint32 User;
    qint32 ForWriting;
    qint32 Raw;
    const char* Actual;
};
constexpr std::array<RWriteCase, 2> kWriteCases{{
    {"b012", 350, 350, 420, "4.20"},
    {"A061", 125, 125, 300, "30.0"},
}};

// The single-phase and three-phase models of the phase family (its model
// label), the mains voltage's default and limits each gets, the motor
// voltage set and what the drive is sent for it (per cent of the mains),
// and a raw value read back with the motor voltage shown for it.
struct RPhaseCase {
    const char* Title;
    qint32 Label;
    const char* LabelText;
    const char* MainsDefault;
    const char* MainsLow;
    const char* MainsHigh;
    qint32 Motor;
    qint32 MotorForWriting;
    qint32 Raw;
    const char* MotorActual;
};
constexpr std::array<RPhaseCase, 2> kPhaseCases{{
    {"BEX9 Single phase write test...", 1, "BEX9-S2-004", "230", "200", "240", 220, 96, 50, "115"},
    {"BEX9 Three phase write test...", 3, "BEX9-T4-007", "400", "380", "480", 360, 90, 50, "200"},
}};

// Raw values of read-only parameters and what their read scripts show.
struct RReadCase {
    const char* Ident;
    qint32 Raw;
    const char* Actual;
};
constexpr std::array<RReadCase, 3> kReadCases{{
    {"D001", 0x10270000, "100.00"}, // sent most significant byte first
    {"INV_STATUS1", 1, "3-Run"},
    {"INV_STATUS1", 10, "10-Trip"},
}};

// The values copied from one project and pasted into another.
struct RPasteCase {
    const char* Ident;
    qint32 Value;
    const char* Text;
};
constexpr std::array<RPasteCase, 3> kPasteCases{{
    {"A001", 3, "3-Serial link"},
    {"A003", 45, "45"},
    {"b012", 250, "2.50"},
}};

// Default texts of menu parameters.
struct RMenuCase {
    bool SecondFamily;
    const char* Ident;
    const char* Text;
};
constexpr std::array<RMenuCase, 4> kMenuCases{{
    {false, "b031", "2-No lock"},
    {false, "A002", "2-Keypad"},
    {true, "b031", "1-Lock all but F001"},
    {true, "A001", "2-Keypad"},
}};

} // namespace

TSelfTestSteps::TSelfTestSteps(TQvSession& session, TMainHost& host)
    : m_session(session), m_host(host), m_test(session.TestFn()) {}

void TSelfTestSteps::Run() {
    // The program's own dialogs are answered from the presets while the
    // steps run; the main window's runner and prompt come back afterwards.
    TMainServices& services = m_session.Services();
    TUserPrompt* const previousPrompt = services.Prompt();
    TTestFnPrompt prompt(m_test, previousPrompt);
    services.SetPrompt(&prompt);
    const TMainHost::TModalRunner previousRunner = m_host.DialogRunner();
    m_host.DialogRunner() = [this, previousRunner](QDialog* dialog) {
        if (auto* select = qobject_cast<TfrmSelectInverter*>(dialog); select && !m_test.DefinitionFileName.isEmpty())
            return AnswerAddInverter(select);
        return previousRunner ? previousRunner(dialog) : dialog->exec();
    };
    const auto restore = qScopeGuard([&] {
        m_host.DialogRunner() = previousRunner;
        if (services.Prompt() == &prompt)
            services.SetPrompt(previousPrompt);
        m_test.DefinitionFileName.clear();
        m_test.MessageWindowChoice = 0;
        m_test.ClassConversionAnswer = 0;
    });

    if (!ScriptTest())
        return;
    SecondBlock();
}

int TSelfTestSteps::UserInverterCount() const {
    const TInverterCollection* inverters = m_session.Inverters();
    return inverters ? int(inverters->UserInverters().size()) : 0;
}

TInvParam* TSelfTestSteps::Param(TInverter* inv, const char* ident) {
    TInvParam* p = inv ? inv->Params.FindByIdentifier(QLatin1String(ident)) : nullptr;
    if (!p)
        m_test.LogError(QStringLiteral("Param ") + Quoted(QLatin1String(ident)) + QStringLiteral(" not found"));
    return p;
}

void TSelfTestSteps::NewProject() {
    m_host.acNewProjectExecute();
    // The new project is made once every inverter is off-line; none is
    // on-line here, but the answer may come through the event loop.
    const QDeadlineTimer deadline(ListWaitMs);
    while (
        (UserInverterCount() > 0 || !m_session.Project() || m_session.Project()->Lines.isEmpty()) &&
        !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (UserInverterCount() > 0)
        m_test.LogError(QStringLiteral("New project not made"));
}

int TSelfTestSteps::AnswerAddInverter(TfrmSelectInverter* dialog) {
    const QString name = m_test.DefinitionFileName;
    m_test.DefinitionFileName.clear();
    m_test.LogLine((dialog->ConversionRequest ? QStringLiteral("---->Direct conversion to ")
                                              : QStringLiteral("----------Adding Inverter ")) +
                   Quoted(name) + QStringLiteral("----------"));
    dialog->show();
    // The window lists the definition files once it is shown (the rows of
    // an earlier showing stay until then).
    auto* tree = dialog->findChild<QTreeWidget*>(QStringLiteral("DrawTree"));
    const auto listed = [&] { return tree && tree->topLevelItemCount() > 0 ? dialog->RowOfFile(name) : -1; };
    const QDeadlineTimer deadline(ListWaitMs);
    int row = -1;
    bool widened = false;
    while ((row = listed()) < 0 && !deadline.hasExpired() && dialog->isVisible()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        TInverterDetection& detection = dialog->Detection();
        if (detection.Entries().empty() || dialog->RowOfFile(name) >= 0) {
            QThread::msleep(5);
            continue;
        }
        if (widened)
            break; // listed with every model, and not there
        // The models of older classes are listed too, for this showing only
        // (the window takes the user's choice again when shown).
        detection.ShowAll = true;
        detection.ResetList();
        widened = true;
    }
    if (row < 0) {
        m_test.LogError(QStringLiteral("Definition file not listed: ") + Quoted(name));
        dialog->reject();
        return dialog->result();
    }
    dialog->FocusRow(row);
    // The third model of the label list (the list's first entry asks for
    // one), or its last when it has fewer.
    auto* labels = dialog->findChild<QComboBox*>(QStringLiteral("cbIdentLabels"));
    if (labels && labels->count() > 1)
        labels->setCurrentIndex(qMin(3, labels->count() - 1));
    if (auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("btOK")))
        ok->click();
    if (dialog->isVisible()) {
        m_test.LogError(QStringLiteral("Add-inverter window did not take ") + Quoted(name));
        dialog->reject();
    }
    return dialog->result();
}

TInverter* TSelfTestSteps::AddInverter(const char* definition) {
    const int before = UserInverterCount();
    m_test.DefinitionFileName = QLatin1String(definition);
    m_host.acAddInverterExecute();
    m_test.DefinitionFileName.clear();
    if (UserInverterCount() != before + 1) {
        m_test.LogError(QStringLiteral("Inverter not added: ") + Quoted(QLatin1String(definition)));
        return nullptr;
    }
    TInverter* inv = TTestFn_Singleton::NthUserInverter(m_session.Inverters(), before + 1);
    if (!inv) {
        m_test.LogError(QStringLiteral("Inverter not added: ") + Quoted(QLatin1String(definition)));
        return nullptr;
    }
    m_test.LogLine(QStringLiteral("Inverter added ") + inv->GetDescriptiveName());
    return inv;
}

void TSelfTestSteps::ConvertInverter(TInverter* source, const char* definition, quint8 answer) {
    m_host.FocusInverter(source);
    m_test.DefinitionFileName = QLatin1String(definition);
    m_test.MessageWindowChoice = 4;
    m_test.ClassConversionAnswer = answer;
    m_host.acDirectInvConvExecute();
    m_test.DefinitionFileName.clear();
    if (m_test.ClassConversionAnswer != 0) {
        m_test.LogError(QStringLiteral("Class conversion dialog not shown"));
        m_test.ClassConversionAnswer = 0;
    }
    m_test.MessageWindowChoice = 0;
}

void TSelfTestSteps::SetRating(TInvParam* label, qint32 value) {
    if (!label)
        return;
    // The model label's user setting is the model the project asks for, and
    // its value cell the model in force; the label's change script copies
    // the one into the other, so the user sets both.
    m_test.EditParamCellAsUser(label, ehiOFFLineEdit, value);
    m_test.EditParamAsUser(label, value);
    m_test.LogLine(QStringLiteral("Rating ") + label->ValueToText(true, label->GetAS(), ehiGenValue));
}

bool TSelfTestSteps::ScriptTest() {
    m_test.LogLine(QStringLiteral("Starting interpreter test"));
    NewProject();
    TInverter* inv = AddInverter(FamilyA);
    if (!inv)
        return false;
    TInvParam* label = Param(inv, "IDENT_Label");
    TInvParam* current = Param(inv, "b012");
    TInvParam* baseFrequency = Param(inv, "A003");
    TInvParam* maxFrequency = Param(inv, "A004");
    if (!label)
        return false;
    for (const RRatingCase& c : kRatings) {
        SetRating(label, c.Label);
        m_test.CheckUser(label, QLatin1String(c.LabelText));
        m_test.CheckDefault(current, QStringLiteral("5.00"));
        m_test.CheckLow(current, QStringLiteral("0.20"));
        m_test.CheckHigh(current, QStringLiteral("10.00"));
        m_test.EditParamAsUser(baseFrequency, c.BaseFrequency);
        m_test.CheckUserInt(baseFrequency, c.BaseFrequency);
        m_test.CheckLow(maxFrequency, QLatin1String(c.MaxFrequencyLow));
    }
    WriteExpressionTest(inv);
    SecondFamilyTest();
    ClassConversionTest(inv);
    OperatingModeTest();
    PhaseWriteTests();
    return CopyPasteTest(inv);
}

void TSelfTestSteps::WriteExpressionTest(TInverter* inv) {
    m_test.LogLine(QStringLiteral("Cx41 write expression check"));
    for (const RWriteCase& c : kWriteCases) {
        TInvParam* p = Param(inv, c.Ident);
        m_test.EditParamAsUser(p, c.User);
        m_test.CheckUserInt(p, c.User);
        m_test.CheckParamEECalc(p, c.ForWriting);
        m_test.CheckReadAsExpression(p, c.Raw, QLatin1String(c.Actual));
    }
    for (const RReadCase& c : kReadCases)
        m_test.CheckReadAsExpression(Param(inv, c.Ident), c.Raw, QLatin1String(c.Actual));
}

void TSelfTestSteps::SecondFamilyTest() {
    m_test.LogLine(QStringLiteral("trg1"));
    TInverter* inv = AddInverter(FamilyB);
    if (!inv)
        return;
    m_test.LogLine(QStringLiteral("trg2"));
    TInvParam* current = Param(inv, "b012");
    m_test.CheckDefault(current, QStringLiteral("15.0"));
    m_test.CheckLow(current, QStringLiteral("0.2"));
    m_test.CheckHigh(current, QStringLiteral("30.0"));
    m_test.LogLine(QStringLiteral("trg3"));
    // The upper frequency limit's script makes it the lower limit's high limit.
    TInvParam* upper = Param(inv, "A061");
    m_test.EditParamAsUser(upper, 4500);
    m_test.CheckHigh(Param(inv, "A062"), QStringLiteral("45.00"));
    m_test.LogLine(QStringLiteral("trg4"));
    m_test.CheckParamEECalc(upper, 4500);
    m_test.EditParamAsUser(current, 125);
    m_test.CheckParamEECalc(current, 125);
    m_test.LogLine(QStringLiteral("trg5"));
    m_test.CheckReadAsExpression(Param(inv, "INV_STATUS1"), 1, QStringLiteral("3-Run"));
    m_test.LogLine(QStringLiteral("trg6"));
    m_test.CheckReadAsExpression(Param(inv, "d001"), 5000, QStringLiteral("50.00"));
    m_test.LogLine(QStringLiteral("trg7"));
}

void TSelfTestSteps::ClassConversionTest(TInverter* source) {
    // The values taken over: a menu value, and a frequency and a current
    // whose decimals differ between the families. The power-size choice is
    // preset (its first choice sets such values back), though these two
    // families convert without asking it.
    m_test.EditParamAsUser(Param(source, "A001"), 1);
    m_test.EditParamAsUser(Param(source, "F001"), 125);
    const int before = UserInverterCount();
    ConvertInverter(source, FamilyB, 1);
    if (UserInverterCount() != before + 1) {
        m_test.LogError(QStringLiteral("Class conversion made no inverter"));
        return;
    }
    TInverter* converted = TTestFn_Singleton::NthUserInverter(m_session.Inverters(), before + 1);
    m_test.LogLine(QStringLiteral("->Converted to inverter:") + converted->GetDescriptiveName());
    m_test.CheckUser(Param(converted, "A001"), QStringLiteral("1-Terminal"));
    m_test.CheckUser(Param(converted, "F001"), QStringLiteral("12.50"));
    m_test.CheckUser(Param(converted, "b012"), QStringLiteral("3.5"));
}

void TSelfTestSteps::OperatingModeTest() {
    m_test.LogLine(QStringLiteral("Test whether Def val of b083 returns after leaving the operating mode..."));
    TInverter* inv = AddInverter(FamilyOpMode);
    if (!inv)
        return;
    TInvParam* mode = Param(inv, "def_operating_mode");
    TInvParam* carrier = Param(inv, "b083");
    m_test.CheckDefault(carrier, QStringLiteral("5.0"));
    m_test.EditParamAsUser(mode, 1);
    m_test.CheckDefault(carrier, QStringLiteral("2.0"));
    m_test.CheckHigh(carrier, QStringLiteral("8.0"));
    m_test.EditParamAsUser(mode, 0);
    m_test.CheckDefault(carrier, QStringLiteral("5.0"));
    m_test.CheckHigh(carrier, QStringLiteral("15.0"));
}

void TSelfTestSteps::PhaseWriteTests() {
    TInverter* inv = AddInverter(FamilyPhases);
    if (!inv)
        return;
    TInvParam* label = Param(inv, "IDENT_Label");
    TInvParam* mains = Param(inv, "b052");
    TInvParam* motor = Param(inv, "b053");
    for (const RPhaseCase& c : kPhaseCases) {
        m_test.LogLine(QLatin1String(c.Title));
        SetRating(label, c.Label);
        m_test.CheckUser(label, QLatin1String(c.LabelText));
        m_test.CheckDefault(mains, QLatin1String(c.MainsDefault));
        m_test.CheckLow(mains, QLatin1String(c.MainsLow));
        m_test.CheckHigh(mains, QLatin1String(c.MainsHigh));
        m_test.CheckHigh(motor, QLatin1String(c.MainsHigh));
        m_test.EditParamAsUser(motor, c.Motor);
        m_test.CheckUserInt(motor, c.Motor);
        m_test.CheckParamEECalc(motor, c.MotorForWriting);
        m_test.CheckReadAsExpression(motor, c.Raw, QLatin1String(c.MotorActual));
    }
}

bool TSelfTestSteps::CopyPasteTest(TInverter* source) {
    m_test.LogLine(QStringLiteral("Copy Paste test..."));
    for (const RPasteCase& c : kPasteCases)
        m_test.EditParamAsUser(Param(source, c.Ident), c.Value);
    m_host.FocusInverter(source);
    TVisualGroup* view = m_session.ViewContext().ActiveGroup();
    if (!view || m_session.Projects().ActiveInverter() != source) {
        m_test.LogError(QStringLiteral("Copy Paste: the inverter's view is not shown"));
        return false;
    }
    m_test.SelectionClear(view);
    for (const RPasteCase& c : kPasteCases)
        m_test.SelectParam(view, Param(source, c.Ident));
    QMimeData* data = TUndoEngine::TemplateMimeData(view, view->SelectedEntries());
    if (!data) {
        m_test.LogError(QStringLiteral("Copy Paste: nothing copied"));
        return false;
    }
    QApplication::clipboard()->setMimeData(data);

    NewProject();
    TInverter* target = AddInverter(FamilyA);
    if (!target)
        return false;
    TViewCommands* commands = TViewCommands::Of(m_host);
    for (int round = 0; round < 2; ++round) {
        if (round == 1) {
            // Another power rating: the pasted values stay as they were.
            SetRating(Param(target, "IDENT_Label"), 1);
        }
        m_test.LogLine(QStringLiteral("Paste and check..."));
        m_host.FocusInverter(target);
        for (const RPasteCase& c : kPasteCases)
            if (TInvParam* p = Param(target, c.Ident); p && p->DefaultValue.Valid)
                m_test.EditParamAsUser(p, p->DefaultValue.Value);
        if (commands)
            commands->Clipboard().Paste();
        for (const RPasteCase& c : kPasteCases)
            m_test.CheckUser(Param(target, c.Ident), QLatin1String(c.Text));
    }
    return true;
}

void TSelfTestSteps::SecondBlock() {
    TInverter* first = TTestFn_Singleton::NthUserInverter(m_session.Inverters(), 1);
    if (!first)
        return;
    // A conversion refused in the class-conversion dialog takes the inverter
    // it made away again.
    const int before = UserInverterCount();
    ConvertInverter(first, FamilyB, 2);
    if (TTestFn_Singleton::NthUserInverter(m_session.Inverters(), before + 1) ||
        UserInverterCount() != before)
        m_test.LogError(QStringLiteral("Error Inverter 2 is still there"));
    else
        m_test.LogLine(QStringLiteral("OK, removed Inverter two"));

    TInverter* second = AddInverter(FamilyB);
    for (const RMenuCase& c : kMenuCases)
        m_test.CheckDefault(Param(c.SecondFamily ? second : first, c.Ident), QLatin1String(c.Text));
}
