#pragma once

#include <QByteArray>
#include <QtGlobal>

// Where the transmitter connects: the side of a connect command that it reads.
class IIpcTransmitterConfig
{
public:
    virtual ~IIpcTransmitterConfig() = default;

    // The address as literal text; no name lookup is made.
    virtual QByteArray getHost() const = 0;
    virtual quint16 getPort() const = 0;
};
