/*
 * Builds a fresh About-box command query at every send through replaceMessage, which deletes the
 * previous query, and always lets the send go on.
 */
#include "commands/IpcAboutBoxInfoCommand.h"

#include "ipc/IpcCommandQuery.h"
#include "proto/xanoIpc.pb.h"

IpcAboutBoxInfoCommand::IpcAboutBoxInfoCommand() = default;

IpcAboutBoxInfoCommand::~IpcAboutBoxInfoCommand() = default;

bool IpcAboutBoxInfoCommand::beforeSend()
{
    replaceMessage(new IpcCommandQuery(xanoIpc::CommandQuery::COMMAND_ABOUT_BOX_INFO));
    return true;
}
