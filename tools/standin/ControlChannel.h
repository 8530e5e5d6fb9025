#pragma once

#include "tools/standin/LineSplitter.h"

#include <QObject>
#include <QQueue>
#include <QString>
#include <QTimer>

#include <functional>

class QSocketNotifier;

namespace standin {

class StandinDaemon;

// One source of control lines (standard input or a script file), run in
// order: a `sleep` or `wait` holds back the lines behind it, not the daemon.
// Errors go to standard error as "<source>:<line>: <text>".
class ControlChannel final : public QObject
{
    Q_OBJECT
public:
    using ErrorSink = std::function<void(const QString& line)>;

    ControlChannel(const QString& name, StandinDaemon& daemon, ErrorSink errors, QObject* parent = nullptr);
    ~ControlChannel() override;

    // The whole script file, for feed(). False, with the reason in `error`,
    // when it cannot be read or is larger than kMaxScriptSize.
    static bool readScript(const QString& path, QByteArray& bytes, QString& error);
    // Follows a descriptor (standard input) until it ends or fails.
    void follow(int fd);
    // For callers that already hold the bytes; `finish` ends the source.
    void feed(const QByteArray& bytes, bool finish);

    // Script files larger than this are not read.
    static constexpr qint64 kMaxScriptSize = 16 * 1024 * 1024;
    // Lines waiting behind a `sleep` or `wait`; while this many wait, the
    // followed descriptor is not read.
    static constexpr int kMaxPendingLines = 1024;

signals:
    void quitRequested();

private:
    struct Pending
    {
        int number;
        LineSplitter::Line line;
    };

    void enqueue(const QVector<LineSplitter::Line>& lines);
    void run();
    void onReadable();
    void stopFollowing();
    void fail(int number, const QString& text);

    QString m_name;
    StandinDaemon& m_daemon;
    ErrorSink m_errors;
    LineSplitter m_splitter;
    QQueue<Pending> m_pending;
    int m_lineNumber = 0;
    QTimer m_pause;
    bool m_waitingForAgent = false;
    int m_waitLine = 0;
    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace standin
