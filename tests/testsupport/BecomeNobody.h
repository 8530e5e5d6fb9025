#pragma once

// For the helper programs of the tests that act as another user: they start
// as root and call this before they make anything whose owner matters (a
// socket belongs to whoever created it).

#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace testsupport {

inline bool becomeNobody()
{
    const passwd* pw = ::getpwnam("nobody");
    if (!pw || ::setgroups(0, nullptr) != 0 || ::setgid(pw->pw_gid) != 0 || ::setuid(pw->pw_uid) != 0) {
        return false;
    }
    // Changing the user cleared the death signal that GuardedProcess set; the
    // test may have died meanwhile.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    return ::getuid() == pw->pw_uid && ::getppid() != 1;
}

} // namespace testsupport
