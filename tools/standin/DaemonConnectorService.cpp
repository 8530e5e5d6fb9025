/*
 * Serves three D-Bus slots from values set beforehand or, when told to, answers each call from the
 * bus with an empty reply or an error instead. registerOn must succeed before a bus client can
 * reach the slots. The setters may run at any time and take effect on the next call.
 */
#include "tools/standin/DaemonConnectorService.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

const QString DaemonConnectorService::serviceName = QStringLiteral("com.vornmark.qozdaemonconnector");
const QString DaemonConnectorService::objectPath = QStringLiteral("/");

DaemonConnectorService::DaemonConnectorService(QObject* parent)
    : QObject(parent)
{ }

bool DaemonConnectorService::registerOn(QDBusConnection bus, bool replaceExisting)
{
    if (!bus.isConnected()) {
        qWarning("Connector service: no bus: %s", qUtf8Printable(bus.lastError().message()));
        return false;
    }
    if (!bus.registerObject(objectPath, this, QDBusConnection::ExportAllSlots)) {
        qWarning("Connector service: cannot export the object at %s", qUtf8Printable(objectPath));
        return false;
    }
    // With DontQueueService, a name already held makes the call fail at once rather than wait in
    // the queue. AllowReplacement lets a later claimer asking with ReplaceExistingService take the
    // name from this object.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
        serviceName,
        replaceExisting ? QDBusConnectionInterface::ReplaceExistingService : QDBusConnectionInterface::DontQueueService,
        QDBusConnectionInterface::AllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        qWarning("Connector service: cannot own %s: %s", qUtf8Printable(serviceName),
            reply.isValid() ? "the name is taken" : qUtf8Printable(reply.error().message()));
        // The object is unexported again, so a failed claim does not leave it reachable on the
        // bus.
        bus.unregisterObject(objectPath);
        return false;
    }
    return true;
}

QString DaemonConnectorService::commandURL()
{
    return answeredOtherwise() ? QString() : m_commandURL;
}

QString DaemonConnectorService::hardwareUUID()
{
    return answeredOtherwise() ? QString() : m_hardwareUUID;
}

bool DaemonConnectorService::isEnrolled()
{
    return answeredOtherwise() ? false : m_enrolled;
}

bool DaemonConnectorService::answeredOtherwise()
{
    // A direct C++ call has no D-Bus message to answer, so it always gets the stored values.
    if (m_answers == Answers::Values || !calledFromDBus()) {
        return false;
    }
    // With a delayed reply, Qt sends nothing for the slot's return value; the reply sent next is
    // the caller's only answer.
    setDelayedReply(true);
    if (m_answers == Answers::NoArguments) {
        connection().send(message().createReply());
    } else {
        connection().send(message().createErrorReply(QDBusError::Failed, QStringLiteral("told to fail")));
    }
    return true;
}
