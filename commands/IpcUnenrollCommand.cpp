/*
 * Builds a fresh unenroll command query at every send through replaceMessage, which deletes the
 * previous one, and always lets the send go on.
 */
#include "commands/IpcUnenrollCommand.h"

#include "ipc/IpcCommandQuery.h"
#include "proto/xanoIpc.pb.h"

IpcUnenrollCommand::IpcUnenrollCommand() = default;

IpcUnenrollCommand::~IpcUnenrollCommand() = default;

bool IpcUnenrollCommand::beforeSend()
{
    replaceMessage(new IpcCommandQuery(xanoIpc::CommandQuery::COMMAND_UNENROLL));
    return true;
}
