#pragma once

#include "commands/CommandDirectorAgent.h"
#include "ipc/ITransmitter.h"

#include "RecordingCommand.h"

#include <QCoreApplication>
#include <QSet>
#include <QStringList>
#include <QTimerEvent>

#include <memory>

namespace testsupport {

// A transmitter that takes what the test says: every command while `ready`,
// except those whose labels are in `refused`. Logs "sent:<label>" for each
// command it takes; attempts() lists every command offered, taken or not.
class FakeTransmitter final : public ITransmitter
{
    Q_OBJECT
public:
    explicit FakeTransmitter(std::shared_ptr<CommandLog> log)
        : ITransmitter(nullptr)
        , log(std::move(log))
    { }

    bool sendCommand(BaseCommand* command) override
    {
        const auto* recording = dynamic_cast<RecordingCommand*>(command);
        const QString label = recording ? recording->label : QStringLiteral("?");
        attempts.append(label);
        if (!ready || refused.contains(label)) {
            return false;
        }
        log->add(QStringLiteral("sent:") + label);
        return true;
    }
    IMessageObserver* getMessageObserver() override { return nullptr; }
    bool isReady() const override { return ready; }
    void initialize() override { }
    bool applyConfigCommand(BaseCommand*) override { return true; }

    void comeUp()
    {
        ready = true;
        emit sigIpcConnected();
    }
    void goDown()
    {
        ready = false;
        emit sigIpcDisconected();
    }

    const std::shared_ptr<CommandLog> log;
    bool ready = false;
    QSet<QString> refused;
    QStringList attempts;

signals:
    void sigIpcConnected();
    void sigIpcDisconected();
};

// The agent's director without its real tick: tests call tick(), which
// delivers one timer event. With a transmitter given, sends through it.
class ManualTickDirector final : public CommandDirectorAgent
{
public:
    explicit ManualTickDirector(ITransmitter* transmitter = nullptr)
        : CommandDirectorAgent(nullptr, transmitter)
    {
        stopTickTimer();
    }

    void tick()
    {
        QTimerEvent event(1);
        QCoreApplication::sendEvent(this, &event);
    }

    // n ticks; after each, the queued runner gets its turn.
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i) {
            tick();
            QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        }
    }

    using BaseCommandDirector::concurrentQueue;
    using BaseCommandDirector::failbackTimer;
    using BaseCommandDirector::periodicCommands;
    using BaseCommandDirector::periodicEnabled;
    using BaseCommandDirector::regularQueue;
    using BaseCommandDirector::undeliverableQueue;
};

} // namespace testsupport
