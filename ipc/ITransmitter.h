#pragma once

#include <QObject>

class BaseCommand;
class IMessageObserver;

// The command director's outlet to the daemon. Implementations announce the
// link with the signals sigIpcConnected() and sigIpcDisconected(); the
// director connects to them by name.
class ITransmitter : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // True when the command is done with (sent, applied, or declined by its own
    // beforeSend); false when it did not go out now. Never takes the command.
    virtual bool sendCommand(BaseCommand* command) = 0;
    virtual IMessageObserver* getMessageObserver() = 0;
    virtual bool isReady() const = 0;
    virtual void initialize() = 0;
    virtual bool applyConfigCommand(BaseCommand* command) = 0;
};
