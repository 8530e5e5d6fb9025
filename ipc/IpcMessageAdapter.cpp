/*
 * Bridges a transport and an observer through a codec. Transport signals become observer calls:
 * each received frame is decoded into a wrapper and handed over, a lost link becomes onError with
 * a fixed code and text, and connection checks are answered through TrustedPeer. Outgoing wrappers
 * are serialized and written only while the transport is open.
 */
#include "ipc/IpcMessageAdapter.h"

#include "ipc/IMarvikMessageDispatcher.h"
#include "ipc/IMessageObserver.h"
#include "ipc/IpcTransportLayer.h"
#include "ipc/MarvikMessage.h"
#include "ipc/TrustedPeer.h"

#include <string>

namespace {

// Code and text with which the loss of the connection reaches the observer.
constexpr int kConnectionLostCode = 10001;
const char kConnectionLostText[] = "ERROR_CONNECTION_LOST";

} // namespace

IpcMessageAdapter::IpcMessageAdapter(
    IpcTransportLayer* transport, IMarvikMessageDispatcher* dispatcher, IMessageObserver* observer)
    : QObject(nullptr)
    , transport(transport)
    , dispatcher(dispatcher)
    , observer(observer)
{
    // The answer comes back through the reference: direct only.
    connect(transport, &IpcTransportLayer::sigValidateConnection, this, &IpcMessageAdapter::onValidateConnection,
        Qt::DirectConnection);
    connect(transport, &IpcTransportLayer::sigConnectionEstablished, this, &IpcMessageAdapter::onConnectionEstablished);
    connect(transport, &IpcTransportLayer::sigConnectionLost, this, &IpcMessageAdapter::onConnectionLost);
    connect(transport, &IpcTransportLayer::sigProcessData, this, &IpcMessageAdapter::onProcessData);
    connect(transport, &IpcTransportLayer::sigError, this, &IpcMessageAdapter::onError);
}

IpcMessageAdapter::~IpcMessageAdapter()
{
    // Disconnecting the transport's signals from this adapter stops a late frame or error from
    // reaching a destroyed object. The transport itself is not deleted here.
    if (transport) {
        transport->disconnect(this);
        transport = nullptr;
    }
}

bool IpcMessageAdapter::sendMessage(const MarvikMessage* message)
{
    const std::string bytes = dispatcher->serializeMessage(message);
    // Empty bytes mean the codec could not encode this wrapper. That is reported as failure, and
    // nothing is written for it.
    if (bytes.empty()) {
        return false;
    }
    if (!transport->isOpen()) {
        return false;
    }
    // Only a return of -1 counts as refused; any other value is treated as success.
    return transport->send(bytes.data(), static_cast<int>(bytes.size())) != -1;
}

bool IpcMessageAdapter::startSessionWithHost(const char* host, quint16 port)
{
    return transport->doOpen(host, port);
}

bool IpcMessageAdapter::isOpen()
{
    return transport->isOpen();
}

bool IpcMessageAdapter::recieveMessage(MarvikMessage* message)
{
    if (!message) {
        qDebug("Message is NULL");
        return false;
    }
    return observer->onMessageReceived(message);
}

IMessageObserver* IpcMessageAdapter::getMessageObserver()
{
    return observer;
}

void IpcMessageAdapter::onValidateConnection(const QHostAddress& peerAddress, ushort peerPort, bool& result)
{
    // result is written in place, and the transport reads it once the direct call returns. Both
    // the peer's and the local address and port go to TrustedPeer.
    result = TrustedPeer::accept({peerAddress, peerPort}, {transport->localAddress(), transport->localPort()});
}

void IpcMessageAdapter::onConnectionEstablished()
{
    observer->onConnect();
}

void IpcMessageAdapter::onConnectionLost()
{
    observer->onError(kConnectionLostCode, QString::fromLatin1(kConnectionLostText));
}

void IpcMessageAdapter::onProcessData(const char* data, int length)
{
    // A frame that fails to decode is logged and dropped, and the link stays up.
    MarvikMessage* message = dispatcher->messageWithData(data, length);
    if (!message) {
        qDebug("Message is NULL");
        return;
    }
    // The observer owns the wrapper from here on.
    observer->onMessageReceived(message);
}

void IpcMessageAdapter::onError(int code, QString errorString)
{
    observer->onError(code, errorString);
}
