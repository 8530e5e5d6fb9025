#include "PrivateDBus.h"

#include "TestTimeouts.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace testsupport {

namespace {

// Anyone on this bus may own any name and call anyone; nothing is activated.
const char kConfig[] = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:abstract=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

bool fail(QString* error, const QString& reason)
{
    if (error != nullptr) {
        *error = reason;
    }
    return false;
}

} // namespace

PrivateDBus::~PrivateDBus()
{
    stop();
}

bool PrivateDBus::start(QString* error)
{
    if (!m_dir.isValid()) {
        return fail(error, QStringLiteral("no temporary folder: ") + m_dir.errorString());
    }
    const QString configPath = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile config(configPath);
    // An abstract socket: a path under a deep build folder can pass the 107
    // bytes a socket address holds. The folder's random name keeps it unique.
    const QString socketName = QStringLiteral("agent-test-bus-%1-%2")
                                   .arg(QCoreApplication::applicationPid())
                                   .arg(QFileInfo(m_dir.path()).fileName());
    if (!config.open(QIODevice::WriteOnly) || config.write(QString::fromLatin1(kConfig).arg(socketName).toUtf8()) < 0) {
        return fail(error, QStringLiteral("cannot write ") + configPath);
    }
    config.close();

    // Its complaints (about the file limit, when run as root) go to a file, shown
    // only when it does not come up; a pipe nobody reads could block it.
    const QString logPath = m_dir.filePath(QStringLiteral("bus.log"));
    m_daemon.setStandardErrorFile(logPath);
    m_daemon.start(QStringLiteral("dbus-daemon"),
        {QStringLiteral("--config-file=") + configPath, QStringLiteral("--print-address"), QStringLiteral("--nofork")});
    if (!m_daemon.waitForStarted(scaledMs(10000))) {
        return fail(error, QStringLiteral("dbus-daemon did not start: ") + m_daemon.errorString());
    }
    m_address = m_daemon.waitForLine(scaledMs(10000));
    if (m_address.isEmpty()) {
        m_daemon.stop();
        QFile log(logPath);
        const QString diagnostics = log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.read(4096)) : QString();
        return fail(error, QStringLiteral("dbus-daemon printed no address: ") + diagnostics);
    }
    return true;
}

void PrivateDBus::stop()
{
    m_daemon.stop();
    m_address.clear();
}

} // namespace testsupport
