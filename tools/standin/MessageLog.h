#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <functional>

namespace xanoIpc {
class IpcMessage;
}

// The stand-in's log: one compact JSON object per line, flushed line by line,
// so that a reader on a pipe sees every event as it happens. Every line has
// "event" and "time"; messages are "message" lines with "dir" ("in" or "out"),
// "type", "direction" and "payload", the payload's present fields by name.
namespace standin {

class MessageLog
{
public:
    using Sink = std::function<void(const QByteArray& line)>;

    // Writes to standard output.
    MessageLog();
    explicit MessageLog(Sink sink);

    void event(const QString& name, const QJsonObject& fields = QJsonObject());
    void message(const char* dir, const xanoIpc::IpcMessage& message);

private:
    Sink m_sink;
};

// The payload that the reader of an envelope takes, by its type (and for
// SETTINGS its direction), as a JSON object of its present fields; null when
// the envelope does not hold it. The proxy password is masked.
QJsonObject describeMessage(const xanoIpc::IpcMessage& message);

// A password as it may appear in a log: empty stays empty, anything else is
// the same row of stars, which tells nothing of its length.
QString maskedSecret(const std::string& secret);

// Up to `limit` bytes as lower-case hex pairs, "..." when there are more.
QString hexPreview(const QByteArray& bytes, int limit = 64);

} // namespace standin
