#pragma once

#include <QtGlobal>

// What a request batch was made for; its completion handler acts on it.
// Values 1, 10 and 24 are not used.
enum Enum_ReceptKind : quint8 {
    erkNone = 0,
    erkTripSlots = 2,
    erkTripCounter = 3,
    erkReadAllAS = 4,
    erkReRead = 5,
    erkStatusPoll = 6,
    erkScript = 7,
    erkAutoDetect = 8,
    erkParamRead = 9,
    erkSetFrequency = 11,
    erkAlgoWrite = 12,
    erkDirectWrite = 13,
    erkStore = 14,
    erkAPPGWrite = 15,
    erkCommPrepare = 16,
    erkMonitorSample = 17,
    erkRunStop = 18,
    erkRunVerify = 19,
    erkOPCWrite = 20,
    erkRunStatusRefresh = 21,
    erkAT41Wizard = 22,
    erkAsisATResult = 23,
    erkReadVexo = 25,
};
