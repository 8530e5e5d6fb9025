// SimpleCrypt, both ways. Deciphering takes any bytes, and any text as Base64,
// without a crash or an allocation beyond what the input can hold; a text
// enciphered with any mode deciphers to itself.

#include "FuzzSupport.h"

#include "app/SimpleCrypt.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace {

constexpr std::uint64_t kKey = 0x0123456789ABCDEFull;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<int>(size));
    SimpleCrypt cipher(kKey);

    const QByteArray plain = cipher.decryptToByteArray(input);
    if (cipher.getLastError() != 0 && !plain.isEmpty()) {
        fuzz::fail("a failed deciphering returned data");
    }
    cipher.decryptToString(QString::fromLatin1(input));

    // The first byte picks the modes, the rest is the plain text.
    if (size > 0) {
        cipher.setCompressionMode(data[0] & 0x03);
        cipher.setProtectionMode((data[0] >> 2) & 0x03);
        const QByteArray text = input.mid(1);
        const QByteArray cipherText = cipher.encryptToByteArray(text);
        if (cipher.getLastError() != 0 || cipherText.isEmpty()) {
            fuzz::fail("enciphering with a key failed");
        }
        if (cipher.decryptToByteArray(cipherText) != text || cipher.getLastError() != 0) {
            fuzz::fail("a cipher text did not decipher to its plain text");
        }
    }
    return 0;
}
