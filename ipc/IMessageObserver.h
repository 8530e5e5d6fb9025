#pragma once

#include <QObject>
#include <QString>

class MarvikMessage;

// Receiver of incoming wrappers and connection events. Nothing deletes an
// observer through this interface.
class IMessageObserver
{
public:
    // Takes `pMessage`: it is handed on to a receiver or deleted.
    virtual bool onMessageReceived(MarvikMessage* pMessage) = 0;
    virtual void onConnect() = 0;
    virtual void onError(int errorCode, QString errorText) = 0;

protected:
    ~IMessageObserver() = default;
};

Q_DECLARE_INTERFACE(IMessageObserver, "IMessageObserver")
