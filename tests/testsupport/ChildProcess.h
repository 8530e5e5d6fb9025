#pragma once

#include "GuardedProcess.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

namespace testsupport {

// A child process for tests: starts a program, waits (bounded, with the event
// loop running) for a line of its output or for its end, and keeps everything
// it wrote. The child inherits our environment (TMPDIR included) unless told
// otherwise. A child still running at destruction is killed and reaped, and
// the kernel kills it if the test process dies first.
class ChildProcess final
{
public:
    ChildProcess();
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Added to, or replacing in, the inherited environment; before start().
    void setEnvironmentVariable(const QString& name, const QString& value);

    // False (and a message in errorText()) when the program does not start in time.
    bool start(const QString& program, const QStringList& arguments, int timeoutMs = 10000);

    // Waits until a whole line of standard output contains `text`; lines seen
    // before count too, except those an earlier waitForLine() consumed.
    // Returns the line, or an empty string (errorText() says why).
    QString waitForLine(const QString& text, int timeoutMs = 10000);
    // Waits until a whole line of standard error contains `text`, counting
    // every line so far; returns the line, or an empty string.
    QString waitForErrorLine(const QString& text, int timeoutMs = 10000);
    bool waitForExit(int timeoutMs = 10000);
    // Sends `signalNumber` to the child; false when it does not run.
    bool sendSignal(int signalNumber);

    bool write(const QByteArray& bytes);
    void closeStdin();
    void kill();

    // The process id given at start; kept after the end.
    qint64 pid() const;
    bool isRunning() const;
    // Exit code of a normal exit; -1 while running or after a crash.
    int exitCode() const;
    bool crashed() const;

    // Everything written so far, standard output and standard error apart.
    QString output();
    QString errorOutput();
    // All lines of standard output so far.
    QStringList outputLines();
    QString errorText() const { return m_error; }
    // Program, exit state and both outputs: for failure messages.
    QString describe();

private:
    bool waitUntil(const std::function<bool()>& done, int timeoutMs);
    void collect();

    GuardedProcess m_process;
    QProcessEnvironment m_environment;
    QByteArray m_out;
    QByteArray m_err;
    int m_consumedLines = 0;
    qint64 m_pid = 0;
    QString m_error;
};

} // namespace testsupport
