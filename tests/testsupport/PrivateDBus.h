#pragma once

#include "GuardedProcess.h"

#include <QString>
#include <QTemporaryDir>

namespace testsupport {

// A message bus daemon of the test's own, on an abstract socket of a unique
// name, with its files in a new folder under the temporary folder, so that no
// test touches the machine's buses. Point
// DBUS_SYSTEM_BUS_ADDRESS or DBUS_SESSION_BUS_ADDRESS at address() before the
// first use of that bus in the process: the toolkit connects once.
class PrivateDBus final
{
public:
    PrivateDBus() = default;
    ~PrivateDBus();
    PrivateDBus(const PrivateDBus&) = delete;
    PrivateDBus& operator=(const PrivateDBus&) = delete;

    // False, with the reason in `error`, when the daemon does not come up.
    bool start(QString* error = nullptr);
    void stop();
    QString address() const { return m_address; }

private:
    QTemporaryDir m_dir;
    GuardedProcess m_daemon;
    QString m_address;
};

} // namespace testsupport
