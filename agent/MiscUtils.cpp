/*
 * Implements platform helpers on POSIX calls. Random data comes from /dev/random through
 * readRandom, which both the byte getter and the unit-interval getters share. The current user's
 * name comes from the password database, and authorization requests go to the platform's admin
 * authorization object. The remaining helpers work on strings, directory trees and dotted version
 * numbers.
 */
#include "agent/MiscUtils.h"

#include "platform/AdminAuthorization.h"
#include "platform/PkcheckAuthorization.h"

#include <QDirIterator>
#include <QStringList>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

namespace {

const char* const kRandomDevice = "/dev/random";

// Fills `size` bytes at `out` from the random device; on failure logs
// `openFailure` (or a read failure) and leaves `out` untouched.
bool readRandom(char* out, std::size_t size, const char* openFailure)
{
    // O_CLOEXEC keeps the descriptor from passing into programs started through exec.
    const int fd = ::open(kRandomDevice, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        qDebug(openFailure, std::strerror(error), error);
        return false;
    }
    std::vector<char> bytes(size);
    std::size_t done = 0;
    int error = 0;
    // read may return fewer bytes than asked for, so the loop goes on until size bytes have
    // arrived. EINTR retries, while 0 (end of file) or any other error stops the loop.
    while (done < size) {
        const ssize_t got = ::read(fd, bytes.data() + done, size - done);
        if (got > 0) {
            done += static_cast<std::size_t>(got);
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            error = got < 0 ? errno : 0;
            break;
        }
    }
    ::close(fd);
    if (done < size) {
        // A short read must not pass for random data.
        qDebug("Short read from %s: %s (%d)", kRandomDevice, error ? std::strerror(error) : "end of file", error);
        return false;
    }
    if (size > 0) {
        std::memcpy(out, bytes.data(), size);
    }
    return true;
}

// Eight random bytes as an unsigned number, the first byte lowest, scaled
// to [0, 1].
bool randomUnit(double& out)
{
    unsigned char bytes[8];
    if (!readRandom(reinterpret_cast<char*>(bytes), sizeof bytes, "Coudn't get random value: %s (%d)")) {
        return false;
    }
    std::uint64_t value = 0;
    // Built from the last byte down, so bytes[0] lands in the lowest 8 bits; for example, bytes 01
    // 00 00 00 00 00 00 00 give the value 1.
    for (int i = 7; i >= 0; --i) {
        value = (value << 8) | bytes[i];
    }
    // Multiplies by 2^-64. The value 0 gives 0, and 2^64-1 rounds to 2^64 when converted to
    // double, so the result can be exactly 1.0.
    out = std::ldexp(static_cast<double>(value), -64);
    return true;
}

} // namespace

bool MiscUtils::isConsoleUser()
{
    return true;
}

bool MiscUtils::requestAuthorization(const QString& prompt)
{
    const int status = platform::systemAdminAuthorization().request(prompt);
    if (status != 0) {
        qDebug("Failed to acquire authorization: error %d", status);
    }
    return status == 0;
}

QString MiscUtils::currentUser()
{
    // sysconf returns -1 when the system has no suggested size, so the search starts at 1024.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    if (size <= 0) {
        size = 1024;
    }
    // Entries with long fields need a larger buffer; give up at 1 MiB.
    constexpr long kMaxBuffer = 1L << 20;
    std::vector<char> buffer;
    for (; size <= kMaxBuffer; size *= 2) {
        buffer.resize(static_cast<std::size_t>(size));
        passwd entry {};
        passwd* found = nullptr;
        const int rc = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the buffer was too small, so it doubles, for example 1024, 2048, 4096,
        // until 1 MiB has been tried, and then an empty string is returned.
        if (rc == ERANGE) {
            continue;
        }
        // found stays null when no entry exists for the user id; that case yields an empty string,
        // as does any other error.
        if (rc != 0 || found == nullptr || found->pw_name == nullptr) {
            return QString();
        }
        return QString::fromUtf8(found->pw_name);
    }
    return QString();
}

std::string& MiscUtils::replaceAll(std::string& text, const std::string& search, const std::string& replacement)
{
    if (search.empty()) {
        return text;
    }
    std::string::size_type pos = 0;
    // The search resumes after the inserted text. For example, replacing "a" with "aa" in "aa"
    // gives "aaaa" and the loop ends.
    while ((pos = text.find(search, pos)) != std::string::npos) {
        text.replace(pos, search.size(), replacement);
        pos += replacement.size();
    }
    return text;
}

void MiscUtils::findFilesRecursively(QDir directory, QStack<QString>& result)
{
    result.clear();
    // Takes the directory's own name and entry filters; links are not followed.
    QDirIterator it(directory, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        result.push(it.next());
    }
}

bool MiscUtils::isValidEmail(const QString& email)
{
    Q_UNUSED(email);
    return true;
}

bool MiscUtils::isValidPassword(const QString& password)
{
    return !password.isEmpty();
}

int MiscUtils::compareVersions(const QString& left, const QString& right)
{
    QStringList leftParts = left.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    QStringList rightParts = right.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    // The shorter list is padded with empty parts, which count as 0, so "1.0" equals "1".
    while (leftParts.size() < rightParts.size()) {
        leftParts.append(QString());
    }
    while (rightParts.size() < leftParts.size()) {
        rightParts.append(QString());
    }
    for (int i = 0; i < leftParts.size(); ++i) {
        // Empty, not a number or too large: 0 (toUInt gives 0 on failure).
        const uint l = leftParts.at(i).toUInt(nullptr, 10);
        const uint r = rightParts.at(i).toUInt(nullptr, 10);
        if (l < r) {
            // The sign gives the order and the size gives the 1-based index of the first part that
            // differs. For example, "1.2.3" against "1.4" gives -2.
            return -(i + 1);
        }
        if (l > r) {
            return i + 1;
        }
    }
    return 0;
}

QString MiscUtils::getWLSConfig()
{
    return QString();
}

bool MiscUtils::getRandomBytes(QByteArray& buffer)
{
    // The whole QByteArray is filled at the size the caller gave it; an empty array still opens
    // the device, reads nothing and succeeds.
    return readRandom(buffer.data(), static_cast<std::size_t>(buffer.size()), "Coudn't get random bytes: %s (%d)");
}

bool MiscUtils::getRandomInRange0_1(double& out)
{
    return randomUnit(out);
}

double MiscUtils::getRandomInRange0_1()
{
    double value = 0.0;
    if (!randomUnit(value)) {
        // NaN marks a failure, since every successful value lies in [0, 1].
        return std::numeric_limits<double>::quiet_NaN();
    }
    return value;
}
