#pragma once

#include "ipc/SocketTable.h"

// Which peer the agent takes for the daemon. Whoever listens on the daemon's
// port first would otherwise get the settings, proxy password included: the
// daemon's end of the loopback connection must belong to root or to the one
// user that the setting below names.
namespace TrustedPeer {

// The user id trusted beside root, read once; unset, only root is trusted.
constexpr const char* kUidVariable = "AGENT_DAEMON_UID";

// The uid from kUidVariable, read at the first call; an invalid value is
// ignored with a warning.
uint trustedUid();

// Whether the peer at `peer`, reached from our end `local`, is the daemon.
// A refused peer, and every reason for a refusal, gets a warning.
bool accept(const SocketTable::Endpoint& peer, const SocketTable::Endpoint& local,
    const QStringList& tables = SocketTable::defaultTables());

} // namespace TrustedPeer
