#pragma once

// The self-test's longer part over the definition files of two drive
// families (the demo drives shipped in the data folder): inverters added
// through the add-inverter window, values edited as the user edits them and
// checked against what the definitions' scripts derive, class conversion,
// copy and paste between projects, and a conversion refused, which must
// take the new inverter away again. Each check is a line of the self-test
// log; a failed one holds "ERROR".
//
// While it runs, the add-inverter window and the conversion questions are
// answered from the self-test's presets (TTestFn_Singleton); every other
// dialog goes to the main window's usual runner and prompt.

#include <QString>

class TInverter;
class TInvParam;
class TTestFn_Singleton;
class TMainHost;
class TQvSession;
class TfrmSelectInverter;

class TSelfTestSteps {
public:
    // The definition files the steps run over: a serial drive and a drive of
    // another family.
    static constexpr const char* FamilyA = "Veltrona KT52_Demo.idf";
    static constexpr const char* FamilyB = "Veltrona MV52_Demo.idf";
    // A drive whose operating mode moves a default, and a family with
    // single-phase and three-phase models. Neither is shipped: the developer
    // copies them from the tests' definition files into a definition folder.
    static constexpr const char* FamilyOpMode = "Veltrona KT85B_OpMode.idf";
    static constexpr const char* FamilyPhases = "Veltrona BEX9_EU.idf";
    // How long the add-inverter window may take to list the definitions.
    static constexpr int ListWaitMs = 10000;

    explicit TSelfTestSteps(TQvSession& session, TMainHost& host);
    // The per-model steps of the first and the second block.
    void Run();

private:
    bool ScriptTest();
    void WriteExpressionTest(TInverter* inv);
    void SecondFamilyTest();
    void ClassConversionTest(TInverter* source);
    void OperatingModeTest();
    void PhaseWriteTests();
    bool CopyPasteTest(TInverter* source);
    void SecondBlock();

    void NewProject();
    // Adds an inverter of the definition through the add-inverter window:
    // the new one, or nullptr (with an error line).
    TInverter* AddInverter(const char* definition);
    // Converts the inverter to a model of the definition; the class
    // conversion is answered with `answer` (1 OK, 2 Cancel).
    void ConvertInverter(TInverter* source, const char* definition, quint8 answer);
    int AnswerAddInverter(TfrmSelectInverter* dialog);
    TInvParam* Param(TInverter* inv, const char* ident);
    // A power rating of the first family: its model label.
    void SetRating(TInvParam* label, qint32 value);
    int UserInverterCount() const;

    TQvSession& m_session;
    TMainHost& m_host;
    TTestFn_Singleton& m_test;
};
