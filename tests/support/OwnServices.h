#pragma once

// Services of a test's own, in place for the code under test while the object
// lives: what the test switches on them (developer mode, logging, the prompt,
// queued calls) goes with it, and nothing is left for the next test.

#include "common/MainServices.h"

namespace qvtest {

struct TOwnServices {
    TMainServices services;
    TServicesScope scope{services};
};

} // namespace qvtest
