#pragma once

#include <functional>

namespace testsupport {

// Runs the event loop until `condition` holds or `ms` milliseconds have passed
// (pass a scaledMs() value); returns the condition's last value. For waits on
// a state rather than on one signal.
bool waitUntil(const std::function<bool()>& condition, int ms);

} // namespace testsupport
