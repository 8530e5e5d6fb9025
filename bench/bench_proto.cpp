// Encode and decode cost of the envelopes the agent sends most.

#include "./proto/xanoIpc.pb.h"

#include <benchmark/benchmark.h>

namespace {

// A query with only the command set, so its encoding is the smallest envelope measured here.
xanoIpc::IpcMessage aboutRequest()
{
    xanoIpc::IpcMessage m;
    m.set_direction(xanoIpc::QUERY);
    m.set_type(xanoIpc::COMMAND);
    m.mutable_query()->mutable_command()->set_command(xanoIpc::CommandQuery::COMMAND_ABOUT_BOX_INFO);
    return m;
}

// A response whose proxy strings make up most of the encoded bytes, in contrast with the About
// request.
xanoIpc::IpcMessage settingsResponse()
{
    xanoIpc::IpcMessage m;
    m.set_direction(xanoIpc::RESPONSE);
    m.set_type(xanoIpc::SETTINGS);
    xanoIpc::IpcSettingsMessage* s = m.mutable_response()->mutable_settings()->mutable_settings();
    s->set_isshowtrayicon(true);
    s->set_isfollowloginswitch(false);
    s->set_isuseproxy(true);
    s->set_proxyhost("proxy.corp.example.test");
    s->set_proxyport(3128);
    s->set_isuseproxyauthorization(true);
    s->set_proxyuser("j.doe");
    s->set_proxypassword("correct horse battery staple");
    s->set_isenableservicedesk(true);
    return m;
}

void encode(benchmark::State& state, const xanoIpc::IpcMessage& message)
{
    for (auto _ : state) {
        // The Partial variant serialises without checking that required fields are set, and each
        // pass allocates a new string. DoNotOptimize stops the compiler from dropping the unused
        // result.
        std::string bytes = message.SerializePartialAsString();
        benchmark::DoNotOptimize(bytes);
    }
}

void decode(benchmark::State& state, const xanoIpc::IpcMessage& message)
{
    // Serialised once, outside the loop, so that only parsing is timed.
    const std::string bytes = message.SerializePartialAsString();
    for (auto _ : state) {
        // A new message each pass, so every parse starts from an empty object and its construction
        // is counted too.
        xanoIpc::IpcMessage parsed;
        bool ok = parsed.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()));
        benchmark::DoNotOptimize(ok);
    }
    // This lets the library report throughput; for example, 1,000,000 iterations of a 60-byte
    // message report 60,000,000 bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

void BM_EncodeAboutRequest(benchmark::State& state)
{
    encode(state, aboutRequest());
}

void BM_DecodeAboutRequest(benchmark::State& state)
{
    decode(state, aboutRequest());
}

void BM_EncodeSettingsResponse(benchmark::State& state)
{
    encode(state, settingsResponse());
}

void BM_DecodeSettingsResponse(benchmark::State& state)
{
    decode(state, settingsResponse());
}

} // namespace

BENCHMARK(BM_EncodeAboutRequest);
BENCHMARK(BM_DecodeAboutRequest);
BENCHMARK(BM_EncodeSettingsResponse);
BENCHMARK(BM_DecodeSettingsResponse);

BENCHMARK_MAIN();
