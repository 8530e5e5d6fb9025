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

signals:
    // A hook for accepting a peer; the answer comes back through `isValid`,
    // so receivers must be connected directly.
    void sigValidateConnection(const QHostAddress& peerAddress, ushort peerPort, bool& isValid);
    void sigConnectionEstablished();
    void sigConnectionLost();
    // `data` lives only while the signal is delivered: same-thread receivers only.
    void sigProcessData(const char* data, int length);
    void sigError(int errorCode, QString errorString);
};
