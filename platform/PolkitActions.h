#pragma once

#include <QString>

#include <array>

namespace platform {

// polkit's own administrator action: polkit shows its own text for it.
inline constexpr const char* kGenericPolkitAction = "org.freedesktop.policykit.exec";

struct PolkitAction
{
    const char* id;
    // Word for word the prompt the agent asks with; polkit shows the
    // message of the policy file instead, which holds the same text.
    const char* prompt;
};

// The agent's own actions, one per administrator prompt. The policy file
// platform/polkit/com.vornmark.osxclient.agent.policy describes the same
// actions and must change with this table.
inline constexpr std::array<PolkitAction, 2> kAgentPolkitActions {{
    {"com.vornmark.osxclient.agent.options", "VORNMARK TAVRIN Agent Options dialog is opening."},
    {"com.vornmark.osxclient.agent.unenroll", "Your device will be removed from the TAVRIN portal."},
}};

// The agent's action for `prompt`, or an empty text when the prompt has
// none (a translated prompt has none either).
QString agentPolkitActionFor(const QString& prompt);

} // namespace platform
