#include "platform/SignalPipe.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QVector>
#include <QtDebug>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace platform {

namespace {

// The write end for the handlers, -1 when there is no pipe. The count of
// handlers inside recordSignal() lets the owner close the pipe only once no
// handler can still write to its descriptor (or to a new file that got the
// same number).
std::atomic<int> g_writeFd {-1};
std::atomic<int> g_writers {0};

static_assert(std::atomic<int>::is_always_lock_free, "signal handlers need a lock-free atomic");

} // namespace

void recordSignal(int signo) noexcept
{
    // One byte per signal: every signal number fits.
    if (signo <= 0 || signo > 255) {
        return;
    }
    const int savedErrno = errno;
    ++g_writers;
    const int fd = g_writeFd.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signo);
        ssize_t written;
        do {
            written = ::write(fd, &byte, 1);
        } while (written < 0 && errno == EINTR);
    }
    --g_writers;
    errno = savedErrno;
}

SignalPipe::SignalPipe(QObject* parent)
    : QObject(parent)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("Cannot create the signal pipe: %s; signals are not handled", std::strerror(errno));
        return;
    }
    int expected = -1;
    if (!g_writeFd.compare_exchange_strong(expected, fds[1])) {
        qWarning("A signal pipe exists already; this one records nothing");
        ::close(fds[0]);
        ::close(fds[1]);
        return;
    }
    m_readFd = fds[0];
    m_writeFd = fds[1];
    m_notifier = new QSocketNotifier(m_readFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalPipe::readRecorded);
}

SignalPipe::~SignalPipe()
{
    if (m_writeFd < 0) {
        return;
    }
    delete m_notifier;
    g_writeFd.store(-1);
    // A handler that read the old descriptor finishes its single write first.
    while (g_writers.load() != 0) {
        ::sched_yield();
    }
    ::close(m_writeFd);
    ::close(m_readFd);
}

bool SignalPipe::isValid() const
{
    return m_writeFd >= 0;
}

void SignalPipe::readRecorded()
{
    // Read first, then emit: a receiver may delete this object. A bounded
    // share per wake-up, so a stream of signals cannot hold the loop; the
    // notifier wakes us again for the rest.
    constexpr int kMaxReadsPerWakeUp = 64;
    QVector<int> recorded;
    unsigned char buffer[256];
    for (int reads = 0; reads < kMaxReadsPerWakeUp; ++reads) {
        const ssize_t got = ::read(m_readFd, buffer, sizeof buffer);
        if (got > 0) {
            for (ssize_t i = 0; i < got; ++i) {
                recorded.append(buffer[i]);
            }
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            qWarning("Cannot read the signal pipe: %s", std::strerror(errno));
        }
        break;
    }
    const QPointer<SignalPipe> self(this);
    for (const int signo : qAsConst(recorded)) {
        if (self.isNull()) {
            return;
        }
        emit signalRecorded(signo);
    }
}

} // namespace platform
