/*
 * Replaces the toolkit's message handler with one that only counts records by kind and aborts on
 * fatal ones, and gives protobuf a handler that drops every record. The counts live in one global
 * array of five slots, which resetRecordCounts zeroes before each check. fail prints its reason
 * and aborts.
 */
#include "FuzzSupport.h"

#include <QString>

#include <google/protobuf/stubs/logging.h>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

namespace {

std::array<int, 5> g_counts {};

void countRecord(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "fatal: %s\n", message.toLocal8Bit().constData());
        std::abort();
    }
    // A kind outside the five slots is not counted and is dropped.
    if (type >= 0 && static_cast<std::size_t>(type) < g_counts.size()) {
        ++g_counts[static_cast<std::size_t>(type)];
    }
}

void dropProtobufRecord(google::protobuf::LogLevel, const char*, int, const std::string&) { }

} // namespace

void quietLogs()
{
    qInstallMessageHandler(countRecord);
    google::protobuf::SetLogHandler(dropProtobufRecord);
}

int recordCount(QtMsgType type)
{
    // at throws for a kind beyond the five slots instead of reading past the array.
    return g_counts.at(static_cast<std::size_t>(type));
}

void resetRecordCounts()
{
    g_counts.fill(0);
}

void fail(const char* what)
{
    std::fprintf(stderr, "fuzz rule broken: %s\n", what);
    std::abort();
}

} // namespace fuzz
