/*
 * Routes the message library's log output into a file-scope vector while one capture object lives.
 * The constructor allocates the vector and installs collect. The destructor restores the previous
 * handler before freeing the vector.
 */
#include "ProtobufLogCapture.h"

#include <cassert>

namespace testsupport {

namespace {

std::vector<ProtobufLogCapture::Record>* g_records = nullptr;

void collect(google::protobuf::LogLevel level, const char*, int, const std::string& message)
{
    // Null outside a capture's lifetime, and then the message is dropped.
    if (g_records) {
        g_records->push_back({level, message});
    }
}

} // namespace

ProtobufLogCapture::ProtobufLogCapture()
{
    assert(!g_records);
    g_records = new std::vector<Record>();
    m_previous = google::protobuf::SetLogHandler(&collect);
}

ProtobufLogCapture::~ProtobufLogCapture()
{
    google::protobuf::SetLogHandler(m_previous);
    delete g_records;
    g_records = nullptr;
}

const std::vector<ProtobufLogCapture::Record>& ProtobufLogCapture::records() const
{
    return *g_records;
}

void ProtobufLogCapture::clear()
{
    g_records->clear();
}

} // namespace testsupport
