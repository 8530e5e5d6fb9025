/*
 * Runs control lines from one source one at a time against the daemon. Bytes arrive either all at
 * once through feed() or piece by piece from a descriptor watched by a socket notifier. The line
 * splitter cuts them into lines, which are numbered and queued, and run() drains the queue until
 * it is empty or a sleep or wait starts the shared pause timer. That timer and the daemon's
 * agentConnected signal both resume run(). While kMaxPendingLines or more lines wait, the notifier
 * is disabled, and run() enables it again once the queue is below that.
 */
#include "tools/standin/ControlChannel.h"

#include "tools/standin/ControlCommand.h"
#include "tools/standin/StandinDaemon.h"

#include <QDateTime>
#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace standin {

// The splitter is bounded by kMaxControlLineLength; longer lines come out flagged tooLong and
// run() reports them instead of parsing them.
ControlChannel::ControlChannel(const QString& name, StandinDaemon& daemon, ErrorSink errors, QObject* parent)
    : QObject(parent)
    , m_name(name)
    , m_daemon(daemon)
    , m_errors(std::move(errors))
    , m_splitter(kMaxControlLineLength)
{
    m_pause.setSingleShot(true);
    // One timer serves both sleep and wait: expiring during a wait means no agent came in time, so
    // the wait line is reported and the lines behind it run anyway.
    connect(&m_pause, &QTimer::timeout, this, [this] {
        if (m_waitingForAgent) {
            m_waitingForAgent = false;
            fail(m_waitLine, QStringLiteral("no agent connected in time; going on"));
        }
        run();
    });
    // A connecting agent ends only a wait, and the timeout is stopped so it cannot also report a
    // failure; during a sleep the signal is ignored.
    connect(&m_daemon, &StandinDaemon::agentConnected, this, [this] {
        if (m_waitingForAgent) {
            m_waitingForAgent = false;
            m_pause.stop();
            run();
        }
    });
}

ControlChannel::~ControlChannel()
{
    // Deletes the notifier; the descriptor itself is not closed here.
    stopFollowing();
}

bool ControlChannel::readScript(const QString& path, QByteArray& bytes, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    // The size may change under us: never read more than the bound.
    bytes = file.read(kMaxScriptSize + 1);
    // Reading one byte past the bound tells an oversized file from one exactly at it:
    // kMaxScriptSize bytes pass, kMaxScriptSize + 1 fail.
    if (bytes.size() > kMaxScriptSize) {
        bytes.clear();
        error = QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(kMaxScriptSize);
        return false;
    }
    return true;
}

void ControlChannel::follow(int fd)
{
    // At most one descriptor is followed; any previous notifier goes first.
    stopFollowing();
    m_fd = fd;
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ControlChannel::onReadable);
}

void ControlChannel::feed(const QByteArray& bytes, bool finish)
{
    // With finish set, the splitter also hands out a last line that had no line end.
    enqueue(m_splitter.feed(bytes));
    if (finish) {
        enqueue(m_splitter.finish());
    }
    run();
}

void ControlChannel::enqueue(const QVector<LineSplitter::Line>& lines)
{
    for (const LineSplitter::Line& line : lines) {
        // Numbers count every line from 1, blank, comment and too-long lines included, so reported
        // numbers match the source's lines.
        m_pending.enqueue(Pending {++m_lineNumber, line});
    }
}

void ControlChannel::onReadable()
{
    char buffer[4096];
    const ssize_t count = ::read(m_fd, buffer, sizeof buffer);
    if (count > 0) {
        feed(QByteArray(buffer, static_cast<int>(count)), false);
        // Back-pressure: reading pauses until run() drains the queue below the limit.
        if (m_notifier && m_pending.size() >= kMaxPendingLines) {
            m_notifier->setEnabled(false);
        }
        return;
    }
    // An interrupted or would-block read is retried on the next notification.
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
        return;
    }
    if (count < 0) {
        // For instance a terminal that a background process may not read.
        m_errors(QStringLiteral("%1: cannot read (%2); no more commands from it")
                     .arg(m_name, QString::fromLocal8Bit(std::strerror(errno))));
    }
    // A read of 0 (end of input) or a failed read ends the source; finishing the splitter still
    // runs a last unterminated line.
    stopFollowing();
    feed(QByteArray(), true);
}

void ControlChannel::stopFollowing()
{
    delete m_notifier;
    m_notifier = nullptr;
    m_fd = -1;
}

void ControlChannel::run()
{
    // Stops as soon as a sleep or wait starts, leaving the rest queued for the timer or the
    // agentConnected handler.
    while (!m_pending.isEmpty() && !m_pause.isActive() && !m_waitingForAgent) {
        const Pending item = m_pending.dequeue();
        if (item.line.tooLong) {
            fail(item.number, QStringLiteral("the line is longer than %1 bytes; ignored").arg(kMaxControlLineLength));
            continue;
        }
        ControlCommand command;
        QString error;
        if (!parseControlLine(item.line.text, QDateTime::currentSecsSinceEpoch(), command, error)) {
            fail(item.number, error);
            continue;
        }
        // Commands with no failure result (nothing, settings, sleep, wait) leave done true.
        bool done = true;
        switch (command.kind) {
        case ControlCommand::Kind::Nothing:
            break;
        case ControlCommand::Kind::Send:
            done = m_daemon.sendMessage(command.message, error);
            break;
        case ControlCommand::Kind::Raw:
            done = m_daemon.sendRaw(command.bytes, error);
            break;
        case ControlCommand::Kind::Settings:
            m_daemon.changeSettings(command.settings);
            break;
        case ControlCommand::Kind::About:
            done = m_daemon.sendAboutInfo(error);
            break;
        case ControlCommand::Kind::Drop:
            done = m_daemon.dropAgent(error);
            break;
        case ControlCommand::Kind::Sleep:
            m_pause.start(command.ms);
            break;
        case ControlCommand::Kind::WaitForAgent:
            // With an agent already connected, a wait finishes at once.
            if (!m_daemon.isAgentConnected()) {
                m_waitingForAgent = true;
                m_waitLine = item.number;
                m_pause.start(command.ms);
            }
            break;
        case ControlCommand::Kind::Quit:
            // Drops every queued line and returns before the notifier check below.
            m_pending.clear();
            emit quitRequested();
            return;
        }
        if (!done) {
            fail(item.number, error);
        }
    }
    if (m_notifier && !m_notifier->isEnabled() && m_pending.size() < kMaxPendingLines) {
        m_notifier->setEnabled(true);
    }
}

void ControlChannel::fail(int number, const QString& text)
{
    // Example: a source named script failing on its seventh line reports "script:7: <text>".
    m_errors(QStringLiteral("%1:%2: %3").arg(m_name).arg(number).arg(text));
}

} // namespace standin
