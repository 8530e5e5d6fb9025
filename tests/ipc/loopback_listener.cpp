// A TCP listener on 127.0.0.1 for the trusted-peer tests, owned by another
// user when asked. One line per event on standard output, flushed at once:
//
//   listening port=<port> uid=<uid>
//   accepted
//   closed bytes=<n>            what that connection brought before it ended
//
// Usage: loopback_listener [--as-nobody]
// It leaves at the end of its standard input, so it never outlives its test.

#include "tests/testsupport/BecomeNobody.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QVariant>

#include <cstdio>
#include <unistd.h>

namespace {

void say(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "--as-nobody" && !testsupport::becomeNobody()) {
        say("error=cannot become nobody");
        return 2;
    }
    QCoreApplication app(argc, argv);
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        say("error=" + server.errorString().toUtf8());
        return 1;
    }
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            say("accepted");
            const auto take = [socket] {
                socket->setProperty("bytes", socket->property("bytes").toLongLong() + socket->readAll().size());
            };
            QObject::connect(socket, &QTcpSocket::readyRead, socket, take);
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, take] {
                take();
                say("closed bytes=" + socket->property("bytes").toByteArray());
                socket->deleteLater();
            });
        }
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&input] {
        char chunk[64];
        if (::read(STDIN_FILENO, chunk, sizeof chunk) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    say("listening port=" + QByteArray::number(server.serverPort()) + " uid=" + QByteArray::number(::getuid()));
    return app.exec();
}
