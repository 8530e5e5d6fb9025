/*
 * Holds one host and one port for the connect command. The connect and listen setters write the
 * same two fields, so the last call of either kind wins. getMessage returns null because the
 * transmitter reads the host and port instead.
 */
#include "commands/IpcConfigCommand.h"

IpcConfigCommand::IpcConfigCommand() = default;

IpcConfigCommand::~IpcConfigCommand() = default;

QString IpcConfigCommand::name()
{
    return QStringLiteral("IpcConfigCommand");
}

void IpcConfigCommand::init()
{
    setConfigCommand(true);
    // Only the port is reset to 0; a host already set stays.
    port = 0;
}

const MarvikMessage* IpcConfigCommand::getMessage() const
{
    return nullptr;
}

QByteArray IpcConfigCommand::getHost() const
{
    return host;
}

quint16 IpcConfigCommand::getPort() const
{
    return port;
}

void IpcConfigCommand::setConnectHost(const QByteArray& value)
{
    host = value;
}

void IpcConfigCommand::setListenHost(const QByteArray& value)
{
    host = value;
}

void IpcConfigCommand::setListenPort(quint16 value)
{
    port = value;
}

void IpcConfigCommand::setConnectPort(quint16 value)
{
    port = value;
}
