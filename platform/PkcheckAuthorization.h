#pragma once

#include "platform/AdminAuthorization.h"

#include <QString>

namespace platform {

// Administrator rights through polkit's pkcheck: the conventional
// administrator action, checked on this very process, with the user asked
// through the session's authentication agent. polkit shows its own prompt
// text; ours only reaches the debug log.
class PkcheckAuthorization final : public AdminAuthorization
{
public:
    static constexpr const char* kDefaultChecker = "/usr/bin/pkcheck";
    static constexpr const char* kAction = "org.freedesktop.policykit.exec";
    // Our own status when the checker did not run to its end.
    static constexpr int kCheckerFailed = -1;

    explicit PkcheckAuthorization(QString checkerPath = QString::fromLatin1(kDefaultChecker));

    // Fixed at build time on purpose: nothing from the environment may pick
    // the program that decides. Tests point it at a stand-in.
    void setCheckerPath(const QString& path);
    const QString& checkerPath() const;

    int request(const QString& prompt) override;

    // "pid,starttime,uid" of this process; the start time keeps a recycled
    // pid from being taken for us. Empty when /proc cannot tell.
    static QString processSubject();

    // A short name for a checker's exit code, for the log.
    static const char* describe(int status);

private:
    QString m_checkerPath;
};

} // namespace platform
