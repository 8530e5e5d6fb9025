// The About request through the agent's own code, beside the least that any
// client of the link must do, over the same loopback and against the same
// peer:
//   Agent: an IpcAboutBoxInfoCommand stored in the director, one tick, the
//     transmitter, codec and transport put the frame on the wire; the peer
//     answers; transport, codec and observer bring sigAboutBox to a slot.
//   Bare:  an IpcMessage serialised and written as one length-prefixed frame
//     on a plain QTcpSocket; the peer answers; the client cuts and parses it.
// Both wait for the answer in a QEventLoop, as the agent does. The ticks are
// delivered by hand: in the running agent a stored command waits for the
// next tick of 1000 ms besides. The Pipelined runs put 1000 requests on the
// wire at once and count the answers per second. Run by hand or through
// scripts/perf, which compares the medians.

#include "ManualTickDirector.h"
#include "commands/IpcAboutBoxInfoCommand.h"
#include "commands/IpcConfigCommand.h"
#include "ipc/IpcAboutBoxInfo.h"
#include "ipc/IpcClientObserver.h"
#include "proto/xanoIpc.pb.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

#include "LoopbackListener.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

constexpr int kPipelined = 1000;
// A period without a single answer: only a broken link gets here.
constexpr int kWatchdogMs = 10000;
constexpr std::size_t kMaxPayload = 1024 * 1024;

std::string frameOf(const std::string& payload)
{
    std::string frame(4, '\0');
    qToBigEndian(static_cast<qint32>(payload.size()), frame.data());
    return frame + payload;
}

bool isAboutRequest(const xanoIpc::IpcMessage& message)
{
    return message.type() == xanoIpc::COMMAND && message.direction() == xanoIpc::QUERY
        && message.query().command().command() == xanoIpc::CommandQuery::COMMAND_ABOUT_BOX_INFO;
}

// The daemon's side, on a thread of its own with blocking sockets, so that
// both clients meet the same peer: each About request it reads is parsed and
// answered with the About data; the answers to one read go out in one write.
class AboutPeer
{
public:
    AboutPeer()
    {
        m_listener = bench::listenOnLoopback("about peer", m_port);
        m_thread = std::thread([this] { serve(); });
    }
    // The client must have closed its side first.
    ~AboutPeer()
    {
        m_thread.join();
        ::close(m_listener);
    }
    quint16 port() const { return m_port; }
    bool failed() const { return m_failed; }

private:
    void serve()
    {
        const int connection = ::accept(m_listener, nullptr, nullptr);
        if (connection < 0) {
            m_failed = true;
            return;
        }
        // The peer must never be what holds an answer back.
        const int on = 1;
        ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        std::string in;
        std::string out;
        char buffer[64 * 1024];
        for (;;) {
            const ssize_t received = ::recv(connection, buffer, sizeof(buffer), 0);
            if (received <= 0) {
                break;
            }
            in.append(buffer, static_cast<std::size_t>(received));
            std::size_t at = 0;
            out.clear();
            while (in.size() - at >= 4) {
                const auto length = static_cast<std::size_t>(qFromBigEndian<qint32>(in.data() + at));
                if (length > kMaxPayload) {
                    m_failed = true;
                    break;
                }
                if (in.size() - at - 4 < length) {
                    break;
                }
                xanoIpc::IpcMessage request;
                if (!request.ParseFromArray(in.data() + at + 4, static_cast<int>(length)) || !isAboutRequest(request)) {
                    m_failed = true;
                    break;
                }
                at += 4 + length;
                xanoIpc::IpcMessage answer;
                answer.set_type(xanoIpc::ABOUT_INFO);
                answer.set_direction(xanoIpc::QUERY);
                answer.mutable_query()->mutable_about()->set_qozserver("mdm.example.test");
                answer.mutable_query()->mutable_about()->set_lastcommunicationtime("2026-01-01 10:00:00");
                out += frameOf(answer.SerializePartialAsString());
            }
            in.erase(0, at);
            if (m_failed || !sendAll(connection, out)) {
                break;
            }
        }
        ::close(connection);
    }

    static bool sendAll(int connection, const std::string& bytes)
    {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_failed {false};
    std::thread m_thread;
};

// Runs the loop until quit() or until a whole watchdog period passes without
// a quit(); wait() is false on the latter. The watchdog is started once, so
// that the runs carry no timer of their own.
class Waiter
{
public:
    Waiter()
    {
        QObject::connect(&m_watchdog, &QTimer::timeout, &m_loop, [this] {
            if (m_quits == m_quitsSeen) {
                m_timedOut = true;
                m_loop.quit();
            }
            m_quitsSeen = m_quits;
        });
        m_watchdog.start(kWatchdogMs);
    }
    void quit()
    {
        ++m_quits;
        m_loop.quit();
    }
    bool wait()
    {
        m_loop.exec();
        return !m_timedOut;
    }

private:
    QEventLoop m_loop;
    QTimer m_watchdog;
    quint64 m_quits = 0;
    quint64 m_quitsSeen = 0;
    bool m_timedOut = false;
};

// The agent's client side: the director with its IPC transmitter, linked to
// the peer by the connect command, as the controller does it.
class AgentClient
{
public:
    explicit AgentClient(quint16 port)
    {
        IpcClientObserver* observer = m_director.getIpcMessageObserver();
        QObject::connect(observer, &IpcClientObserver::sigAboutBox, observer, [this](IpcAboutBoxInfo* message) {
            m_ok = m_ok && !message->payload().qozserver().empty();
            delete message;
            if (++m_answered >= m_expected) {
                m_waiter.quit();
            }
        });
        QObject::connect(&m_director, &CommandDirectorAgent::sigIpcConnected, observer, [this] {
            m_connected = true;
            m_waiter.quit();
        });
        auto* connect = new IpcConfigCommand();
        connect->init();
        connect->setConnectHost("127.0.0.1");
        connect->setListenPort(port);
        connect->makeCommandPeriodic(IpcConfigCommand::name(), 10);
        m_director.storeCommand(connect);
        m_director.ticks(1);
        m_connected = m_waiter.wait() && m_connected;
        // As the controller does once the link is up.
        m_director.removePeriodicCommand(IpcConfigCommand::name());
    }

    bool connected() const { return m_connected; }

    // Stores `count` About commands, ticks once, waits for every answer.
    bool roundTrips(int count)
    {
        m_expected = m_answered + count;
        for (int i = 0; i < count; ++i) {
            m_director.storeCommand(new IpcAboutBoxInfoCommand());
        }
        m_director.tick();
        return m_waiter.wait() && m_ok && m_answered == m_expected;
    }

private:
    testsupport::ManualTickDirector m_director;
    Waiter m_waiter;
    qint64 m_answered = 0;
    qint64 m_expected = 0;
    bool m_connected = false;
    bool m_ok = true;
};

// The bare client: a QTcpSocket, protobuf and the frame written by hand.
class BareClient
{
public:
    explicit BareClient(quint16 port)
    {
        QObject::connect(&m_socket, &QTcpSocket::readyRead, &m_socket, [this] { onReadyRead(); });
        QObject::connect(&m_socket, &QTcpSocket::connected, &m_socket, [this] { m_waiter.quit(); });
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        m_waiter.wait();
    }

    bool connected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }

    bool roundTrips(int count)
    {
        m_expected = m_answered + count;
        for (int i = 0; i < count; ++i) {
            xanoIpc::IpcMessage request;
            request.set_type(xanoIpc::COMMAND);
            request.set_direction(xanoIpc::QUERY);
            request.mutable_query()->mutable_command()->set_command(xanoIpc::CommandQuery::COMMAND_ABOUT_BOX_INFO);
            const std::string frame = frameOf(request.SerializePartialAsString());
            m_socket.write(frame.data(), static_cast<qint64>(frame.size()));
        }
        return m_waiter.wait() && m_ok && m_answered == m_expected;
    }

private:
    void onReadyRead()
    {
        m_in += m_socket.readAll();
        int at = 0;
        while (m_in.size() - at >= 4) {
            const int length = qFromBigEndian<qint32>(m_in.constData() + at);
            if (m_in.size() - at - 4 < length) {
                break;
            }
            xanoIpc::IpcMessage answer;
            m_ok = m_ok && answer.ParseFromArray(m_in.constData() + at + 4, length)
                && answer.type() == xanoIpc::ABOUT_INFO && !answer.query().about().qozserver().empty();
            at += 4 + length;
            ++m_answered;
        }
        m_in.remove(0, at);
        if (m_answered >= m_expected) {
            m_waiter.quit();
        }
    }

    QTcpSocket m_socket;
    Waiter m_waiter;
    QByteArray m_in;
    qint64 m_answered = 0;
    qint64 m_expected = 0;
    bool m_ok = true;
};

template <typename Client>
void roundTrips(benchmark::State& state, int perIteration)
{
    AboutPeer peer;
    {
        Client client(peer.port());
        if (!client.connected()) {
            state.SkipWithError("no connection to the peer");
            return;
        }
        for (auto _ : state) {
            if (!client.roundTrips(perIteration)) {
                state.SkipWithError("an answer went missing");
                break;
            }
        }
    }
    if (peer.failed()) {
        state.SkipWithError("the peer read something other than About requests");
    }
    state.SetItemsProcessed(state.iterations() * perIteration);
}

void BM_AboutRoundTrip_Agent(benchmark::State& state)
{
    roundTrips<AgentClient>(state, 1);
}

void BM_AboutRoundTrip_Bare(benchmark::State& state)
{
    roundTrips<BareClient>(state, 1);
}

void BM_AboutPipelined_Agent(benchmark::State& state)
{
    roundTrips<AgentClient>(state, kPipelined);
}

void BM_AboutPipelined_Bare(benchmark::State& state)
{
    roundTrips<BareClient>(state, kPipelined);
}

} // namespace

BENCHMARK(BM_AboutRoundTrip_Agent)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AboutRoundTrip_Bare)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AboutPipelined_Agent)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AboutPipelined_Bare)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The link's debug records would break into the table.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
