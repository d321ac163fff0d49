#pragma once

// What an inverter asks of the drive operation tools that work it: its
// control bar is to show it off-line, or to press the on-line mode it had
// before a write again. The owner of the operation tools (the operation
// context, one per session) answers; the inverters' context carries it to
// every inverter it serves. An inverter whose context carries none asks
// nothing: a program without control bars still reads, writes and stores.
//
// Both come from the main thread, in the middle of the inverter's own
// handling; the answer must not free the inverter.

#include <QtGlobal>

class TInverter;

class TInverterOperation {
public:
    virtual ~TInverterOperation() = default;

    // The inverter dropped its pending requests and goes off-line
    // (communication errors, a refused identity, the on-line state reset):
    // its control bar shows it off-line at once.
    virtual void ShowOffLine(TInverter* inverter) = 0;
    // A write ended (or Direct mode was given up) and the mode before it
    // comes back, eolmOnLine or eolmOffLine: the control bar presses that
    // mode's button as the user would, from the deferred-call queue.
    virtual void ReapplyMode(TInverter* inverter, quint8 mode) = 0;
};
