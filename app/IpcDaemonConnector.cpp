#include "app/IpcDaemonConnector.h"

#include <QCoreApplication>
#include <QDBusAbstractInterface>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariant>

#include <memory>

namespace {

const QString kServiceName = QStringLiteral("com.vornmark.qozdaemonconnector");
const QString kObjectPath = QStringLiteral("/");
const char kInterface[] = "com.vornmark.qozdaemonconnector";
// A daemon that hangs must not freeze the caller's event loop for long.
constexpr int kCallTimeoutMs = 5000;

// Calls go to the unique name of one daemon process, never to whoever owns
// the service name at the time of the call.
class DaemonProxy final : public QDBusAbstractInterface
{
public:
    DaemonProxy(const QString& owner, const QDBusConnection& bus)
        : QDBusAbstractInterface(owner, kObjectPath, kInterface, bus, nullptr)
    {
        setTimeout(kCallTimeoutMs);
    }
};

std::unique_ptr<DaemonProxy> s_daemonConnector;

void logFailure(const QDBusMessage& reply)
{
    qDebug(
        "Proxy connection failed: %s", qUtf8Printable(reply.errorName() + QStringLiteral(": ") + reply.errorMessage()));
}

// One call to the bus daemon itself; an error reply when it fails.
QDBusMessage askBus(const QDBusConnection& bus, const QString& method, const QString& name)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"), method);
    call << name;
    return bus.call(call, QDBus::Block, kCallTimeoutMs);
}

// The first argument of the answer to `method` (invalid when it has none),
// or false when the call fails; a failed call drops the proxy.
bool ask(QDBusAbstractInterface* proxy, const QString& method, QVariant& answer)
{
    const QDBusMessage reply = proxy->call(method);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        logFailure(reply);
        releaseCmdAgent();
        return false;
    }
    answer = reply.arguments().value(0);
    return true;
}

bool askText(IpcDaemonConnector& connector, const QString& method, std::string& out)
{
    QDBusAbstractInterface* proxy = connector.qozDaemonConnector();
    if (proxy == nullptr) {
        return false;
    }
    QVariant answer;
    if (!ask(proxy, method, answer)) {
        return false;
    }
    if (answer.userType() != QMetaType::QString || answer.toString().isEmpty()) {
        qWarning("Daemon connector: the answer to %s holds no text", qUtf8Printable(method));
        out.clear();
        return false;
    }
    out = answer.toString().toStdString();
    return true;
}

} // namespace

IpcDaemonConnector::IpcDaemonConnector()
{
    releaseCmdAgent();
}

QDBusAbstractInterface* IpcDaemonConnector::qozDaemonConnector()
{
    const QDBusConnection bus = QDBusConnection::systemBus();
    if (s_daemonConnector) {
        // The proxy stays good while its daemon process is on the bus.
        const QDBusMessage reply = askBus(bus, QStringLiteral("NameHasOwner"), s_daemonConnector->service());
        if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool()) {
            return s_daemonConnector.get();
        }
        s_daemonConnector.reset();
    }
    if (!bus.isConnected()) {
        qDebug("Proxy connection failed: %s", qUtf8Printable(bus.lastError().message()));
        return nullptr;
    }
    const QDBusMessage reply = askBus(bus, QStringLiteral("GetNameOwner"), kServiceName);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        // No daemon on the bus is no failure: it simply is not there (yet).
        if (reply.errorName() != QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
            logFailure(reply);
        }
        return nullptr;
    }
    const QString owner = reply.arguments().value(0).toString();
    if (owner.isEmpty()) {
        qDebug("Proxy connection failed: the bus named no owner of %s", qUtf8Printable(kServiceName));
        return nullptr;
    }
    static const bool releasedWithTheApplication = [] {
        // The proxy holds on to the bus connection, which must go before the toolkit does.
        qAddPostRoutine(releaseCmdAgent);
        return true;
    }();
    Q_UNUSED(releasedWithTheApplication)
    s_daemonConnector = std::make_unique<DaemonProxy>(owner, bus);
    return s_daemonConnector.get();
}

bool IpcDaemonConnector::getCommandURL(std::string& out)
{
    return askText(*this, QStringLiteral("commandURL"), out);
}

bool IpcDaemonConnector::getHardwareUUID(std::string& out)
{
    return askText(*this, QStringLiteral("hardwareUUID"), out);
}

bool IpcDaemonConnector::isEnrolled()
{
    QDBusAbstractInterface* proxy = qozDaemonConnector();
    if (proxy == nullptr) {
        return false;
    }
    QVariant answer;
    if (!ask(proxy, QStringLiteral("isEnrolled"), answer)) {
        return false;
    }
    if (answer.userType() != QMetaType::Bool) {
        qWarning("Daemon connector: the answer to isEnrolled holds no boolean");
        return false;
    }
    return answer.toBool();
}

void releaseCmdAgent()
{
    s_daemonConnector.reset();
}
