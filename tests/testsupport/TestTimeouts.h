#pragma once

#include <chrono>

namespace testsupport {

// The factor from AGENT_TEST_TIMEOUT_FACTOR (at least 1), read once.
double timeoutFactor();

// A bounded wait of `ms` milliseconds, scaled by timeoutFactor().
int scaledMs(int ms);

} // namespace testsupport
