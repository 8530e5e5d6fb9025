#pragma once

#include "commands/CommandDirectorAgent.h"
#include "ipc/ITransmitter.h"

#include <QCoreApplication>
#include <QTimerEvent>

namespace testsupport {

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
