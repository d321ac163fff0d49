#pragma once

// The developer self-test: checks of the program's own conversions (float
// precision, URL splitting, version comparison, fixed-point, magnified and
// inverter-value parsing, number recognition), each written as a line; a
// failed check's line holds the word "ERROR". The run is bounded: a fixed
// list of samples, and at most MaxLines lines.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TInverter;

class TTestFn_Singleton {
public:
    static constexpr int MaxLines = 20000;

    static TTestFn_Singleton& Instance();

    // Where lines go (the self-test window's memo); without it they are
    // only kept in Lines().
    std::function<void(const QString&)> Sink;

    // Set while a self-test runs.
    bool Running = false;

    void LogLine(const QString& text);
    void LogError(const QString& text);
    const QStringList& Lines() const { return m_lines; }
    void Clear() { m_lines.clear(); }
    int ErrorCount() const { return m_errors; }

    // Steps 1 to 6 of the self-test; with `all` also the number recognition.
    void RunConversionChecks(bool all);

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
    TTestFn_Singleton() = default;
    void CheckInt(const QString& name, qint64 result, qint64 expected);

    QStringList m_lines;
    int m_errors = 0;
};
