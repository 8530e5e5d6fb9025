#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

#include <cstdint>
#include <functional>

// Enciphers byte arrays and texts with a 64-bit key: optional compression, an
// optional integrity value, one random byte in front and a chained XOR with
// the key bytes; texts travel as Base64. The cipher text carries a version and
// flags byte, so deciphering needs only the key.
//
// This OBSCURES data; it does not protect secrets. The chained XOR falls to
// anyone holding one plain text and its cipher text. Never build a key into the
// program: whoever uses this class takes the key from a setting.
class SimpleCrypt
{
public:
    SimpleCrypt();
    explicit SimpleCrypt(std::uint64_t key);

    // Replaces all eight key bytes; a key of 0 is a valid key.
    void setKey(std::uint64_t key);
    void splitKey();

    // Each returns an empty result on failure; see getLastError().
    QByteArray encryptToByteArray(QByteArray plain);
    QByteArray encryptToByteArray(const QString& plainText);
    QString encryptToString(QByteArray plain);
    QString encryptToString(const QString& plainText);
    QByteArray decryptToByteArray(QByteArray cypher);
    QByteArray decryptToByteArray(const QString& cypherText);
    QString decryptToString(QByteArray cypher);
    QString decryptToString(const QString& cypherText);

    // 0 compresses when that makes the data strictly shorter, 1 always, any other value never.
    void setCompressionMode(int mode) { compressionMode = mode; }
    int getCompressionMode() const { return compressionMode; }
    // 0 none, 1 a 16-bit checksum, 2 a SHA-1 hash; any other value counts as none.
    void setProtectionMode(int mode) { protectionMode = mode; }
    int getProtectionMode() const { return protectionMode; }
    // Of the last operation: 0 none, 1 no key set, 2 not a cipher text (version byte not 3),
    // 3 integrity check failed or damaged compressed data.
    int getLastError() const { return lastError; }

    // Where the random first byte comes from; tests pin it to get a fixed cipher text.
    // Unset, it is the next value of the calling thread's generator.
    void setRandomByteSource(std::function<std::uint8_t()> source) { randomByteSource = std::move(source); }

private:
    std::uint8_t nextRandomByte() const;

    std::uint64_t key = 0;
    QVector<char> keyParts;
    int compressionMode = 0;
    int protectionMode = 1;
    int lastError = 0;
    std::function<std::uint8_t()> randomByteSource;
};
