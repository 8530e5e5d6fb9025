#pragma once

#include "ipc/MarvikMessage.h"
#include "proto/xanoIpc.pb.h"

// A command to the daemon (check for commands, About data, unenroll).
class IpcCommandQuery final : public MarvikMessage
{
public:
    // `command` must be a member of xanoIpc::CommandQuery::Command: the
    // generated setter stops the process on anything else.
    explicit IpcCommandQuery(unsigned command);
    explicit IpcCommandQuery(const xanoIpc::CommandQuery& payload);
    ~IpcCommandQuery() override;

    marvik_message_t& getMessageType(marvik_message_t& type) const override;

    const xanoIpc::CommandQuery& payload() const { return m_payload; }
    xanoIpc::CommandQuery& payload() { return m_payload; }

private:
    xanoIpc::CommandQuery m_payload;
};
