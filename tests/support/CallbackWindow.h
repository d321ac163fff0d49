#pragma once

// Stands in for the main window in end-to-end tests: runs the scheduler's
// tick on every WM_MYMSG_COMMMANAGERCALLBACK, as the main window does, and
// counts those messages; without a communication service it only counts them.

#include "comm/CommManager.h"
#include "shell/CommServices.h"
#include "common/PrivateMessages.h"

#include <QEvent>
#include <QObject>

class TCallbackWindow : public QObject {
public:
    TCommServices* Comm = nullptr;
    int Callbacks = 0;
    bool event(QEvent* e) override {
        if (e->type() != WM_MYMSG_COMMMANAGERCALLBACK)
            return QObject::event(e);
        ++Callbacks;
        if (Comm && Comm->Manager())
            Comm->Manager()->TimerTick();
        return true;
    }
};
