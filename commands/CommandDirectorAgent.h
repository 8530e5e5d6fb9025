#pragma once

#include "commands/BaseCommandDirector.h"

class IpcClientObserver;
class ITransmitter;

// The agent's director: sends through the IPC transmitter, which it creates
// and owns, and announces the link. When the link comes up the commands that
// wait for it go out first, then sigIpcConnected is emitted.
class CommandDirectorAgent : public BaseCommandDirector
{
    Q_OBJECT
public:
    explicit CommandDirectorAgent(QObject* parent);
    ~CommandDirectorAgent() override;

    // The source of the signals for incoming messages; null without one.
    IpcClientObserver* getIpcMessageObserver();

signals:
    // The link is ready and the waiting commands were sent.
    void sigIpcConnected();
    // A ready link was lost; once per connection.
    void sigIpcDisconected();

protected:
    // Sends through `transmitter` instead of the IPC client and takes it as a
    // child; it must have the signals sigIpcConnected() and sigIpcDisconected().
    CommandDirectorAgent(QObject* parent, ITransmitter* transmitter);

    void initializationTransmitters() override;
    void initialize() override;
    bool sendCommand(BaseCommand* command) override;

private slots:
    void onIpcReady();

private:
    ITransmitter* transmitter = nullptr;
};
