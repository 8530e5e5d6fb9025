/*
 * Implements a mutex-guarded event log shared by test commands and the fake transmitter, and a
 * command that appends "before:", "after:" and "deleted:" events tagged with its label. The
 * command's other overrides return fields that tests set directly.
 */
#include "RecordingCommand.h"

#include "ipc/MarvikMessage.h"

#include <QMutexLocker>

namespace testsupport {

void CommandLog::add(const QString& event)
{
    QMutexLocker lock(&m_mutex);
    m_events.append(event);
}

QStringList CommandLog::events() const
{
    QMutexLocker lock(&m_mutex);
    return m_events;
}

bool CommandLog::contains(const QString& event) const
{
    return events().contains(event);
}

QStringList CommandLog::labels(const QString& prefix) const
{
    QStringList result;
    for (const QString& event : events()) {
        if (event.startsWith(prefix)) {
            // Example: events {"sent:a", "before:b", "sent:c"} with prefix "sent:" give {"a",
            // "c"}.
            result.append(event.mid(prefix.size()));
        }
    }
    return result;
}

void CommandLog::clear()
{
    QMutexLocker lock(&m_mutex);
    m_events.clear();
}

RecordingCommand::RecordingCommand(const QString& label, std::shared_ptr<CommandLog> log)
    : label(label)
    , log(log ? std::move(log) : std::make_shared<CommandLog>())
{ }

RecordingCommand::~RecordingCommand()
{
    // The shared pointer keeps the log alive after the command is gone, so tests can still check
    // who deleted it and when.
    log->add(QStringLiteral("deleted:") + label);
}

bool RecordingCommand::beforeSend()
{
    log->add(QStringLiteral("before:") + label);
    // The hook runs after the event is logged and before the scripted result is returned.
    if (onBeforeSend) {
        onBeforeSend();
    }
    return beforeSendResult;
}

void RecordingCommand::afterSend()
{
    log->add(QStringLiteral("after:") + label);
}

const MarvikMessage* RecordingCommand::getMessage() const
{
    return m_message.get();
}

int RecordingCommand::getReceiverType() const
{
    return receiverType;
}

QByteArray RecordingCommand::getHost() const
{
    return host;
}

quint16 RecordingCommand::getPort() const
{
    return port;
}

void RecordingCommand::setMessage(MarvikMessage* message)
{
    // reset deletes any message set before.
    m_message.reset(message);
}

} // namespace testsupport
