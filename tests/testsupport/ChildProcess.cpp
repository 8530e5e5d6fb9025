/*
 * Runs a test's child program under GuardedProcess and keeps all it writes. collect() moves
 * pending output into m_out and m_err, and each reader calls it first. waitUntil runs a local
 * event loop that rechecks a condition on every output, finish or error signal, bounded by a
 * scaled timer; the line and exit waits build on it. Failures leave their reason in m_error.
 */
#include "ChildProcess.h"

#include "TestTimeouts.h"

#include <QEventLoop>
#include <QTimer>

#include <signal.h>

namespace testsupport {

ChildProcess::ChildProcess()
    : m_environment(QProcessEnvironment::systemEnvironment())
{
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
}

ChildProcess::~ChildProcess()
{
    // Killed and then reaped within a bounded wait, so no child outlives the object.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(scaledMs(5000));
    }
}

void ChildProcess::setEnvironmentVariable(const QString& name, const QString& value)
{
    m_environment.insert(name, value);
}

bool ChildProcess::start(const QString& program, const QStringList& arguments, int timeoutMs)
{
    // The environment is applied only here, so variables set after start() do not reach this
    // child.
    m_process.setProcessEnvironment(m_environment);
    m_process.start(program, arguments);
    if (!m_process.waitForStarted(scaledMs(timeoutMs))) {
        m_error = QStringLiteral("could not start %1: %2").arg(program, m_process.errorString());
        return false;
    }
    // Kept now because QProcess reports 0 once the process has ended.
    m_pid = m_process.processId();
    return true;
}

void ChildProcess::collect()
{
    m_out += m_process.readAllStandardOutput();
    m_err += m_process.readAllStandardError();
}

bool ChildProcess::waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    // A condition that already holds returns without entering the event loop.
    collect();
    if (done()) {
        return true;
    }
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    const auto check = [&] {
        collect();
        if (done()) {
            loop.quit();
        }
    };
    // Every signal that could change the outcome triggers a recheck. The connections are dropped
    // before returning, so `check`, which captures these locals, does not run afterwards.
    const auto c1 = QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &loop, check);
    const auto c2 = QObject::connect(&m_process, &QProcess::readyReadStandardError, &loop, check);
    const auto c3
        = QObject::connect(&m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop, check);
    const auto c4 = QObject::connect(&m_process, &QProcess::errorOccurred, &loop, check);
    deadline.start(scaledMs(timeoutMs));
    loop.exec();
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    QObject::disconnect(c3);
    QObject::disconnect(c4);
    collect();
    // A condition that holds at the very end still counts, even if the timer fired first.
    return !timedOut || done();
}

QString ChildProcess::waitForLine(const QString& text, int timeoutMs)
{
    QString found;
    // Rescans all of stdout on each check. For example "a\nb" splits into "a" and "b", and only
    // "a" is complete.
    const auto seen = [&] {
        const QStringList lines = QString::fromUtf8(m_out).split(QLatin1Char('\n'));
        // The last part is an unfinished line (or empty).
        for (int i = m_consumedLines; i < lines.size() - 1; ++i) {
            if (lines[i].contains(text)) {
                found = lines[i];
                // Marks every line up to and including the match as consumed, so the next
                // waitForLine starts after it.
                m_consumedLines = i + 1;
                return true;
            }
        }
        return false;
    };
    // An ended process stops the wait early. `found` stays null, so this is reported as a failure
    // instead of waiting out the timeout.
    const auto seenOrEnded = [&] { return seen() || m_process.state() == QProcess::NotRunning; };
    if (!waitUntil(seenOrEnded, timeoutMs) || found.isNull()) {
        m_error = QStringLiteral("no line with \"%1\" within %2 ms").arg(text).arg(timeoutMs);
        return QString();
    }
    return found;
}

QString ChildProcess::waitForErrorLine(const QString& text, int timeoutMs)
{
    QString found;
    const auto seen = [&] {
        const QStringList lines = QString::fromUtf8(m_err).split(QLatin1Char('\n'));
        // Stderr is rescanned from the first line each time, so repeated calls can return the same
        // line.
        for (int i = 0; i < lines.size() - 1; ++i) {
            if (lines[i].contains(text)) {
                found = lines[i];
                return true;
            }
        }
        return false;
    };
    const auto seenOrEnded = [&] { return seen() || m_process.state() == QProcess::NotRunning; };
    if (!waitUntil(seenOrEnded, timeoutMs) || found.isNull()) {
        m_error = QStringLiteral("no error line with \"%1\" within %2 ms").arg(text).arg(timeoutMs);
        return QString();
    }
    return found;
}

bool ChildProcess::sendSignal(int signalNumber)
{
    // A child that has ended, or never got a pid, is not signalled.
    if (!isRunning() || m_pid <= 0) {
        return false;
    }
    return ::kill(static_cast<pid_t>(m_pid), signalNumber) == 0;
}

bool ChildProcess::waitForExit(int timeoutMs)
{
    if (!waitUntil([&] { return m_process.state() == QProcess::NotRunning; }, timeoutMs)) {
        m_error = QStringLiteral("still running after %1 ms").arg(timeoutMs);
        return false;
    }
    return true;
}

bool ChildProcess::write(const QByteArray& bytes)
{
    // A partial write into QProcess's buffer counts as failure; otherwise this waits, bounded, for
    // the bytes to reach the child.
    if (m_process.write(bytes) != bytes.size()) {
        return false;
    }
    return m_process.waitForBytesWritten(scaledMs(5000));
}

void ChildProcess::closeStdin()
{
    m_process.closeWriteChannel();
}

void ChildProcess::kill()
{
    m_process.kill();
    m_process.waitForFinished(scaledMs(5000));
    // Collects after reaping so the child's last output is kept.
    collect();
}

qint64 ChildProcess::pid() const
{
    return m_pid;
}

bool ChildProcess::isRunning() const
{
    return m_process.state() != QProcess::NotRunning;
}

int ChildProcess::exitCode() const
{
    if (isRunning() || m_process.exitStatus() != QProcess::NormalExit) {
        return -1;
    }
    return m_process.exitCode();
}

bool ChildProcess::crashed() const
{
    return !isRunning() && m_process.exitStatus() == QProcess::CrashExit;
}

QString ChildProcess::output()
{
    collect();
    return QString::fromUtf8(m_out);
}

QString ChildProcess::errorOutput()
{
    collect();
    return QString::fromUtf8(m_err);
}

QStringList ChildProcess::outputLines()
{
    QStringList lines = output().split(QLatin1Char('\n'));
    // Drops the empty part after a final newline: "a\nb\n" gives two lines.
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

QString ChildProcess::describe()
{
    collect();
    QString state;
    if (isRunning()) {
        state = QStringLiteral("running");
    } else if (crashed()) {
        state = QStringLiteral("crashed");
    } else {
        state = QStringLiteral("exit code %1").arg(m_process.exitCode());
    }
    // Concatenated, not arg(): the outputs may hold "%1" themselves.
    return m_process.program() + QLatin1Char(' ') + m_process.arguments().join(QLatin1Char(' '))
        + QLatin1String(" (pid ") + QString::number(m_pid) + QLatin1String(", ") + state
        + QLatin1String(")\n--- stdout:\n") + QString::fromUtf8(m_out) + QLatin1String("--- stderr:\n")
        + QString::fromUtf8(m_err);
}

} // namespace testsupport
