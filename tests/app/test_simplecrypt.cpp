/*
 * Checks SimpleCrypt's cipher text format and behaviour. Fixed inputs are pinned to exact bytes,
 * and the text forms, decipher failures with their error codes and warnings, and round trips over
 * every compression and protection mode are all tested. Random and mutated input must never crash
 * it. cipherWith fixes the random byte, which makes encryption repeatable. Each decipher uses a
 * fresh instance built from the key alone, which shows that the cipher text carries its own modes.
 * The error values the cases expect are 0 for success, 1 without a key, 2 for a wrong version, and
 * 3 for failed integrity or decompression.
 */
#include "app/SimpleCrypt.h"

#include "QtMessageCapture.h"
#include "TestHex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>

namespace {

// The key for every case. All the pinned cipher texts depend on it.
constexpr std::uint64_t kKey = 0x0123456789ABCDEFull;

// Turns hex text into raw bytes. hexOf does the reverse, in the same form as the expected strings,
// since the two are compared directly.
QByteArray bytes(const std::string& hex)
{
    return QByteArray::fromStdString(testsupport::fromHex(hex));
}

std::string hexOf(const QByteArray& data)
{
    return testsupport::toHex(data.toStdString());
}

// Builds a cipher whose random byte never changes, so encrypting the same input twice gives the
// same bytes.
SimpleCrypt cipherWith(std::uint64_t key, std::uint8_t randomByte, int compression, int protection)
{
    SimpleCrypt cipher(key);
    cipher.setRandomByteSource([randomByte] { return randomByte; });
    cipher.setCompressionMode(compression);
    cipher.setProtectionMode(protection);
    return cipher;
}

// Bytes from a fixed seed, the same on every run. Compression cannot make them shorter, so they
// force the uncompressed path.
QByteArray incompressible(int size, unsigned seed)
{
    std::mt19937 generator(seed);
    QByteArray data(size, Qt::Uninitialized);
    for (char& byte : data) {
        byte = static_cast<char>(generator() & 0xFF);
    }
    return data;
}

} // namespace

// Pins the format: version, flags, random byte, integrity value, data, chain.
TEST(SimpleCrypt, KnownAnswers)
{
    struct Case
    {
        const char* name;
        std::uint64_t key;
        std::uint8_t randomByte;
        int compression;
        int protection;
        QByteArray plain;
        const char* cipherHex;
    };
    const Case cases[] = {
        {"checksum", kKey, 0x5A, 2, 1, "Hello, world", "03 02 B5 F3 00 C1 C3 EA A5 CB 08 E5 39 DF CA E3 A4"},
        {"SHA-1", kKey, 0x5A, 2, 2, "Hello, world",
            "03 04 B5 98 19 31 E7 A4 52 94 BD D9 FF 99 D5 83 A0 FC 48 01 57 53 FC F1 B7 DA 59 FB 7C D5 C5 EF BE D3 58"},
        {"no protection", kKey, 0x5A, 2, 0, "Hello, world", "03 00 B5 30 FE 1B 10 3A 35 14 8C 2E F7 12 11"},
        {"unknown protection counts as none", kKey, 0x5A, -1, 9, "Hello, world",
            "03 00 B5 30 FE 1B 10 3A 35 14 8C 2E F7 12 11"},
        {"empty data, default modes: five bytes", kKey, 0x5A, 0, 1, "", "03 02 B5 78 D3"},
        {"key 0: each byte meets only the previous one", 0, 0xA5, 2, 0, "abc", "03 00 A5 C4 A6 C5"},
        // zlib at level 9 behind a big-endian length of 100.
        {"always compressed", kKey, 0x5A, 1, 1, QByteArray(100, 'a'),
            "03 03 B5 D5 AB 22 45 00 47 3E 0B 8D 6A 47 1D 58 7B 00 A8 40 0E"},
        {"automatic compression when shorter", kKey, 0x5A, 0, 1, QByteArray(100, 'a'),
            "03 03 B5 D5 AB 22 45 00 47 3E 0B 8D 6A 47 1D 58 7B 00 A8 40 0E"},
    };
    // Each case is checked both ways. Encryption must give the exact bytes with error 0, and a
    // fresh instance that knows only the key must decrypt them back to the plain text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimpleCrypt cipher = cipherWith(c.key, c.randomByte, c.compression, c.protection);
        EXPECT_EQ(hexOf(cipher.encryptToByteArray(c.plain)), c.cipherHex);
        EXPECT_EQ(cipher.getLastError(), 0);

        SimpleCrypt decipher(c.key);
        EXPECT_EQ(decipher.decryptToByteArray(bytes(c.cipherHex)), c.plain);
        EXPECT_EQ(decipher.getLastError(), 0);
    }
}

// The text form is the cipher text in Base64. A QString and the same text as bytes encrypt alike,
// and both decrypt functions accept the Base64 text.
TEST(SimpleCrypt, TextFormIsBase64OfTheCipherText)
{
    SimpleCrypt cipher = cipherWith(kKey, 0x5A, 2, 1);
    EXPECT_EQ(cipher.encryptToString(QStringLiteral("Hello, world")), QStringLiteral("AwK18wDBw+qlywjlOd/K46Q="));
    EXPECT_EQ(cipher.encryptToString(QByteArray("Hello, world")), QStringLiteral("AwK18wDBw+qlywjlOd/K46Q="));
    EXPECT_EQ(cipher.decryptToString(QStringLiteral("AwK18wDBw+qlywjlOd/K46Q=")), QStringLiteral("Hello, world"));
    EXPECT_EQ(cipher.decryptToByteArray(QStringLiteral("AwK18wDBw+qlywjlOd/K46Q=")), QByteArray("Hello, world"));
    EXPECT_EQ(cipher.getLastError(), 0);
}

// Deciphering edge cases and failures, each from a fixed cipher text (key kKey, random byte 5A).
TEST(SimpleCrypt, DecipherEdgeCases)
{
    struct Case
    {
        const char* name;
        bool withKey;
        const char* before; // deciphered first, to set the last error
        const char* cipherHex;
        QByteArray plain;
        int error;
        const char* warning;
    };
    // Without a key, decryption fails with 1 before the input is read, even when the input is
    // empty. With a key, empty input warns but keeps the last error: 2 after a bad version, 0
    // after a success. A header with no body gives empty data, no error and no warning. A flagged
    // integrity value without enough bytes gives 3 with no warning. The checksum wins when both
    // protection flags are set.
    const Case cases[] = {
        {"no key set", false, nullptr, "03 02 B5 78 D3", "", 1, "No key set."},
        {"no key set, empty input", false, nullptr, "", "", 1, "No key set."},
        {"empty input keeps the last error", true, "02", "", "", 2, "Empty cypher"},
        {"empty input after success", true, "03", "", "", 0, "Empty cypher"},
        {"version 2", true, nullptr, "02 02 B5 78 D3", "", 2, "Invalid version or not a cyphertext."},
        {"version byte alone, not 3", true, nullptr, "00", "", 2, "Invalid version or not a cyphertext."},
        {"the single byte 3", true, "02", "03", "", 0, nullptr},
        {"version and flags without body", true, nullptr, "03 00", "", 0, nullptr},
        {"checksum claimed, no body", true, nullptr, "03 02", "", 3, nullptr},
        {"checksum claimed, one byte after the random byte", true, nullptr, "03 02 B5 79", "", 3, nullptr},
        {"hash claimed, 19 bytes after the random byte", true, nullptr,
            "03 04 B5 78 D3 5A 3D 78 5B 5A B5 78 D3 5A 3D 78 5B 5A B5 78 D3 5A", "", 3, nullptr},
        {"checksum does not match", true, nullptr, "03 02 B5 F3 00 C1 C3 EA A5 CB 08 E5 39 DF CA E3 A5", "", 3,
            nullptr},
        {"checksum takes precedence over the hash", true, nullptr, "03 06 B5 F3 00 C1 C3 EA A5 CB 08 E5 39 DF CA E3 A4",
            "Hello, world", 0, nullptr},
        {"unknown flag bits are ignored", true, nullptr, "03 F2 B5 F3 00 C1 C3 EA A5 CB 08 E5 39 DF CA E3 A4",
            "Hello, world", 0, nullptr},
        {"compressed empty data", true, nullptr, "03 01 B5 78 D3 5A 3D", "", 0, nullptr},
        {"damaged compressed data", true, nullptr, "03 01 B5 78 D3 5A 38 05 FC FC 11 DF", "", 3,
            "Damaged compressed data in cypher text."},
        {"compressed length beyond what the stream can hold", true, nullptr, "03 01 B5 07 53 25 BD 80 79", "", 3,
            "Damaged compressed data in cypher text."},
        {"compressed data shorter than its length field", true, nullptr, "03 01 B5 78 D3 5A", "", 3,
            "Damaged compressed data in cypher text."},
    };
    // Each case gets a fresh instance. The optional earlier input only sets the last error. The
    // case's own warning must then appear exactly once, or no message at all.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimpleCrypt cipher;
        if (c.withKey) {
            cipher.setKey(kKey);
        }
        // The capture starts before the earlier decryption, so its messages are taken and then
        // dropped by clear().
        testsupport::QtMessageCapture log;
        if (c.before != nullptr) {
            cipher.decryptToByteArray(bytes(c.before));
        }
        log.clear();

        const QByteArray plain = cipher.decryptToByteArray(bytes(c.cipherHex));
        EXPECT_EQ(plain, c.plain);
        EXPECT_EQ(cipher.getLastError(), c.error);
        if (c.warning != nullptr) {
            EXPECT_EQ(log.count(QtWarningMsg, QString::fromLatin1(c.warning)), 1);
        } else {
            EXPECT_TRUE(log.records().isEmpty()) << log.records().first().text.toStdString();
        }
    }
}

// Without a key, both forms return empty, warn once each and set error 1.
TEST(SimpleCrypt, EncipheringWithoutKeyFails)
{
    SimpleCrypt cipher;
    testsupport::QtMessageCapture log;
    EXPECT_TRUE(cipher.encryptToByteArray(QByteArray("data")).isEmpty());
    EXPECT_EQ(cipher.getLastError(), 1);
    EXPECT_TRUE(cipher.encryptToString(QStringLiteral("data")).isEmpty());
    EXPECT_EQ(log.count(QtWarningMsg, QStringLiteral("No key set.")), 2);

    // A key of 0 set explicitly is a key.
    cipher.setKey(0);
    EXPECT_FALSE(cipher.encryptToByteArray(QByteArray("data")).isEmpty());
    EXPECT_EQ(cipher.getLastError(), 0);
}

// Every pair of compression and protection modes is tried on every sample. The version byte must
// be 3, and even empty data gives at least three bytes. Flag bit 1 marks compression, 2 or 4 marks
// protection mode 1 or 2, and no higher bit is set. A fresh instance must decrypt both the raw
// form and the text form.
TEST(SimpleCrypt, RoundTripsOverEveryMode)
{
    const QByteArray samples[] = {
        QByteArray(),
        QByteArray("x"),
        QByteArray("Hello, world"),
        QByteArray(5000, 'z'),
        incompressible(777, 1),
        QByteArray("zero\0bytes\0inside", 17),
    };
    // 2 and 7 never compress, 5 and -1 protect nothing.
    for (const int compression : {0, 1, 2, 7}) {
        for (const int protection : {0, 1, 2, 5}) {
            for (const QByteArray& plain : samples) {
                SCOPED_TRACE(testing::Message() << "compression " << compression << ", protection " << protection
                                                << ", " << plain.size() << " bytes");
                SimpleCrypt cipher(kKey);
                cipher.setCompressionMode(compression);
                cipher.setProtectionMode(protection);
                const QByteArray cipherText = cipher.encryptToByteArray(plain);
                ASSERT_GE(cipherText.size(), 3);
                EXPECT_EQ(cipherText.at(0), 3);

                const int flags = static_cast<unsigned char>(cipherText.at(1));
                // In automatic mode, only the 5000-byte sample among these is compressed. The
                // others are empty, too short or incompressible, so compressing them would not
                // shrink them.
                const bool compressed = compression == 1 || (compression == 0 && plain.size() >= 5000);
                EXPECT_EQ((flags & 1) != 0, compressed);
                EXPECT_EQ(flags & 6, protection == 1 ? 2 : protection == 2 ? 4 : 0);
                EXPECT_EQ(flags & ~7, 0);

                SimpleCrypt decipher(kKey);
                EXPECT_EQ(decipher.decryptToByteArray(cipherText), plain);
                EXPECT_EQ(decipher.getLastError(), 0);
                EXPECT_EQ(decipher.decryptToByteArray(cipher.encryptToString(plain)), plain);
            }
        }
    }
}

// Automatic mode leaves all three inputs uncompressed. The size is then two header bytes, the
// random byte, two more bytes and the data, so "abc" gives 8 bytes.
TEST(SimpleCrypt, AutomaticCompressionOnlyWhenStrictlyShorter)
{
    for (const QByteArray& plain : {QByteArray("abc"), QByteArray("abcdefgh"), incompressible(2000, 7)}) {
        SimpleCrypt cipher(kKey);
        const QByteArray cipherText = cipher.encryptToByteArray(plain);
        EXPECT_EQ(cipherText.at(1) & 1, 0) << plain.size() << " bytes";
        EXPECT_EQ(cipherText.size(), 2 + 1 + 2 + plain.size());
    }
}

// Changing the random byte from 00 to 37 leaves the version and flags alone. It changes every
// later byte by exactly 0x37 under XOR, so the random byte is XORed into each byte that follows.
TEST(SimpleCrypt, RandomByteChangesEveryFollowingByte)
{
    const QByteArray plain(40, 'q');
    const QByteArray first = cipherWith(kKey, 0x00, 2, 1).encryptToByteArray(plain);
    const QByteArray second = cipherWith(kKey, 0x37, 2, 1).encryptToByteArray(plain);
    ASSERT_EQ(first.size(), second.size());
    EXPECT_EQ(first.left(2), second.left(2));
    for (int i = 2; i < first.size(); ++i) {
        EXPECT_EQ(first.at(i) ^ second.at(i), 0x37) << "byte " << i;
    }

    // Left to the thread's generator, repeated encipherings do not all agree.
    SimpleCrypt cipher(kKey);
    const QByteArray reference = cipher.encryptToByteArray(plain);
    bool differs = false;
    // Stops at the first cipher text that differs from the reference, after at most 16 tries.
    for (int i = 0; i < 16 && !differs; ++i) {
        differs = cipher.encryptToByteArray(plain) != reference;
    }
    EXPECT_TRUE(differs);
}

// The second key differs by one bit. With protection 1 or 2 the integrity check fails with 3 and
// an empty result. Without protection nothing detects the wrong key: the result has the right
// length but the wrong bytes.
TEST(SimpleCrypt, WrongKey)
{
    const QByteArray plain("a text long enough to be garbled beyond any luck");
    struct Case
    {
        int protection;
        int error;
    };
    for (const Case c : {Case {1, 3}, Case {2, 3}, Case {0, 0}}) {
        SCOPED_TRACE(testing::Message() << "protection " << c.protection);
        const QByteArray cipherText = cipherWith(kKey, 0x11, 2, c.protection).encryptToByteArray(plain);
        // XOR with this constant flips exactly one bit of the key.
        SimpleCrypt other(kKey ^ 0x0000010000000000ull);
        const QByteArray result = other.decryptToByteArray(cipherText);
        EXPECT_EQ(other.getLastError(), c.error);
        if (c.error != 0) {
            EXPECT_TRUE(result.isEmpty());
        } else {
            EXPECT_EQ(result.size(), plain.size());
            EXPECT_NE(result, plain);
        }
    }
}

// Starting from an all-ones key and then setting kKey gives the same bytes as the checksum case in
// KnownAnswers, so no bit of the old key remains.
TEST(SimpleCrypt, SetKeyReplacesAllEightBytes)
{
    SimpleCrypt cipher = cipherWith(0xFFFFFFFFFFFFFFFFull, 0x5A, 2, 1);
    cipher.setKey(kKey);
    EXPECT_EQ(hexOf(cipher.encryptToByteArray(QByteArray("Hello, world"))),
        "03 02 B5 F3 00 C1 C3 EA A5 CB 08 E5 39 DF CA E3 A4");
}

// A text with an embedded NUL and non-ASCII characters survives both forms. Decrypting to bytes
// gives its UTF-8 encoding, so the NUL does not end the text.
TEST(SimpleCrypt, TextsKeepTheirNulCharacters)
{
    QString text = QStringLiteral("before");
    text.append(QChar(0));
    text.append(QStringLiteral("after \u00e9\u4e2d"));
    SimpleCrypt cipher(kKey);
    EXPECT_EQ(cipher.decryptToString(cipher.encryptToString(text)), text);
    EXPECT_EQ(cipher.decryptToString(cipher.encryptToByteArray(text)), text);
    EXPECT_EQ(cipher.decryptToByteArray(cipher.encryptToString(text)), text.toUtf8());
    EXPECT_EQ(cipher.getLastError(), 0);
}

// Corrupted input of any shape gives a result or an error, never a crash.
TEST(SimpleCrypt, CorruptedInputNeverCrashes)
{
    // Kept only to hold the warnings back; nothing checks them.
    testsupport::QtMessageCapture log; // qUncompress complains about most of it
    // A fixed seed makes every run see the same inputs.
    std::mt19937 generator(20240611);
    auto byte = [&generator] { return static_cast<char>(generator() & 0xFF); };
    SimpleCrypt cipher(kKey);

    // Since a key is set, the error must be 0, 2 or 3, and any failure must return empty. The
    // string path also runs on the same bytes read as Latin-1, and there only the absence of a
    // crash counts.
    auto check = [&cipher](const QByteArray& input) {
        const QByteArray result = cipher.decryptToByteArray(input);
        const int error = cipher.getLastError();
        EXPECT_TRUE(error == 0 || error == 2 || error == 3) << error;
        if (error != 0) {
            EXPECT_TRUE(result.isEmpty());
        }
        cipher.decryptToString(QString::fromLatin1(input));
    };

    for (int round = 0; round < 3000; ++round) {
        QByteArray input(static_cast<int>(generator() % 80), Qt::Uninitialized);
        for (char& b : input) {
            b = byte();
        }
        // Every other round starts with version 3, so the input gets past the version check into
        // the parsing of the body.
        if (!input.isEmpty() && round % 2 == 0) {
            input[0] = 3;
        }
        check(input);
    }

    // Mutations of real cipher texts reach the integrity checks and the decompression.
    const QByteArray plains[] = {QByteArray(3000, 'm'), incompressible(300, 3), QByteArray("short")};
    for (const int compression : {1, 2}) {
        for (const int protection : {0, 1, 2}) {
            for (const QByteArray& plain : plains) {
                SimpleCrypt source(kKey);
                source.setCompressionMode(compression);
                source.setProtectionMode(protection);
                const QByteArray original = source.encryptToByteArray(plain);
                for (int round = 0; round < 200; ++round) {
                    QByteArray mutated = original;
                    const int flips = 1 + static_cast<int>(generator() % 4);
                    for (int i = 0; i < flips; ++i) {
                        // Positions run from 1 to size - 1, so the version byte is kept and the
                        // mutated text still reaches the integrity and decompression steps.
                        const int at = 1 + static_cast<int>(generator() % static_cast<unsigned>(mutated.size() - 1));
                        mutated[at] = byte();
                    }
                    if (round % 5 == 0) {
                        // Every fifth round also cuts the text to a random length from 0 up to its
                        // full size. This covers empty and header-only input.
                        mutated.truncate(static_cast<int>(generator() % static_cast<unsigned>(mutated.size() + 1)));
                    }
                    check(mutated);
                }
            }
        }
    }
}
