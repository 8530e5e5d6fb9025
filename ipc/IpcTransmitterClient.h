#pragma once

#include "ipc/ITransmitter.h"
#include "ipc/IpcClientObserver.h"
#include "ipc/IpcGpbMessageDispatcher.h"
#include "ipc/IpcTransportLayer.h"

#include <QString>

class IpcMessageAdapter;

// The agent's transmitter: owns the client side of the daemon link and sends
// commands over it. The link is ready from the TCP connection on (there is no
// handshake) until the first error report; each period of readiness ends with
// exactly one sigIpcDisconected, and a failed attempt is never announced.
// It never retries by itself: the periodic connect command does.
class IpcTransmitterClient final : public ITransmitter
{
    Q_OBJECT
public:
    explicit IpcTransmitterClient(QObject* parent);
    // Over `transport` instead of a TcpClient of its own, and takes it; for
    // tests that need a transport to behave in a way a socket rarely does.
    IpcTransmitterClient(QObject* parent, IpcTransportLayer* transport);
    // Emits nothing: the transport goes without a word.
    ~IpcTransmitterClient() override;

    bool sendCommand(BaseCommand* command) override;
    IMessageObserver* getMessageObserver() override;
    bool isReady() const override;
    void initialize() override;
    // Opens the link to the command's host and port unless it is open. Always true.
    bool applyConfigCommand(BaseCommand* command) override;

signals:
    void sigIpcConnected();
    void sigIpcDisconected();

private slots:
    void slError(int httpStatusCode, const QString& sText);
    void slConnected();

private:
    bool ready = false;
    IpcMessageAdapter* adapter = nullptr;
    IpcClientObserver observer;
    // Owned; deleted after the adapter.
    IpcTransportLayer* transport;
    IpcGpbMessageDispatcher dispatcher;
};
