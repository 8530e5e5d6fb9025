#pragma once

#include "ipc/TcpClient.h"

#include "TestTimeouts.h"

#include <QTcpSocket>

namespace testsupport {

// The link's transport with a connection that completes inside doOpen: the
// connection is announced before doOpen returns, as a transport may do when
// the peer answers at once. A listening peer on loopback accepts in the
// kernel, so it need not run its event loop meanwhile.
class SyncConnectTransport final : public TcpClient
{
public:
    bool doOpen(const char* host, quint16 port) override
    {
        const bool started = TcpClient::doOpen(host, port);
        if (started) {
            if (auto* socket = findChild<QTcpSocket*>()) {
                socket->waitForConnected(scaledMs(5000));
            }
        }
        return started;
    }
};

} // namespace testsupport
