#pragma once

// Services of a test's own, handed to the code under test: what the test
// switches on them (developer mode, logging, the prompt, queued calls) goes
// with the object, and nothing is left for the next test.

#include "common/MainServices.h"

namespace qvtest {

struct TOwnServices {
    TMainServices services;
};

} // namespace qvtest
