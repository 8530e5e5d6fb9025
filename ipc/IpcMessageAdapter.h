#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>

class IMarvikMessageDispatcher;
class IMessageObserver;
class IpcTransportLayer;
class MarvikMessage;

// Joins a transport, a codec and an observer: received frames become wrappers
// for the observer, outgoing wrappers become frames. Borrows all three and must
// be destroyed before them.
class IpcMessageAdapter : public QObject
{
    Q_OBJECT
public:
    IpcMessageAdapter(IpcTransportLayer* transport, IMarvikMessageDispatcher* dispatcher, IMessageObserver* observer);
    ~IpcMessageAdapter() override;

    // Does not take `message`. False when there is nothing to send, the link
    // is not open or the transport refused the write.
    bool sendMessage(const MarvikMessage* message);
    bool startSessionWithHost(const char* host, quint16 port);
    bool isOpen();
    // Takes `message`, as the observer does.
    bool recieveMessage(MarvikMessage* message);
    IMessageObserver* getMessageObserver();

private slots:
    // Accepts the peer only when its end of the connection belongs to root or
    // to the user that TrustedPeer::kUidVariable names.
    void onValidateConnection(const QHostAddress& peerAddress, ushort peerPort, bool& result);
    void onConnectionEstablished();
    void onConnectionLost();
    void onProcessData(const char* data, int length);
    void onError(int code, QString errorString);

private:
    IpcTransportLayer* transport;
    IMarvikMessageDispatcher* dispatcher;
    IMessageObserver* observer;
};
