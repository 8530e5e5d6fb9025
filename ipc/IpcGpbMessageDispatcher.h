#pragma once

#include "ipc/IMarvikMessageDispatcher.h"
#include "proto/xanoIpc.pb.h"

// The codec of the daemon link: the only place where the envelope
// xanoIpc::IpcMessage is built or taken apart. Keeps nothing between calls.
class IpcGpbMessageDispatcher final : public IMarvikMessageDispatcher
{
public:
    IpcGpbMessageDispatcher() = default;

    // Always null: the link carries one message per frame.
    QList<MarvikMessage*>* messagesWithData(const char* data, int length) override;
    MarvikMessage* messageWithData(const char* data, int length) override;
    std::string serializeMessage(const MarvikMessage* message) override;

    // A text form of `message` for logs, with the proxy password masked.
    std::string getDebugString(const xanoIpc::IpcMessage* message);
};
