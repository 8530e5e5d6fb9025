/*
 * Looks a prompt up, word for word, in the table of the agent's own actions and returns that
 * action's id.
 */
#include "platform/PolkitActions.h"

namespace platform {

QString agentPolkitActionFor(const QString& prompt)
{
    for (const PolkitAction& action : kAgentPolkitActions) {
        if (prompt == QString::fromUtf8(action.prompt)) {
            return QString::fromLatin1(action.id);
        }
    }
    return QString();
}

} // namespace platform
