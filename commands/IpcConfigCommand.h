#pragma once

#include "commands/IIpcTransmitterConfig.h"
#include "commands/IpcCommand.h"

#include <QByteArray>
#include <QString>

// The connect command: the transmitter opens the link to host and port
// instead of sending a message. Kept periodic under name() while the link is down.
class IpcConfigCommand final : public IpcCommand, public IIpcTransmitterConfig
{
public:
    IpcConfigCommand();
    ~IpcConfigCommand() override;

    static QString name();

    // Marks the command as a config command.
    void init() override;
    // Always null: nothing is sent for this command.
    const MarvikMessage* getMessage() const override;
    QByteArray getHost() const override;
    quint16 getPort() const override;

    void setConnectHost(const QByteArray& value);
    void setListenHost(const QByteArray& value);
    void setListenPort(quint16 value);
    void setConnectPort(quint16 value);

private:
    QByteArray host;
    quint16 port = 0;
};
