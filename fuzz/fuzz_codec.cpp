// The codec's decoding of one frame payload, as the adapter hands it over:
// any bytes give a wrapper or nothing, never a crash. A wrapper that encodes
// to a message the codec takes back must come back as the same class with
// the same payload.

#include "FuzzSupport.h"

#include "ipc/IpcGpbMessageDispatcher.h"
#include "ipc/MarvikMessage.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <typeinfo>

namespace {

const std::type_info& classOf(const MarvikMessage& message)
{
    return typeid(message);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    IpcGpbMessageDispatcher codec;
    std::unique_ptr<MarvikMessage> message(
        codec.messageWithData(reinterpret_cast<const char*>(data), static_cast<int>(size)));
    if (!message) {
        return 0;
    }
    const std::string encoded = codec.serializeMessage(message.get());
    std::unique_ptr<MarvikMessage> again(codec.messageWithData(encoded.data(), static_cast<int>(encoded.size())));
    if (!again) {
        // A wrapper left with its empty payload (the field was absent) lacks
        // the required fields and is not taken back: that is expected.
        return 0;
    }
    if (classOf(*again) != classOf(*message)) {
        fuzz::fail("a decoded wrapper came back as another class");
    }
    if (codec.serializeMessage(again.get()) != encoded) {
        fuzz::fail("a decoded wrapper came back with another payload");
    }
    return 0;
}
