#pragma once

#include "GuardedProcess.h"

#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QVector>

#include <functional>

namespace testsupport {

// The daemon stand-in `mgmtd-standin` as a child process of the test, for
// end-to-end tests of the link. Its JSON log lines (standard output) and its
// error lines (standard error) are collected as they arrive; control lines go
// to its standard input. All waits take milliseconds as given: pass
// scaledMs() values.
class StandinProcess final : public QObject
{
    Q_OBJECT
public:
    using Match = std::function<bool(const QJsonObject&)>;

    static QString executable();

    explicit StandinProcess(QObject* parent = nullptr);
    ~StandinProcess() override;

    // Starts it with `arguments`, on a free port unless they name one, and
    // waits for its first line, which tells the port. False, with the reason
    // in `error`, when it does not come up.
    bool start(const QStringList& arguments, int ms, QString* error = nullptr);
    quint16 port() const { return m_port; }
    GuardedProcess& process() { return m_process; }

    // Writes one control line; the line end is added.
    void command(const QByteArray& line);

    // Every JSON line so far; a line that is not JSON shows as
    // {"event": "(not JSON)", "text": ...}.
    QVector<QJsonObject> events() const { return m_events; }
    // The first line at index `from` or later with "event" `name` for which
    // `match` (when given) holds, waiting for it; an empty object when none
    // comes. `index`, when given, receives its position.
    QJsonObject waitForEvent(
        const QString& name, int ms, int from = 0, const Match& match = Match(), int* index = nullptr);
    // A "message" line of direction `dir` ("in" or "out") and IpcMessageType name `type`.
    QJsonObject waitForMessage(const char* dir, const QString& type, int ms, int from = 0, int* index = nullptr);

    QStringList errorLines() const { return m_errors; }
    bool waitForErrorLines(int count, int ms);

    // Until the process has ended by itself.
    bool waitForExit(int ms);

private:
    void readOutput();
    void readErrors();

    GuardedProcess m_process;
    QByteArray m_outputPartial;
    QByteArray m_errorPartial;
    QVector<QJsonObject> m_events;
    QStringList m_errors;
    quint16 m_port = 0;
};

} // namespace testsupport
