#pragma once

#include "ipc/ITransmitter.h"

#include "RecordingCommand.h"

#include <QSet>
#include <QStringList>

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

} // namespace testsupport
