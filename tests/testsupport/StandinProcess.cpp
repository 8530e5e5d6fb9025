#include "StandinProcess.h"

#include "TestWait.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace testsupport {

namespace {

// Takes the complete lines out of `partial` after appending `bytes`.
QList<QByteArray> completeLines(QByteArray& partial, const QByteArray& bytes)
{
    // Bytes after the last newline stay in `partial` for the next call: "a\nb" gives ["a"] and
    // leaves "b". Only '\n' is removed from a line, so a '\r' before it stays in the line.
    partial += bytes;
    QList<QByteArray> lines;
    int newline = 0;
    while ((newline = partial.indexOf('\n')) >= 0) {
        lines << partial.left(newline);
        partial.remove(0, newline + 1);
    }
    return lines;
}

} // namespace

QString StandinProcess::executable()
{
    return QStringLiteral(MGMTD_STANDIN_EXECUTABLE);
}

StandinProcess::StandinProcess(QObject* parent)
    : QObject(parent)
{
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &StandinProcess::readOutput);
    connect(&m_process, &QProcess::readyReadStandardError, this, &StandinProcess::readErrors);
}

StandinProcess::~StandinProcess()
{
    // Disconnecting first means output that arrives while the process is being stopped cannot
    // reach readOutput on an object that is already being destroyed.
    m_process.disconnect(this);
    m_process.stop();
}

bool StandinProcess::start(const QStringList& arguments, int ms, QString* error)
{
    QStringList all = arguments;
    if (!all.contains(QStringLiteral("--port"))) {
        all << QStringLiteral("--port") << QStringLiteral("0");
    }
    m_process.start(executable(), all);
    const QJsonObject listening = waitForEvent(QStringLiteral("listening"), ms);
    // This fails when no "listening" line arrived in time, when the process ended first, or when
    // some other line came before it.
    if (listening.isEmpty() || m_events.first() != listening) {
        if (error != nullptr) {
            *error = QStringLiteral("the stand-in did not come up: ") + m_errors.join(QLatin1Char('\n'));
        }
        return false;
    }
    // A missing "port" value turns into 0.
    m_port = static_cast<quint16>(listening.value(QStringLiteral("port")).toInt());
    return true;
}

void StandinProcess::command(const QByteArray& line)
{
    m_process.write(line + '\n');
}

QJsonObject StandinProcess::waitForEvent(const QString& name, int ms, int from, const Match& match, int* index)
{
    QJsonObject found;
    waitUntil(
        [&] {
            // Each wake scans again from `from`, so an event that arrived before the call is found
            // as well.
            for (int i = from; i < m_events.size(); ++i) {
                const QJsonObject& event = m_events.at(i);
                if (event.value(QStringLiteral("event")).toString() == name && (!match || match(event))) {
                    found = event;
                    if (index != nullptr) {
                        *index = i;
                    }
                    return true;
                }
            }
            // Once the process has ended no more lines can come, so the wait stops early and
            // `found` stays empty.
            return m_process.state() == QProcess::NotRunning;
        },
        ms);
    return found;
}

QJsonObject StandinProcess::waitForMessage(const char* dir, const QString& type, int ms, int from, int* index)
{
    return waitForEvent(
        QStringLiteral("message"), ms, from,
        [dir, type](const QJsonObject& event) {
            return event.value(QStringLiteral("dir")).toString() == QLatin1String(dir)
                && event.value(QStringLiteral("type")).toString() == type;
        },
        index);
}

bool StandinProcess::waitForErrorLines(int count, int ms)
{
    // The second test tells a wait that reached `count` apart from one that stopped because the
    // process ended.
    return waitUntil([&] { return m_errors.size() >= count || m_process.state() == QProcess::NotRunning; }, ms)
        && m_errors.size() >= count;
}

bool StandinProcess::waitForExit(int ms)
{
    return waitUntil([&] { return m_process.state() == QProcess::NotRunning; }, ms);
}

void StandinProcess::readOutput()
{
    for (const QByteArray& line : completeLines(m_outputPartial, m_process.readAllStandardOutput())) {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
        // Valid JSON that is not an object, such as an array, also gets the "(not JSON)"
        // placeholder.
        if (parseError.error == QJsonParseError::NoError && document.isObject()) {
            m_events << document.object();
        } else {
            m_events << QJsonObject {{QStringLiteral("event"), QStringLiteral("(not JSON)")},
                {QStringLiteral("text"), QString::fromUtf8(line)}};
        }
    }
}

void StandinProcess::readErrors()
{
    for (const QByteArray& line : completeLines(m_errorPartial, m_process.readAllStandardError())) {
        m_errors << QString::fromUtf8(line);
    }
}

} // namespace testsupport
