/*
 * Finds which uid owns a TCP socket by reading the kernel's text tables line by line. find opens
 * each named file and passes it to findInTable. findInTable converts both wanted endpoints to
 * 16-byte addresses, checks the header, and parses each row's endpoints, state and uid. It returns
 * the first live row that matches both ends. A row that does not parse, or a table past the byte
 * bounds, stops the search with a Malformed result that names the line, and find adds the file's
 * path in front.
 */
#include "ipc/SocketTable.h"

#include <QFile>
#include <QIODevice>

#include <array>
#include <cstring>

namespace SocketTable {

namespace {

using Address16 = std::array<quint8, 16>;

// The state of a socket whose owner is gone; the kernel lists uid 0 for it.
constexpr quint32 kTimeWait = 0x06;
// sl, local address, remote address, state, queues, timer, retransmits, uid, time-out, inode.
constexpr int kMinFields = 10;
// Counting sl as field 0 in the order listed above, the uid is the eighth field.
constexpr int kUidField = 7;

// An address as 16 bytes: IPv6 as it is, IPv4 in its mapped form.
bool toAddress16(const QHostAddress& address, Address16& out)
{
    bool isIPv4 = false;
    const quint32 v4 = address.toIPv4Address(&isIPv4);
    out.fill(0);
    if (isIPv4) {
        out[10] = 0xFF;
        out[11] = 0xFF;
        out[12] = static_cast<quint8>(v4 >> 24);
        out[13] = static_cast<quint8>(v4 >> 16);
        out[14] = static_cast<quint8>(v4 >> 8);
        out[15] = static_cast<quint8>(v4);
        return true;
    }
    // Any other protocol, an unset address for one, cannot appear in the tables.
    if (address.protocol() != QAbstractSocket::IPv6Protocol) {
        return false;
    }
    const Q_IPV6ADDR v6 = address.toIPv6Address();
    std::memcpy(out.data(), v6.c, out.size());
    return true;
}

// Exactly `length` hexadecimal digits; nothing else is taken.
bool parseHex(const char* digits, int length, quint32& value)
{
    value = 0;
    for (int i = 0; i < length; ++i) {
        const char c = digits[i];
        quint32 digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<quint32>(c - '0');
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<quint32>(c - 'A' + 10);
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<quint32>(c - 'a' + 10);
        } else {
            return false;
        }
        // Each digit shifts the value four bits left, so eight digits fill exactly 32 bits. For
        // example, "1F90" gives 0x1F90, which is port 8080.
        value = (value << 4) | digit;
    }
    return true;
}

// "0100007F:1F90" or 32 digits and a port: the kernel prints each 32-bit word
// of the address as it lies in memory, and the port as a number.
bool parseEndpoint(const QByteArray& field, Address16& address, quint16& port)
{
    const int colon = field.indexOf(':');
    // Only an 8-digit or 32-digit address followed by exactly four port digits passes:
    // "0100007F:1F90" has its colon at 8 and is 13 characters long.
    if ((colon != 8 && colon != 32) || field.size() != colon + 5) {
        return false;
    }
    Address16 raw {};
    // That is one 32-bit word for an IPv4 address and four for an IPv6 address.
    const int words = colon / 8;
    for (int word = 0; word < words; ++word) {
        quint32 value = 0;
        if (!parseHex(field.constData() + 8 * word, 8, value)) {
            return false;
        }
        // Storing the parsed value in host byte order restores the bytes the kernel printed: on a
        // little-endian host, 0x0100007F lands as 7F 00 00 01, which is 127.0.0.1.
        std::memcpy(raw.data() + 4 * word, &value, sizeof value);
    }
    quint32 portValue = 0;
    if (!parseHex(field.constData() + colon + 1, 4, portValue)) {
        return false;
    }
    port = static_cast<quint16>(portValue);
    address.fill(0);
    // IPv4 rows are widened to the mapped form so that they compare directly with what toAddress16
    // produced.
    if (words == 1) {
        address[10] = 0xFF;
        address[11] = 0xFF;
        std::memcpy(address.data() + 12, raw.data(), 4);
    } else {
        address = raw;
    }
    return true;
}

Owner malformed(int lineNumber, const QString& what)
{
    Owner owner;
    owner.status = Owner::Status::Malformed;
    owner.detail = QStringLiteral("line %1: %2").arg(lineNumber).arg(what);
    return owner;
}

QString describe(const Endpoint& endpoint)
{
    return endpoint.address.toString() + QLatin1Char(':') + QString::number(endpoint.port);
}

} // namespace

QStringList defaultTables()
{
    return {QStringLiteral("/proc/net/tcp"), QStringLiteral("/proc/net/tcp6")};
}

std::optional<uint> parseUid(const QByteArray& digits)
{
    // With at most ten digits the running value stays far below the range of quint64, so the loop
    // cannot overflow before the range check.
    if (digits.isEmpty() || digits.size() > 10) {
        return std::nullopt;
    }
    quint64 value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<quint64>(c - '0');
    }
    // 4294967295 is (uid_t)-1 and is refused, together with any larger value.
    if (value >= 0xFFFFFFFFu) {
        return std::nullopt;
    }
    return static_cast<uint>(value);
}

Owner findInTable(QIODevice& table, const Endpoint& local, const Endpoint& remote)
{
    Address16 localAddress;
    Address16 remoteAddress;
    // An address that is neither IPv4 nor IPv6 has no row in any table; the result stays NotFound
    // and carries a reason.
    if (!toAddress16(local.address, localAddress) || !toAddress16(remote.address, remoteAddress)) {
        Owner owner;
        owner.detail = QStringLiteral("not an IP connection");
        return owner;
    }

    qint64 total = 0;
    int lineNumber = 0;
    for (;;) {
        // One byte past the bound, so that a longer line is noticed.
        const QByteArray line = table.readLine(kMaxLineBytes + 1);
        if (line.isEmpty()) {
            break;
        }
        ++lineNumber;
        // The total counts every byte returned, newlines included, so the table bound covers the
        // whole text.
        total += line.size();
        if (line.size() > kMaxLineBytes) {
            return malformed(lineNumber, QStringLiteral("longer than %1 bytes").arg(kMaxLineBytes));
        }
        if (total > kMaxTableBytes) {
            return malformed(lineNumber, QStringLiteral("the table holds more than %1 bytes").arg(kMaxTableBytes));
        }
        const QList<QByteArray> fields = line.simplified().split(' ');
        // The first line is the column header; simplified() strips its leading spaces, so its
        // first field reads sl.
        if (lineNumber == 1) {
            if (fields.value(0) != "sl") {
                return malformed(lineNumber, QStringLiteral("not the header of a socket table"));
            }
            continue;
        }
        if (fields.size() < kMinFields) {
            return malformed(lineNumber, QStringLiteral("%1 fields").arg(fields.size()));
        }
        Address16 rowLocal;
        Address16 rowRemote;
        quint16 rowLocalPort = 0;
        quint16 rowRemotePort = 0;
        quint32 state = 0;
        const std::optional<uint> uid = parseUid(fields.at(kUidField));
        // A row with any field that does not parse ends the whole search instead of being skipped.
        if (!parseEndpoint(fields.at(1), rowLocal, rowLocalPort)
            || !parseEndpoint(fields.at(2), rowRemote, rowRemotePort) || fields.at(3).size() != 2
            || !parseHex(fields.at(3).constData(), 2, state) || !uid) {
            return malformed(lineNumber, QStringLiteral("not a socket row"));
        }
        // The row's own end must equal `local` and its far end `remote`, in that order.
        if (rowLocalPort == local.port && rowRemotePort == remote.port && rowLocal == localAddress
            && rowRemote == remoteAddress && state != kTimeWait) {
            Owner owner;
            owner.status = Owner::Status::Found;
            owner.uid = *uid;
            return owner;
        }
    }
    Owner owner;
    owner.detail = QStringLiteral("no row for %1 to %2").arg(describe(local), describe(remote));
    return owner;
}

Owner find(const Endpoint& local, const Endpoint& remote, const QStringList& tables)
{
    QStringList unreadable;
    bool readAny = false;
    // Files are tried in order, and the first Found or Malformed result ends the search, so a
    // later file is not read after it.
    for (const QString& path : tables) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            unreadable << path + QStringLiteral(": ") + file.errorString();
            continue;
        }
        readAny = true;
        Owner owner = findInTable(file, local, remote);
        // A NotFound result from one file, including "not an IP connection", moves on to the next
        // file, and its detail is dropped.
        if (owner.status != Owner::Status::NotFound) {
            if (!owner.detail.isEmpty()) {
                owner.detail = path + QStringLiteral(", ") + owner.detail;
            }
            return owner;
        }
    }
    Owner owner;
    // The result is Unreadable only when no file opened at all; if any file opened and none
    // matched, it is NotFound.
    if (!readAny) {
        owner.status = Owner::Status::Unreadable;
        owner.detail = unreadable.join(QStringLiteral("; "));
    } else {
        owner.detail = QStringLiteral("no row for %1 to %2").arg(describe(local), describe(remote));
    }
    return owner;
}

} // namespace SocketTable
