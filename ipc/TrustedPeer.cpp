/*
 * Decides whether the peer of the daemon link is taken as the daemon. The peer must be on a
 * loopback address, its socket must appear in the kernel's tables, and its owner must be uid 0 or
 * the uid named by kUidVariable. accept learns the owner through SocketTable::find and compares it
 * with trustedUid, which parses the variable once with SocketTable::parseUid.
 */
#include "ipc/TrustedPeer.h"

#include <QString>
#include <QtGlobal>

namespace TrustedPeer {

namespace {

QByteArray describe(const SocketTable::Endpoint& endpoint)
{
    return (endpoint.address.toString() + QLatin1Char(':') + QString::number(endpoint.port)).toUtf8();
}

} // namespace

uint trustedUid()
{
    // The lambda runs only at the first call, so later changes to the environment go unseen. An
    // unset or invalid value gives 0, which leaves root as the only accepted owner.
    static const uint uid = [] {
        if (!qEnvironmentVariableIsSet(kUidVariable)) {
            return 0u;
        }
        const QByteArray value = qgetenv(kUidVariable);
        const std::optional<uint> parsed = SocketTable::parseUid(value);
        if (!parsed) {
            // Quoted, with anything unprintable, quotes and % as %XX.
            qWarning("%s=\"%s\" is not a user id; only root is trusted as the daemon.", kUidVariable,
                value.toPercentEncoding(" !#$&'()*+,/:;<=>?@[\\]^`{|}").constData());
            return 0u;
        }
        return *parsed;
    }();
    return uid;
}

bool accept(const SocketTable::Endpoint& peer, const SocketTable::Endpoint& local, const QStringList& tables)
{
    if (!peer.address.isLoopback()) {
        qWarning("IPC peer %s is not on this machine; connection refused.", describe(peer).constData());
        return false;
    }
    // The two endpoints are passed swapped: the row wanted is the peer's own socket, whose own end
    // is the peer and whose far end is us.
    const SocketTable::Owner owner = SocketTable::find(peer, local, tables);
    if (owner.status != SocketTable::Owner::Status::Found) {
        qWarning("Cannot tell who owns IPC peer %s (%s); connection refused.", describe(peer).constData(),
            owner.detail.toUtf8().constData());
        return false;
    }
    const uint trusted = trustedUid();
    // Uid 0 always passes here; when the variable is unset, trusted is also 0, so only root
    // passes.
    if (owner.uid != 0 && owner.uid != trusted) {
        qWarning("IPC peer %s is owned by uid %u, neither root nor %s=%u; connection refused.",
            describe(peer).constData(), owner.uid, kUidVariable, trusted);
        return false;
    }
    qDebug("IPC peer %s is owned by uid %u.", describe(peer).constData(), owner.uid);
    return true;
}

} // namespace TrustedPeer
