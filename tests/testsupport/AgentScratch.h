#pragma once

#include <QString>
#include <QTemporaryDir>

namespace testsupport {

class ChildProcess;

// The folders a started agent keeps to itself: its temporary folder (the
// instance list, lock files and sockets go there), its runtime folder and
// the folder of its debug flag file.
class AgentScratch final
{
public:
    AgentScratch();
    AgentScratch(const AgentScratch&) = delete;
    AgentScratch& operator=(const AgentScratch&) = delete;

    // False when the folders could not be made.
    bool isValid() const { return m_valid; }
    // "tmp", "run" or "flag" below the scratch folder.
    QString path(const char* name) const;
    // Creates or removes the debug flag file.
    bool setDebugFlag(bool on);
    // What the agents left in their temporary folder.
    QStringList leftovers() const;

    // The environment of an agent that uses these folders and reaches the
    // daemon on `daemonPort`; before `agent` starts.
    void applyTo(ChildProcess& agent, quint16 daemonPort) const;

private:
    QTemporaryDir m_dir;
    bool m_valid = false;
};

} // namespace testsupport
