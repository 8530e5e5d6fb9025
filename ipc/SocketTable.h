#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringList>

#include <optional>

class QIODevice;

// Who owns a TCP socket on this machine, from the kernel's socket tables
// (/proc/net/tcp and /proc/net/tcp6). Used to learn which user listens at the
// far end of a loopback connection.
namespace SocketTable {

struct Endpoint
{
    QHostAddress address;
    quint16 port = 0;
};

struct Owner
{
    enum class Status {
        Found, // `uid` owns the socket
        NotFound, // no table has a live row for the connection
        Unreadable, // no table could be read
        Malformed, // a table is not in the kernel's format, or beyond the bounds
    };
    Status status = Status::NotFound;
    uint uid = 0;
    // For the log: what went wrong, where.
    QString detail;
};

// Bounds on what one table may hold; beyond them it is not read on.
constexpr qint64 kMaxTableBytes = 32 * 1024 * 1024;
constexpr int kMaxLineBytes = 512;

// The kernel's tables for IPv4 and IPv6.
QStringList defaultTables();

// A user id in decimal, as the tables and the agent's settings write it:
// digits only, and not the reserved (uid_t)-1.
std::optional<uint> parseUid(const QByteArray& digits);

// The owner of the socket whose own end is `local` and whose far end is
// `remote`, looked up in one table's text. IPv4 addresses also match their
// IPv4-mapped IPv6 form, as a dual-stack socket lists them. Rows in TIME_WAIT
// are skipped: they belong to no one any more and list uid 0.
Owner findInTable(QIODevice& table, const Endpoint& local, const Endpoint& remote);

// The same over the named table files; a missing file (no IPv6, say) is
// skipped as long as another one can be read.
Owner find(const Endpoint& local, const Endpoint& remote, const QStringList& tables = defaultTables());

} // namespace SocketTable
