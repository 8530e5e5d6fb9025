#pragma once

#include <QtGlobal>

namespace fuzz {

// Drops the toolkit's and protobuf's log output, which would otherwise slow a
// run down to the speed of the terminal, and counts the toolkit's records by
// kind instead; fatal messages still end the process.
void quietLogs();
int recordCount(QtMsgType type);
void resetRecordCounts();

// Ends the run with `what` on standard error: an input broke a rule that the
// target checks. libFuzzer keeps the input as a crash artifact.
[[noreturn]] void fail(const char* what);

} // namespace fuzz
