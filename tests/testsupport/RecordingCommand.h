#pragma once

#include "commands/BaseCommand.h"
#include "commands/IIpcTransmitterConfig.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class MarvikMessage;

namespace testsupport {

// What happened to the commands of a test, in order ("before:a", "after:a",
// "deleted:a"). Outlives the commands; safe from the thread pool.
class CommandLog final
{
public:
    void add(const QString& event);
    QStringList events() const;
    bool contains(const QString& event) const;
    // The labels of the events that begin with `prefix` ("deleted:" gives the deleted commands).
    QStringList labels(const QString& prefix) const;
    void clear();

private:
    mutable QMutex m_mutex;
    QStringList m_events;
};

// A command whose steps are scripted and logged, for tests of the director and
// the transmitter. Also a connect command's config side (host and port), used
// only when isConfigCommand() is set.
class RecordingCommand : public BaseCommand, public IIpcTransmitterConfig
{
public:
    explicit RecordingCommand(const QString& label, std::shared_ptr<CommandLog> log = nullptr);
    ~RecordingCommand() override;

    bool beforeSend() override;
    void afterSend() override;
    const MarvikMessage* getMessage() const override;
    int getReceiverType() const override;
    QByteArray getHost() const override;
    quint16 getPort() const override;

    // Takes `message`: the wrapper that getMessage() returns.
    void setMessage(MarvikMessage* message);

    const QString label;
    const std::shared_ptr<CommandLog> log;
    int receiverType = ReceiverTransmitter;
    bool beforeSendResult = true;
    // Runs inside beforeSend, on whichever thread calls it.
    std::function<void()> onBeforeSend;
    QByteArray host;
    quint16 port = 0;

private:
    std::unique_ptr<MarvikMessage> m_message;
};

} // namespace testsupport
