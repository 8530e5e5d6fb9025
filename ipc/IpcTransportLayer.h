#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>

class QTcpSocket;

// A byte transport that carries one frame per message (see IpcFrame.h).
// It knows bytes only: what a payload means is the codec's business.
class IpcTransportLayer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts a connection attempt; the outcome arrives as a signal.
    virtual bool doOpen(const char* host, quint16 port) = 0;
    virtual bool doClose() = 0;
    virtual bool isOpen() const = 0;
    // Writes one frame; the bytes accepted for the whole frame, or -1.
    virtual int send(const char* data, int length) = 0;
    virtual int writeBinary(QTcpSocket* socket, const char* data, int length) = 0;
    // Cuts the complete frames out of what `socket` has buffered.
    virtual void readBinary(QTcpSocket* socket) = 0;
    // Our end of the connection; null and 0 while there is none.
    virtual QHostAddress localAddress() const = 0;
    virtual quint16 localPort() const = 0;

signals:
    // Asks, once the connection is up and before anything is sent or read,
    // whether the peer is accepted; the answer comes back through `isValid`
    // (true unless a receiver says otherwise), so receivers must be connected
    // directly. A refused connection is aborted and reported as sigError.
    void sigValidateConnection(const QHostAddress& peerAddress, ushort peerPort, bool& isValid);
    void sigConnectionEstablished();
    void sigConnectionLost();
    // `data` lives only while the signal is delivered: same-thread receivers only.
    void sigProcessData(const char* data, int length);
    void sigError(int errorCode, QString errorString);
};
