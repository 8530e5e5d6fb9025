// A helper process for the single-instance tests. It prints one line per event
// (flushed at once) and leaves when its standard input reaches its end or
// brings the line "quit", so it never outlives the test that started it.
//
//   peer <id>                         serve a peer; "received:<hex>"; closes
//                                     the connection of the message "close"
//   send <id> <message> <timeout> [block]   "sent=1" or "sent=0"
//   lock <path> <r|w>                 "locked=1|0"; stdin "unlock" releases
//   counter <lockpath> <file> <n>     n times: take the list's lock, add 1
//   app <appId> [message]             a single-instance application; stdin
//                                     "self" tests and messages its own id
//   core <id> [message]               a single-instance core application
//   fileopen <appId> <file>           posts a file-open event to itself
//   connect <socketpath> <message> [--as-nobody]
//   drip <socketpath> <message> <ms>  sends the message's length, then one
//                                     byte of it every <ms>; "closed after=<n>"
//                                     once the server has closed the connection
//
// Messages are given in hex ("" for empty), or as "@path" to read the bytes
// from a file.

#include "app/singleinstance/InstancesLock.h"
#include "app/singleinstance/QtLocalPeer.h"
#include "app/singleinstance/QtLockedFile.h"
#include "app/singleinstance/QtSingleApplication.h"
#include "app/singleinstance/QtSingleCoreApplication.h"
#include "tests/testsupport/BecomeNobody.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileOpenEvent>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QTimer>
#include <QtEndian>

#include <cstdio>
#include <functional>
#include <unistd.h>

using namespace SharedTools;

namespace {

void say(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QString decodeMessage(const char* arg)
{
    if (arg[0] == '@') {
        QFile file(QString::fromLocal8Bit(arg + 1));
        if (!file.open(QIODevice::ReadOnly)) {
            say("error=cannot read " + QByteArray(arg + 1));
            std::exit(2);
        }
        const QByteArray bytes = file.readAll();
        return QString::fromUtf8(bytes.constData(), bytes.size());
    }
    // Not the QByteArray overload: it would stop at an inner zero byte.
    const QByteArray bytes = QByteArray::fromHex(arg);
    return QString::fromUtf8(bytes.constData(), bytes.size());
}

QByteArray hex(const QString& text)
{
    return text.toUtf8().toHex();
}

// Calls `onLine` for each line of standard input and quits the application
// at its end or at "quit".
class StdinWatcher final : public QObject
{
public:
    explicit StdinWatcher(std::function<void(const QByteArray&)> onLine = {})
        : m_notifier(STDIN_FILENO, QSocketNotifier::Read)
        , m_onLine(std::move(onLine))
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, [this] { readSome(); });
    }

private:
    void readSome()
    {
        char chunk[256];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            m_notifier.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        m_pending.append(chunk, static_cast<int>(n));
        int end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            const QByteArray line = m_pending.left(end);
            m_pending.remove(0, end + 1);
            if (line == "quit") {
                QCoreApplication::quit();
            } else if (m_onLine) {
                m_onLine(line);
            }
        }
    }

    QSocketNotifier m_notifier;
    std::function<void(const QByteArray&)> m_onLine;
    QByteArray m_pending;
};

int runPeer(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QtLocalPeer peer(nullptr, QString::fromUtf8(argv[2]));
    if (peer.isClient()) {
        say("client");
        return 3;
    }
    QObject::connect(&peer, &QtLocalPeer::messageReceived, [](const QString& message, QObject* socket) {
        say("received:" + hex(message));
        if (message == QLatin1String("close")) {
            qobject_cast<QLocalSocket*>(socket)->disconnectFromServer();
        }
    });
    StdinWatcher watcher;
    say("serving");
    return app.exec();
}

int runSend(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QtLocalPeer peer(nullptr, QString::fromUtf8(argv[2]));
    const bool block = argc > 5 && QByteArray(argv[5]) == "block";
    const bool sent = peer.sendMessage(decodeMessage(argv[3]), QByteArray(argv[4]).toInt(), block);
    say(sent ? "sent=1" : "sent=0");
    return 0;
}

int runLock(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QtLockedFile file(QString::fromUtf8(argv[2]));
    file.open(QIODevice::ReadWrite);
    const auto mode = QByteArray(argv[3]) == "r" ? QtLockedFile::ReadLock : QtLockedFile::WriteLock;
    say(file.lock(mode, false) ? "locked=1" : "locked=0");
    StdinWatcher watcher([&](const QByteArray& line) {
        if (line == "unlock") {
            say(file.unlock() ? "unlocked=1" : "unlocked=0");
        }
    });
    return app.exec();
}

int runCounter(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString lockPath = QString::fromUtf8(argv[2]);
    const int rounds = QByteArray(argv[4]).toInt();
    for (int i = 0; i < rounds; ++i) {
        const InstancesLock lock(lockPath);
        QFile counter(QString::fromUtf8(argv[3]));
        counter.open(QIODevice::ReadWrite);
        const int value = counter.readAll().trimmed().toInt();
        counter.seek(0);
        counter.write(QByteArray::number(value + 1) + '\n');
        counter.close();
    }
    say("done");
    return 0;
}

int runApp(int argc, char** argv)
{
    int exitCode = 0;
    {
        QtSingleApplication app(QString::fromUtf8(argv[2]), argc, argv);
        const bool running = app.isRunning();
        say("started pid=" + QByteArray::number(QCoreApplication::applicationPid())
            + " running=" + QByteArray::number(running ? 1 : 0) + " peer=" + QByteArray::number(app.peerPid()));
        const bool hasMessage = argc > 3;
        if (running) {
            if (hasMessage) {
                say(app.sendMessage(decodeMessage(argv[3]), 5000) ? "sent=1" : "sent=0");
            }
        } else {
            QObject::connect(&app, &QtSingleApplication::messageReceived,
                [](const QString& message, QObject*) { say("received:" + hex(message)); });
            StdinWatcher watcher([&app](const QByteArray& line) {
                if (line == "self") {
                    const qint64 self = QCoreApplication::applicationPid();
                    say("self running=" + QByteArray::number(app.isRunning(self) ? 1 : 0)
                        + " sent=" + QByteArray::number(app.sendMessage(QStringLiteral("x"), 1000, self) ? 1 : 0));
                }
            });
            say("serving");
            exitCode = app.exec();
        }
    }
    say("ended");
    return exitCode;
}

int runCore(int argc, char** argv)
{
    QtSingleCoreApplication app(QString::fromUtf8(argv[2]), argc, argv);
    if (app.isRunning()) {
        if (argc > 3) {
            say(app.sendMessage(decodeMessage(argv[3])) ? "sent=1" : "sent=0");
        }
        return 0;
    }
    QObject::connect(&app, &QtSingleCoreApplication::messageReceived,
        [](const QString& message) { say("received:" + hex(message)); });
    StdinWatcher watcher;
    say("serving");
    return app.exec();
}

int runFileOpen(int argc, char** argv)
{
    QtSingleApplication app(QString::fromUtf8(argv[2]), argc, argv);
    QObject::connect(&app, &QtSingleApplication::fileOpenRequest,
        [](const QString& file) { say("fileOpenRequest:" + file.toUtf8()); });
    QFileOpenEvent event(QString::fromUtf8(argv[3]));
    say(QCoreApplication::sendEvent(&app, &event) ? "handled=1" : "handled=0");
    return 0;
}

// Connects to the server at `path`; says why not when it cannot.
bool connectTo(QLocalSocket& socket, const char* path)
{
    socket.connectToServer(QString::fromUtf8(path));
    if (!socket.waitForConnected(5000)) {
        say("connected=0 error=" + QByteArray::number(socket.error()));
        return false;
    }
    return true;
}

// The length field in front of a message's text.
QByteArray lengthOf(const QByteArray& text)
{
    char length[4];
    qToBigEndian<qint32>(text.size(), length);
    return QByteArray(length, 4);
}

int runConnect(int argc, char** argv)
{
    if (argc > 4 && QByteArray(argv[4]) == "--as-nobody" && !testsupport::becomeNobody()) {
        say("error=cannot become nobody");
        return 2;
    }
    QCoreApplication app(argc, argv);
    QLocalSocket socket;
    if (!connectTo(socket, argv[2])) {
        return 0;
    }
    say("connected=1");
    const QByteArray text = decodeMessage(argv[3]).toUtf8();
    socket.write(lengthOf(text));
    socket.write(text);
    socket.waitForBytesWritten(5000);
    socket.waitForReadyRead(5000);
    say("answer=" + socket.readAll());
    return 0;
}

int runDrip(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLocalSocket socket;
    if (!connectTo(socket, argv[2])) {
        return 0;
    }
    const QByteArray text = decodeMessage(argv[3]).toUtf8();
    socket.write(lengthOf(text));
    socket.flush();
    int sent = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &socket, [&] {
        if (sent < text.size()) {
            socket.write(text.constData() + sent, 1);
            socket.flush();
            ++sent;
        }
    });
    QObject::connect(&socket, &QLocalSocket::readyRead, &socket, [&] { say("answer=" + socket.readAll()); });
    QObject::connect(&socket, &QLocalSocket::disconnected, &app, [&] {
        say("closed after=" + QByteArray::number(sent));
        QCoreApplication::quit();
    });
    StdinWatcher watcher;
    timer.start(QByteArray(argv[4]).toInt());
    return app.exec();
}

} // namespace

int main(int argc, char** argv)
{
    const QByteArray mode = argc > 2 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "peer") {
        return runPeer(argc, argv);
    }
    if (mode == "send" && argc > 4) {
        return runSend(argc, argv);
    }
    if (mode == "lock" && argc > 3) {
        return runLock(argc, argv);
    }
    if (mode == "counter" && argc > 4) {
        return runCounter(argc, argv);
    }
    if (mode == "app") {
        return runApp(argc, argv);
    }
    if (mode == "core") {
        return runCore(argc, argv);
    }
    if (mode == "fileopen" && argc > 3) {
        return runFileOpen(argc, argv);
    }
    if (mode == "connect" && argc > 3) {
        return runConnect(argc, argv);
    }
    if (mode == "drip" && argc > 4) {
        return runDrip(argc, argv);
    }
    std::fprintf(stderr, "usage: see the top of singleinstance_child.cpp\n");
    return 2;
}
