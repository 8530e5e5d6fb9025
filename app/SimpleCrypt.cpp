/*
 * Enciphers and deciphers in one format: a clear version byte 3, a clear flags byte, then the
 * enciphered body. The body holds a random byte, an optional 2-byte checksum or 20-byte SHA-1, and
 * the payload, which may be compressed. The body is XOR-chained with the eight key bytes. The
 * integrity value covers the payload as stored, so decryption checks it before inflating. Every
 * path except an empty cipher text records its outcome in lastError.
 */
#include "app/SimpleCrypt.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>
#include <QtGlobal>

namespace {

// Decryption rejects any other first byte with error 2.
constexpr char kVersion = 3;
constexpr char kFlagCompressed = 0x01;
constexpr char kFlagChecksum = 0x02;
constexpr char kFlagHash = 0x04;
constexpr int kChecksumSize = 2;
constexpr int kHashSize = 20;
constexpr int kLengthPrefixSize = 4;
// Deflate cannot expand one input byte to more than 1032 output bytes.
constexpr qint64 kMaxInflateRatio = 1032;

// The random first byte only makes equal plain texts encipher differently; a
// generator per thread keeps objects on other threads from disturbing it.
QRandomGenerator& threadGenerator()
{
    // Default-constructed once per thread; every constructor reseeds the calling thread's
    // generator, which all objects on that thread share.
    thread_local QRandomGenerator generator;
    return generator;
}

quint16 checksumOf(const QByteArray& data)
{
    // A CRC-16, computed the same way on both sides.
    return qChecksum(data.constData(), static_cast<uint>(data.size()), Qt::ChecksumIso3309);
}

// The toolkit's decompression with two guards: the announced length must be
// reachable from the stream (else qUncompress would allocate it up front,
// up to 2 GB), and an empty result counts only for the compressed form of
// empty data. Returns false on damaged data.
bool uncompressChecked(const QByteArray& compressed, QByteArray& out)
{
    // Too short to hold the 4-byte big-endian length that qCompress writes in front of the stream.
    if (compressed.size() < kLengthPrefixSize) {
        return false;
    }
    const auto* bytes = reinterpret_cast<const uchar*>(compressed.constData());
    // Bytes 00 00 01 00 announce 256 bytes.
    const quint32 announced
        = (quint32(bytes[0]) << 24) | (quint32(bytes[1]) << 16) | (quint32(bytes[2]) << 8) | quint32(bytes[3]);
    const qint64 streamSize = compressed.size() - kLengthPrefixSize;
    // A 10-byte stream may announce at most 10320 bytes; a larger claim cannot be real.
    if (announced > streamSize * kMaxInflateRatio) {
        return false;
    }
    out = qUncompress(compressed);
    // qUncompress returns empty on failure, so an empty result passes only when both the announced
    // length and the stream are zero.
    return !out.isEmpty() || (announced == 0 && streamSize == 0);
}

} // namespace

SimpleCrypt::SimpleCrypt()
{
    threadGenerator().seed(static_cast<quint32>(QDateTime::currentMSecsSinceEpoch() & 0xFFFF));
}

SimpleCrypt::SimpleCrypt(std::uint64_t key)
    : key(key)
{
    // The key is usable at once. After the default constructor keyParts is empty, and every call
    // fails with error 1 until setKey.
    splitKey();
    threadGenerator().seed(static_cast<quint32>(QDateTime::currentMSecsSinceEpoch() & 0xFFFF));
}

void SimpleCrypt::setKey(std::uint64_t newKey)
{
    key = newKey;
    splitKey();
}

void SimpleCrypt::splitKey()
{
    // Lowest byte first: key 0x0102 gives 02, 01, then six zeros.
    keyParts.clear();
    keyParts.resize(8);
    for (int i = 0; i < 8; ++i) {
        keyParts[i] = static_cast<char>((key >> (8 * i)) & 0xFF);
    }
}

std::uint8_t SimpleCrypt::nextRandomByte() const
{
    // An installed source takes precedence over the thread's generator.
    if (randomByteSource) {
        return randomByteSource();
    }
    return static_cast<std::uint8_t>(threadGenerator().generate() & 0xFF);
}

QByteArray SimpleCrypt::encryptToByteArray(QByteArray plain)
{
    // keyParts is empty only before any key is set; a key of 0 still yields eight bytes.
    if (keyParts.isEmpty()) {
        qWarning("No key set.");
        lastError = 1;
        return QByteArray();
    }

    char flags = 0;
    // Mode 0 keeps the compressed form only when it is strictly shorter; short inputs usually grow
    // from the length prefix and stream header, so they stay plain and the flag stays unset.
    if (compressionMode == 0) {
        QByteArray compressed = qCompress(plain, 9);
        if (compressed.size() < plain.size()) {
            plain = std::move(compressed);
            flags |= kFlagCompressed;
        }
    } else if (compressionMode == 1) {
        plain = qCompress(plain, 9);
        flags |= kFlagCompressed;
    }

    QByteArray integrity;
    // The modes are exclusive; the value covers the payload exactly as it is stored, compressed or
    // not.
    if (protectionMode == 2) {
        integrity = QCryptographicHash::hash(plain, QCryptographicHash::Sha1);
        flags |= kFlagHash;
    } else if (protectionMode == 1) {
        const quint16 sum = checksumOf(plain);
        // Stored high byte first.
        integrity.append(static_cast<char>(sum >> 8));
        integrity.append(static_cast<char>(sum & 0xFF));
        flags |= kFlagChecksum;
    }

    QByteArray body;
    body.reserve(1 + integrity.size() + plain.size());
    body.append(static_cast<char>(nextRandomByte()));
    body.append(integrity);
    body.append(plain);

    // Each byte is XORed with key byte i mod 8 and the previous enciphered byte. Random byte r
    // becomes r^k0, and the next byte b becomes b^k1^(r^k0), so the random byte changes every byte
    // after it.
    char previous = 0;
    for (int i = 0; i < body.size(); ++i) {
        body[i] = static_cast<char>(body.at(i) ^ keyParts.at(i % 8) ^ previous);
        previous = body.at(i);
    }

    QByteArray result;
    result.reserve(2 + body.size());
    // Left in clear so decryption can read the version and flags before deciphering.
    result.append(kVersion);
    result.append(flags);
    result.append(body);
    lastError = 0;
    return result;
}

QByteArray SimpleCrypt::encryptToByteArray(const QString& plainText)
{
    return encryptToByteArray(plainText.toUtf8());
}

QString SimpleCrypt::encryptToString(QByteArray plain)
{
    // Base64 is ASCII, so the Latin-1 conversion loses nothing.
    return QString::fromLatin1(encryptToByteArray(std::move(plain)).toBase64());
}

QString SimpleCrypt::encryptToString(const QString& plainText)
{
    return encryptToString(plainText.toUtf8());
}

QByteArray SimpleCrypt::decryptToByteArray(QByteArray cypher)
{
    if (keyParts.isEmpty()) {
        qWarning("No key set.");
        lastError = 1;
        return QByteArray();
    }
    if (cypher.isEmpty()) {
        qWarning("Empty cypher");
        return QByteArray();
    }
    if (cypher.at(0) != kVersion) {
        lastError = 2;
        qWarning("Invalid version or not a cyphertext.");
        return QByteArray();
    }

    // A one-byte cipher text has no flags and an empty body.
    const char flags = cypher.size() > 1 ? cypher.at(1) : 0;
    QByteArray body = cypher.mid(2);

    char previous = 0;
    // Undoes the chain; previous must be the enciphered byte, saved before it is overwritten.
    for (int i = 0; i < body.size(); ++i) {
        const char current = body.at(i);
        body[i] = static_cast<char>(current ^ keyParts.at(i % 8) ^ previous);
        previous = current;
    }
    // Drops the random byte; on an empty body this does nothing.
    body.remove(0, 1);

    // The checksum bit is tested first, so flags with both bits set are read as a checksum only.
    if (flags & kFlagChecksum) {
        if (body.size() < kChecksumSize) {
            lastError = 3;
            return QByteArray();
        }
        // Rebuilt high byte first, as encryption wrote it.
        const quint16 stored
            = static_cast<quint16>((static_cast<uchar>(body.at(0)) << 8) | static_cast<uchar>(body.at(1)));
        body.remove(0, kChecksumSize);
        if (stored != checksumOf(body)) {
            lastError = 3;
            return QByteArray();
        }
    } else if (flags & kFlagHash) {
        if (body.size() < kHashSize) {
            lastError = 3;
            return QByteArray();
        }
        const QByteArray stored = body.left(kHashSize);
        body.remove(0, kHashSize);
        // Compared byte for byte with the SHA-1 of the remaining payload.
        if (stored != QCryptographicHash::hash(body, QCryptographicHash::Sha1)) {
            lastError = 3;
            return QByteArray();
        }
    }

    if (flags & kFlagCompressed) {
        QByteArray uncompressed;
        if (!uncompressChecked(body, uncompressed)) {
            // Passed its integrity check (or had none) and still does not inflate:
            // not the data that was enciphered.
            qWarning("Damaged compressed data in cypher text.");
            lastError = 3;
            return QByteArray();
        }
        body = std::move(uncompressed);
    }

    // Success clears any earlier error; with no flags set, the remaining body is returned as it
    // is.
    lastError = 0;
    return body;
}

QByteArray SimpleCrypt::decryptToByteArray(const QString& cypherText)
{
    // fromBase64 in its default mode skips characters outside the alphabet instead of failing.
    return decryptToByteArray(QByteArray::fromBase64(cypherText.toLatin1()));
}

QString SimpleCrypt::decryptToString(QByteArray cypher)
{
    const QByteArray plain = decryptToByteArray(std::move(cypher));
    // All bytes, zero bytes included: the QByteArray overload would stop at the first one.
    return QString::fromUtf8(plain.constData(), plain.size());
}

QString SimpleCrypt::decryptToString(const QString& cypherText)
{
    // Converted like the byte overload, zero bytes included.
    const QByteArray plain = decryptToByteArray(cypherText);
    return QString::fromUtf8(plain.constData(), plain.size());
}
