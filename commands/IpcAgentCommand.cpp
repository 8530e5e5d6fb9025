/*
 * Keeps the last query that a subclass built, hands it out as the message, and deletes it with the
 * command.
 */
#include "commands/IpcAgentCommand.h"

#include "ipc/IpcCommandQuery.h"

IpcAgentCommand::IpcAgentCommand() = default;

IpcAgentCommand::~IpcAgentCommand()
{
    delete message;
}

const MarvikMessage* IpcAgentCommand::getMessage() const
{
    return message;
}

void IpcAgentCommand::replaceMessage(IpcCommandQuery* query)
{
    // Passing the query already held changes nothing; without this check, that query would be
    // deleted while still in use.
    if (query != message) {
        IpcCommandQuery* previous = message;
        message = query;
        delete previous;
    }
}
