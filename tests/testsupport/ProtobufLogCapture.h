#pragma once

#include <google/protobuf/stubs/logging.h>

#include <string>
#include <vector>

namespace testsupport {

// Collects what the message library logs while it lives, instead of letting
// it reach standard error. Not nestable; one per test at a time.
class ProtobufLogCapture final
{
public:
    struct Record
    {
        google::protobuf::LogLevel level;
        std::string text;
    };

    ProtobufLogCapture();
    ~ProtobufLogCapture();
    ProtobufLogCapture(const ProtobufLogCapture&) = delete;
    ProtobufLogCapture& operator=(const ProtobufLogCapture&) = delete;

    const std::vector<Record>& records() const;
    void clear();

private:
    google::protobuf::LogHandler* m_previous = nullptr;
};

} // namespace testsupport
