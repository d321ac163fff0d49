#pragma once

// The developer self-test: checks of the program's own conversions (float
// precision, URL splitting, version comparison, fixed-point, magnified and
// inverter-value parsing, number recognition), each written as a line; a
// failed check's line holds the word "ERROR". The run is bounded: a fixed
// list of samples, and at most MaxLines lines. Also the checks of parameter
// values the per-model steps use, and the answers they preset for the
// program's own dialogs (consumed by the first dialog that reads them).
// The session owns the one its windows and developer tools use
// (TQvSession::TestFn).

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TInvParam;
class TInverter;
class TInverterCollection;
class TMainServices;
class TVisualGroup;

class TTestFn_Singleton {
public:
    static constexpr int MaxLines = 20000;

    // `services`: the deferred-call queue the user's edits run from.
    explicit TTestFn_Singleton(TMainServices& services) : m_services(services) {}

    // Where lines go (the self-test window's memo); without it they are
    // only kept in Lines().
    std::function<void(const QString&)> Sink;

    // Set while a self-test runs.
    bool Running = false;

    // Answers preset for the next dialog of their kind, cleared when read.
    // The add-inverter window: the definition file to pick (file name).
    QString DefinitionFileName;
    // The shared message window with a choice: 4 takes its first choice,
    // any other value but 0 its second.
    quint8 MessageWindowChoice = 0;
    // The class-conversion report: 1 OK, 2 Cancel.
    quint8 ClassConversionAnswer = 0;

    void LogLine(const QString& text);
    void LogError(const QString& text);
    // "Ok" with the result, or an error with the result and the expected value.
    void CheckInt(const QString& name, qint64 result, qint64 expected);
    const QStringList& Lines() const { return m_lines; }
    void Clear() { m_lines.clear(); }
    int ErrorCount() const { return m_errors; }

    // Steps 1 to 6 of the self-test; with `all` also the number recognition.
    void RunConversionChecks(bool all);

    // The n-th inverter (from 1) that is not an auxiliary one, or nullptr.
    static TInverter* NthUserInverter(const TInverterCollection* inverters, int n);
    // Queues the value as the user's edit of the parameter's user-setting
    // cell (the value cell of a property) and waits until it has run.
    void EditParamAsUser(TInvParam* param, qint32 value);
    // The same for the cell of the column (drivemodel/HeaderID.h).
    void EditParamCellAsUser(TInvParam* param, int column, qint32 value);
    // The value for writing, recomputed through the write script.
    void CheckParamEECalc(TInvParam* param, qint32 expected);
    // The raw value as read from the drive, through the read script.
    void CheckReadAsExpression(TInvParam* param, qint32 raw, const QString& expected);
    // The texts of the default, limits and user setting (menu and decimals).
    void CheckDefault(TInvParam* param, const QString& expected);
    void CheckLow(TInvParam* param, const QString& expected);
    void CheckHigh(TInvParam* param, const QString& expected);
    void CheckUser(TInvParam* param, const QString& expected);
    void CheckDefaultInt(TInvParam* param, qint32 expected);
    void CheckUserInt(TInvParam* param, qint32 expected);
    // The selection of the current parameter view (the one shown in the
    // view holder): cleared, or the rows that show the parameter added.
    void SelectionClear(TVisualGroup* view);
    void SelectParam(TVisualGroup* view, TInvParam* param);

    // Compares the loaded project, given as its user inverters in order,
    // with its file: the inverters' labels, and every stored parameter's
    // user setting (actual setting for the properties edited there). Each
    // mismatch is a line; answers the number of equal values.
    int CompareProjectStates(const QString& projectFile, const QList<TInverter*>& userInverters);

    // The inverter's defaults and ranges against a reference table (lines of
    // ";"-separated double-quoted fields: name first, default sixth, range
    // "low...high" seventh): one line per parameter line and the counts.
    struct RDefsCompare {
        QStringList Lines;
        int Params = 0;
        int Ok = 0;
        int Nok = 0;
    };
    static RDefsCompare CompareDefsToCsv(const TInverter& inverter, const QStringList& csvLines);

private:
    void CheckText(const char* what, TInvParam* param, const QString& text, const QString& expected);
    void CheckCellInt(const char* what, TInvParam* param, bool valid, qint32 value, qint32 expected);

    TMainServices& m_services;
    QStringList m_lines;
    int m_errors = 0;
};
