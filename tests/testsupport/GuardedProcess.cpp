/*
 * Wraps QProcess so its child dies with the test process. The constructor records this process's
 * id, the child asks the kernel for SIGKILL when its parent dies, and the destructor stops it.
 * waitForLine reads standard output line by line.
 */
#include "GuardedProcess.h"

#include "TestTimeouts.h"

#include <QDeadlineTimer>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace testsupport {

GuardedProcess::GuardedProcess(QObject* parent)
    : QProcess(parent)
    , m_parentPid(::getpid())
{ }

GuardedProcess::~GuardedProcess()
{
    stop();
}

QString GuardedProcess::waitForLine(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!canReadLine()) {
        if (state() == QProcess::NotRunning || deadline.hasExpired()) {
            return QString();
        }
        // At least 1 ms, because a negative timeout would wait without limit.
        waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
    }
    QString line = QString::fromLocal8Bit(readLine());
    // Strips any mix of line ends, e.g. "addr\r\n" becomes "addr".
    while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r'))) {
        line.chop(1);
    }
    return line;
}

void GuardedProcess::stop()
{
    if (state() == QProcess::NotRunning) {
        return;
    }
    terminate();
    // Worst case waits twice the scaled 5 s: once after SIGTERM, once after SIGKILL.
    if (!waitForFinished(scaledMs(5000))) {
        kill();
        waitForFinished(scaledMs(5000));
    }
}

// Runs in the child between fork and exec: async-signal-safe calls only.
void GuardedProcess::setupChildProcess()
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before the request took effect.
    if (::getppid() != m_parentPid) {
        ::_exit(127);
    }
}

} // namespace testsupport
