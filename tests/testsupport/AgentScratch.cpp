/*
 * Gives agents a private temporary tree with tmp, flag and run folders and points their
 * environment at it. The constructor's && chain stops at the first failed step, and isValid()
 * reports the result. setDebugFlag toggles an empty flag file, leftovers lists everything in tmp
 * including hidden entries, and applyTo must run before the agent starts.
 */
#include "AgentScratch.h"

#include "ChildProcess.h"

#include <QDir>
#include <QFile>

namespace testsupport {

AgentScratch::AgentScratch()
{
    m_valid = m_dir.isValid();
    for (const char* folder : {"tmp", "flag", "run"}) {
        m_valid = m_valid && QDir(m_dir.path()).mkpath(QLatin1String(folder));
    }
    // Qt insists on a runtime folder of its owner alone.
    m_valid = m_valid && QFile::setPermissions(path("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString AgentScratch::path(const char* name) const
{
    return m_dir.filePath(QLatin1String(name));
}

bool AgentScratch::setDebugFlag(bool on)
{
    const QString flag = QDir(path("flag")).filePath(QStringLiteral("debug_enabled"));
    if (!on) {
        // QFile::remove returns false when the flag is already absent.
        return QFile::remove(flag);
    }
    QFile file(flag);
    // Opening write-only creates the empty file, which is closed when `file` goes out of scope.
    return file.open(QIODevice::WriteOnly);
}

QStringList AgentScratch::leftovers() const
{
    return QDir(path("tmp")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

void AgentScratch::applyTo(ChildProcess& agent, quint16 daemonPort) const
{
    agent.setEnvironmentVariable(QStringLiteral("TMPDIR"), path("tmp"));
    agent.setEnvironmentVariable(QStringLiteral("XDG_RUNTIME_DIR"), path("run"));
    agent.setEnvironmentVariable(QStringLiteral("AGENT_DEBUG_FLAG_DIR"), path("flag"));
    agent.setEnvironmentVariable(QStringLiteral("AGENT_DAEMON_PORT"), QString::number(daemonPort));
}

} // namespace testsupport
