#include "ipc/IpcTransmitterClient.h"

#include "commands/BaseCommand.h"
#include "commands/IIpcTransmitterConfig.h"
#include "ipc/IpcMessageAdapter.h"
#include "ipc/TcpClient.h"

IpcTransmitterClient::IpcTransmitterClient(QObject* parent)
    : IpcTransmitterClient(parent, new TcpClient())
{ }

IpcTransmitterClient::IpcTransmitterClient(QObject* parent, IpcTransportLayer* transport)
    : ITransmitter(parent)
    , transport(transport)
{
    // Not in the initialiser list: the members it joins are declared after it.
    adapter = new IpcMessageAdapter(transport, &dispatcher, &observer);
    initialize();
}

IpcTransmitterClient::~IpcTransmitterClient()
{
    // The adapter borrows the transport and the members below and must go first.
    delete adapter;
    delete transport;
}

void IpcTransmitterClient::initialize()
{
    ready = false;
    connect(&observer, &MessageObserver::sigError, this, &IpcTransmitterClient::slError);
    connect(&observer, &MessageObserver::sigConnected, this, &IpcTransmitterClient::slConnected);
}

IMessageObserver* IpcTransmitterClient::getMessageObserver()
{
    return &observer;
}

bool IpcTransmitterClient::isReady() const
{
    return ready && transport->isOpen();
}

bool IpcTransmitterClient::sendCommand(BaseCommand* command)
{
    if (command->getReceiverType() != BaseCommand::ReceiverTransmitter) {
        return false;
    }
    if (command->isConfigCommand()) {
        return applyConfigCommand(command);
    }
    if (!isReady()) {
        return false;
    }
    if (!command->beforeSend()) {
        return true;
    }
    // A write failure shows later as a socket error; the command counts as sent.
    adapter->sendMessage(command->getMessage());
    command->afterSend();
    return true;
}

bool IpcTransmitterClient::applyConfigCommand(BaseCommand* command)
{
    if (!command->beforeSend()) {
        return true;
    }
    const auto* config = dynamic_cast<const IIpcTransmitterConfig*>(command);
    if (config && !transport->isOpen()) {
        // A pending attempt is restarted by the transport.
        const QByteArray host = config->getHost();
        transport->doOpen(host.constData(), config->getPort());
    }
    command->afterSend();
    return true;
}

void IpcTransmitterClient::slConnected()
{
    ready = true;
    emit sigIpcConnected();
}

void IpcTransmitterClient::slError(int, const QString&)
{
    // Closing may report the loss of the connection at once, which reaches this
    // slot again; whichever call sees `ready` first announces it.
    if (transport->isOpen()) {
        transport->doClose();
    }
    if (ready) {
        ready = false;
        emit sigIpcDisconected();
    }
}
