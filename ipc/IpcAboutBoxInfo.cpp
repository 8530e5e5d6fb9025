/*
 * Wraps a copy of an AboutBoxInfo payload and fills the caller's kind struct with this wrapper's
 * query-side kind.
 */
#include "ipc/IpcAboutBoxInfo.h"

IpcAboutBoxInfo::IpcAboutBoxInfo() = default;

IpcAboutBoxInfo::IpcAboutBoxInfo(const xanoIpc::AboutBoxInfo& payload)
{
    m_payload.CopyFrom(payload);
}

IpcAboutBoxInfo::~IpcAboutBoxInfo() = default;

MarvikMessage::marvik_message_t& IpcAboutBoxInfo::getMessageType(marvik_message_t& type) const
{
    type.messageType = 10;
    type.isResponse = 0;
    return type;
}
