#pragma once

#include "platform/AdminAuthorization.h"

#include <QString>

namespace platform {

// Administrator rights through polkit's pkcheck, checked on this very
// process, with the user asked through the session's authentication agent.
// polkit shows the message of the action it is asked for: the agent's own
// action for its prompt (PolkitActions.h) when polkit knows it, else polkit's
// generic administrator action with polkit's own text.
class PkcheckAuthorization final : public AdminAuthorization
{
public:
    static constexpr const char* kDefaultChecker = "/usr/bin/pkcheck";
    static constexpr const char* kDefaultActionQuery = "/usr/bin/pkaction";
    // Longer than the system bus's own 25 s, so that polkit's time-out
    // speaks first; ours is for a query that is stuck for good.
    static constexpr int kDefaultActionQueryTimeoutMs = 30000;
    // Our own status when the checker did not run to its end.
    static constexpr int kCheckerFailed = -1;

    explicit PkcheckAuthorization(QString checkerPath = QString::fromLatin1(kDefaultChecker),
        QString actionQueryPath = QString::fromLatin1(kDefaultActionQuery));

    // Fixed at build time on purpose: nothing from the environment may pick
    // the programs that decide. Tests point them at stand-ins.
    void setCheckerPath(const QString& path);
    const QString& checkerPath() const;
    void setActionQueryPath(const QString& path);
    const QString& actionQueryPath() const;
    void setActionQueryTimeout(int ms);

    int request(const QString& prompt) override;

    // "pid,starttime,uid" of this process; the start time keeps a recycled
    // pid from being taken for us. Empty when /proc cannot tell.
    static QString processSubject();

    // A short name for a checker's exit code, for the log.
    static const char* describe(int status);

private:
    // The action that pkcheck is asked for on `prompt`. Asks polkit (without
    // asking the user) whether it knows the agent's action; a debug record
    // says when it falls back to the generic one.
    QString actionFor(const QString& prompt) const;

    // Empty when polkit knows `actionId`, else why it does not (for the log).
    QString unknownBecause(const QString& actionId) const;

    QString m_checkerPath;
    QString m_actionQueryPath;
    int m_actionQueryTimeoutMs = kDefaultActionQueryTimeoutMs;
};

} // namespace platform
