// Cost of the receiving side of the daemon link: one payload decoded and
// dispatched, and streams of frames over loopback through TcpClient, the
// adapter and the observer. Run by hand; e.g.
//   build/bench/bench_ipc --benchmark_filter=Stream1GiB
// The 1 GiB runs report the process's resident memory before and after and
// its peak, to show that memory stays flat whatever the stream's length.

#include "ipc/IpcClientObserver.h"
#include "ipc/IpcFrame.h"
#include "ipc/IpcGpbMessageDispatcher.h"
#include "ipc/IpcMessageAdapter.h"
#include "ipc/TcpClient.h"
#include "ipc/TrustedPeer.h"
#include "proto/xanoIpc.pb.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>

#include "LoopbackListener.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

namespace {

// The daemon's About answer: the most frequent small message it sends.
std::string aboutPayload(std::size_t serverLength)
{
    xanoIpc::IpcMessage message;
    message.set_type(xanoIpc::ABOUT_INFO);
    message.set_direction(xanoIpc::QUERY);
    xanoIpc::AboutBoxInfo* about = message.mutable_query()->mutable_about();
    about->set_qozserver(serverLength == 0 ? std::string("mdm.example.test") : std::string(serverLength, 's'));
    about->set_lastcommunicationtime("2026-01-01 10:00:00");
    return message.SerializePartialAsString();
}

// Resident memory now, in KiB.
long currentRssKiB()
{
    long pages = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long peakRssKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A peer on another thread that writes `chunk` over and over on one loopback
// connection, as fast as the reader takes it, and closes after the reader.
class Streamer
{
public:
    Streamer(QByteArray chunk, qint64 repeats)
        : m_chunk(std::move(chunk))
        , m_repeats(repeats)
    {
        m_listener = bench::listenOnLoopback("streamer", m_port);
        m_thread = std::thread([this] { run(); });
    }
    ~Streamer()
    {
        m_thread.join();
        ::close(m_listener);
    }
    quint16 port() const { return m_port; }

private:
    void run()
    {
        const int connection = ::accept(m_listener, nullptr, nullptr);
        if (connection < 0) {
            return;
        }
        for (qint64 i = 0; i < m_repeats; ++i) {
            const char* data = m_chunk.constData();
            qint64 left = m_chunk.size();
            while (left > 0) {
                const ssize_t written = ::send(connection, data, static_cast<size_t>(left), MSG_NOSIGNAL);
                if (written <= 0) {
                    ::close(connection);
                    return;
                }
                data += written;
                left -= written;
            }
        }
        // The link ends with the daemon's close, and frames still unread by
        // then go with it: the reader closes once it has them all.
        char byte = 0;
        while (::recv(connection, &byte, 1, 0) > 0) { }
        ::close(connection);
    }

    QByteArray m_chunk;
    qint64 m_repeats;
    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_thread;
};

// The receiving side as the transmitter assembles it, with one slot on
// sigAboutBox that takes each wrapper and deletes it.
struct Pipeline
{
    Pipeline()
        : adapter(&transport, &codec, &observer)
    {
        QObject::connect(&observer, &IpcClientObserver::sigAboutBox, &observer, [this](IpcAboutBoxInfo* message) {
            bytes += static_cast<qint64>(message->payload().qozserver().size());
            ++received;
            delete message;
            if (received == expected) {
                loop.quit();
            }
        });
        QObject::connect(&observer, &MessageObserver::sigError, &loop, &QEventLoop::quit);
    }

    IpcClientObserver observer;
    TcpClient transport;
    IpcGpbMessageDispatcher codec;
    IpcMessageAdapter adapter;
    QEventLoop loop;
    qint64 received = 0;
    qint64 expected = 0;
    qint64 bytes = 0;
};

// Streams `frames` copies of `payload`; returns false when the stream broke off.
bool streamFrames(const std::string& payload, qint64 frames, qint64 framesPerChunk)
{
    const QByteArray frame = IpcFrame::encode(payload.data(), static_cast<int>(payload.size()));
    const QByteArray chunk = frame.repeated(static_cast<int>(framesPerChunk));
    Streamer streamer(chunk, frames / framesPerChunk);
    Pipeline pipeline;
    pipeline.expected = frames / framesPerChunk * framesPerChunk;
    pipeline.transport.doOpen("127.0.0.1", streamer.port());
    pipeline.loop.exec();
    return pipeline.received == pipeline.expected;
}

void BM_BareParseFromArray(benchmark::State& state)
{
    const std::string payload = aboutPayload(0);
    for (auto _ : state) {
        xanoIpc::IpcMessage message;
        bool ok = message.ParseFromArray(payload.data(), static_cast<int>(payload.size()));
        benchmark::DoNotOptimize(ok);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(payload.size()));
}

// From the transport's frame signal to the slot: codec, observer, slot.
void BM_DecodeAndDispatch(benchmark::State& state)
{
    const std::string payload = aboutPayload(0);
    Pipeline pipeline;
    for (auto _ : state) {
        emit pipeline.transport.sigProcessData(payload.data(), static_cast<int>(payload.size()));
    }
    if (pipeline.received != static_cast<qint64>(state.iterations())) {
        state.SkipWithError("frames were lost");
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(payload.size()));
}

void stream(benchmark::State& state, std::size_t serverLength, qint64 frames, qint64 framesPerChunk)
{
    const std::string payload = aboutPayload(serverLength);
    const long rssBefore = currentRssKiB();
    for (auto _ : state) {
        if (!streamFrames(payload, frames, framesPerChunk)) {
            state.SkipWithError("the stream broke off");
            return;
        }
    }
    const int64_t perIteration = frames / framesPerChunk * framesPerChunk;
    state.SetItemsProcessed(state.iterations() * perIteration);
    state.SetBytesProcessed(
        state.iterations() * perIteration * static_cast<int64_t>(payload.size() + IpcFrame::kLengthFieldSize));
    state.counters["rss_before_MiB"] = static_cast<double>(rssBefore) / 1024.0;
    state.counters["rss_after_MiB"] = static_cast<double>(currentRssKiB()) / 1024.0;
    state.counters["rss_peak_MiB"] = static_cast<double>(peakRssKiB()) / 1024.0;
}

void BM_StreamSmallFrames(benchmark::State& state)
{
    stream(state, 0, 200000, 1000);
}

void BM_Stream1MiBFrames(benchmark::State& state)
{
    stream(state, 1024 * 1024, 64, 1);
}

void BM_Stream1GiBSmallFrames(benchmark::State& state)
{
    const qint64 frameSize = static_cast<qint64>(aboutPayload(0).size()) + IpcFrame::kLengthFieldSize;
    stream(state, 0, (qint64(1) << 30) / frameSize, 1000);
}

void BM_Stream1GiB1MiBFrames(benchmark::State& state)
{
    stream(state, 1024 * 1024, 1024, 1);
}

} // namespace

BENCHMARK(BM_BareParseFromArray);
BENCHMARK(BM_DecodeAndDispatch);
BENCHMARK(BM_StreamSmallFrames)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stream1MiBFrames)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stream1GiBSmallFrames)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Stream1GiB1MiBFrames)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    // The streamer is this process: trust its user as the daemon.
    if (!qEnvironmentVariableIsSet(TrustedPeer::kUidVariable)) {
        qputenv(TrustedPeer::kUidVariable, QByteArray::number(::getuid()));
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
