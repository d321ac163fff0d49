#pragma once

// The hidden keywords that developers and service staff type into the
// project tree to switch diagnostic modes and tools on. The words are taken
// from the section [Keywords] of the machine-wide configuration file; a
// keyword the file does not name keeps its built-in word, one it names with
// an empty value is switched off. The matcher follows the keys as they
// arrive: letters compare as upper-case letters, digits of the main keyboard
// and the numeric keypad count alike, a key with Shift, Ctrl or Alt held
// starts every keyword again.

#include <QList>
#include <QString>

#include <array>

class TConfigFile;

enum Enum_DevKeyword {
    edkProtocolTest,          // the protocol test window
    edkKpxDebug,              // KpxDebugMode
    edkHintValuesDebug,       // setting 227
    edkExpressionMonitor,     // setting 244
    edkIgnoreIdfCheck,        // setting 229
    edkIgnoreLngCheck,        // setting 247
    edkDecodeAllIdfs,
    edkClassicPanel,
    edkLanguageToggle,
    edkLogInternalState,
    edkEeprom120,
    edkEeprom150,
    edkUsbInfo,
    edkPhraseDigest,
    edkValidationToggle,
    edkLogDependencies,
    edkCriticalExpressions,
    edkCount
};

struct RDevKeywordRow {
    Enum_DevKeyword Keyword;
    const char* Name;        // the entry in [Keywords]
    const char* DefaultWord;
};

// In the order the keywords are matched and their actions run.
inline constexpr std::array<RDevKeywordRow, edkCount> kDevKeywordTable{{
    {edkProtocolTest, "ProtocolTestWindow", "QUILBARN"},
    {edkKpxDebug, "KpxDebugMode", "KALVINORTHEX"},
    {edkHintValuesDebug, "HintValuesDebug", "MARZOPLEK"},
    {edkExpressionMonitor, "ExpressionMonitor", "BLUWANTERGOSHKILVARD"},
    {edkIgnoreIdfCheck, "IgnoreIdfCheck", "TAPWELDUM"},
    {edkIgnoreLngCheck, "IgnoreLngCheck", "VORMAQUELBINTO"},
    {edkDecodeAllIdfs, "DecodeAllIdfs", "HAZMURGELVONIS"},
    {edkClassicPanel, "ClassicOperatorPanel", "WIRKADUS"},
    {edkLanguageToggle, "LanguageToggle", "GLOMVITER"},
    {edkLogInternalState, "LogInternalState", "BOXQUAVERN"},
    {edkEeprom120, "EepromMode120", "KUDWEL7"},
    {edkEeprom150, "EepromMode150", "TINGAVORKE"},
    {edkUsbInfo, "UsbInformation", "SPERWIN4"},
    {edkPhraseDigest, "PhraseDigest", "TOLVMIK84"},
    {edkValidationToggle, "ValidationButtons", "CROWPINSKELDUTRA"},
    {edkLogDependencies, "LogScriptDependencies", "MOLTRAVINGUSKEBORPHA"},
    {edkCriticalExpressions, "CriticalExpressions", "BLANDERWOQUIMFESTORVAKE"},
}};

class TDevKeywords {
public:
    static constexpr char Section[] = "Keywords";

    // The built-in words.
    TDevKeywords();
    // The words of the machine-wide file's [Keywords], else the built-in ones.
    explicit TDevKeywords(const TConfigFile& machineFile);

    // The word in force; empty when the keyword is switched off.
    const QString& Word(Enum_DevKeyword keyword) const { return m_words[keyword]; }
    static const RDevKeywordRow& Row(Enum_DevKeyword keyword) { return kDevKeywordTable[keyword]; }

    // A check switch stored as a keyword's word is in force: the stored text
    // equals the word, and the keyword is not switched off.
    bool Unlocks(Enum_DevKeyword keyword, const QString& stored) const;

    // One key of the tree's key-down handler (a Qt key code, whether a
    // modifier that resets is held): the keywords completed by this key, in
    // table order.
    QList<Enum_DevKeyword> KeyDown(int key, bool modifierHeld);
    // The most keys of one keyword typed so far (0: none in progress).
    qint32 Progress() const;

    // One matching step of a keyword: true when the key completes it.
    static bool MatchKeyword(qint32& counter, const QString& keyword, int previousKey, int key);

private:
    std::array<QString, edkCount> m_words;
    std::array<qint32, edkCount> m_counters{};
    int m_previousKey = 0;
};
