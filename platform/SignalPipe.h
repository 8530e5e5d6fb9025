#pragma once

#include <QObject>

class QSocketNotifier;

namespace platform {

// Records that signal `signo` arrived, for the SignalPipe that exists, and
// does nothing when none does. Async-signal-safe and keeps errno: meant to be
// the whole work of a signal handler. A signal that finds the pipe full
// (tens of thousands unread) is lost.
void recordSignal(int signo) noexcept;

// A self-pipe between the signal handlers and the main loop: recordSignal()
// writes the signal's number into it, and this object reads it back and emits
// signalRecorded() from the event loop of the thread that created it. Create
// it on the main thread after the application object exists, so the effect
// of every signal runs on the main thread, never inside a handler. One at a
// time per process; a second one stays invalid.
class SignalPipe final : public QObject
{
    Q_OBJECT

public:
    explicit SignalPipe(QObject* parent = nullptr);
    ~SignalPipe() override;

    // False when the pipe could not be made or another one exists.
    bool isValid() const;

signals:
    // One emission per recorded signal, in the order they were recorded.
    void signalRecorded(int signo);

private:
    void readRecorded();

    int m_readFd = -1;
    int m_writeFd = -1;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace platform
