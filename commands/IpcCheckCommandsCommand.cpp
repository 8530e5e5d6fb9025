/*
 * Builds a fresh check-commands query at every send through replaceMessage, which deletes the
 * previous one, and always lets the send go on.
 */
#include "commands/IpcCheckCommandsCommand.h"

#include "ipc/IpcCommandQuery.h"
#include "proto/xanoIpc.pb.h"

IpcCheckCommandsCommand::IpcCheckCommandsCommand() = default;

IpcCheckCommandsCommand::~IpcCheckCommandsCommand() = default;

bool IpcCheckCommandsCommand::beforeSend()
{
    replaceMessage(new IpcCommandQuery(xanoIpc::CommandQuery::COMMAND_CHECK_COMMANDS));
    return true;
}
