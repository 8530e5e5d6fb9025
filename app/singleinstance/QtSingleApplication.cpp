#include "app/singleinstance/QtSingleApplication.h"

#include "app/singleinstance/InstancesLock.h"
#include "app/singleinstance/QtLocalPeer.h"

#include <QDir>
#include <QFileOpenEvent>
#include <QSharedMemory>
#include <QWidget>
#include <QtDebug>

#include <vector>

namespace SharedTools {

namespace {

constexpr int kListBytes = QtSingleApplication::kListSlots * static_cast<int>(sizeof(qint64));

} // namespace

QString instancesLockFilename(const QString& appSessionId)
{
    QString path = QDir::tempPath();
    if (!path.endsWith(QLatin1Char('/'))) {
        path += QLatin1Char('/');
    }
    return path + appSessionId + QLatin1String("-instances");
}

QtSingleApplication::QtSingleApplication(const QString& appId, int& argc, char** argv)
    : QApplication(argc, argv)
    , m_appId(appId)
{
    const QString sessionId = QtLocalPeer::appSessionId(appId);
    // The toolkit guards the segment with a System V semaphore of its own, which
    // processes that create, attach and detach at the same time can leave stuck
    // for good. Under the list's lock they never do so at the same time.
    const InstancesLock lock(instancesLockFilename(sessionId));
    m_instances = new QSharedMemory(sessionId, this);
    const bool created = m_instances->create(kListBytes);
    bool attached = created || m_instances->attach();
    // A segment of that key that is too small is not our list.
    if (attached && m_instances->size() < kListBytes) {
        m_instances->detach();
        attached = false;
    }
    if (!attached) {
        qWarning() << "Failed to initialize instances shared memory: " << m_instances->errorString();
        delete m_instances;
        m_instances = nullptr;
        return;
    }

    auto* pids = static_cast<qint64*>(m_instances->data());

    // A segment created just now reads as all zero: the walk finds no ids.
    int count = 0;
    while (count < kListSlots && pids[count] != 0) {
        if (m_firstPeer == -1 && pids[count] > 0 && isRunning(pids[count])) {
            m_firstPeer = pids[count];
        }
        ++count;
    }
    if (count >= kListSlots - 1) {
        // Full: the ids of ended processes make room first.
        int kept = 0;
        for (int i = 0; i < count && kept < kListSlots - 1; ++i) {
            if (pids[i] > 0 && isRunning(pids[i])) {
                pids[kept++] = pids[i];
            }
        }
        pids[kept] = 0;
        count = kept;
    }
    const qint64 ownPid = QCoreApplication::applicationPid();
    if (count < kListSlots - 1) {
        pids[count] = ownPid;
        pids[count + 1] = 0;
    } else {
        qWarning("QtSingleApplication: the instance list is full; this process joins without an entry");
    }

    m_pidPeer = new QtLocalPeer(this, peerId(ownPid));
    connect(m_pidPeer, SIGNAL(messageReceived(QString, QObject*)), SIGNAL(messageReceived(QString, QObject*)));
    // Served before the list is released: whoever finds our id finds it serving.
    m_pidPeer->isClient();
}

QtSingleApplication::~QtSingleApplication()
{
    leaveInstanceList();
}

void QtSingleApplication::leaveInstanceList()
{
    if (!m_instances) {
        return;
    }
    const InstancesLock lock(instancesLockFilename(QtLocalPeer::appSessionId(m_appId)));
    auto* pids = static_cast<qint64*>(m_instances->data());
    const qint64 ownPid = QCoreApplication::applicationPid();
    int kept = 0;
    for (int i = 0; i < kListSlots && pids[i] != 0; ++i) {
        if (pids[i] != ownPid && pids[i] > 0 && isRunning(pids[i])) {
            pids[kept++] = pids[i];
        }
    }
    pids[qMin(kept, kListSlots - 1)] = 0;
    // Detached while the lock is held (see the constructor).
    delete m_instances;
    m_instances = nullptr;
}

QString QtSingleApplication::peerId(qint64 pid) const
{
    return m_appId + QLatin1Char('-') + QString::number(pid);
}

bool QtSingleApplication::isRunning(qint64 pid)
{
    if (pid == -1) {
        pid = m_firstPeer;
        if (pid == -1) {
            return false;
        }
    }
    // Locks belong to the process: a peer of our own id would win our own lock
    // and tear down our socket, so our own id is answered from our peer.
    if (pid == QCoreApplication::applicationPid()) {
        return m_pidPeer != nullptr;
    }
    QtLocalPeer peer(this, peerId(pid));
    return peer.isClient();
}

bool QtSingleApplication::sendMessage(const QString& message, int timeout, qint64 pid)
{
    if (pid == -1) {
        pid = m_firstPeer;
        if (pid == -1) {
            return false;
        }
    }
    if (pid == QCoreApplication::applicationPid()) {
        return false;
    }
    QtLocalPeer peer(this, peerId(pid));
    return peer.sendMessage(message, timeout, m_block);
}

void QtSingleApplication::setActivationWindow(QWidget* window, bool activateOnMessage)
{
    m_activationWindow = window;
    if (!m_pidPeer) {
        return;
    }
    if (activateOnMessage) {
        connect(
            m_pidPeer, SIGNAL(messageReceived(QString, QObject*)), this, SLOT(activateWindow()), Qt::UniqueConnection);
    } else {
        disconnect(m_pidPeer, SIGNAL(messageReceived(QString, QObject*)), this, SLOT(activateWindow()));
    }
}

void QtSingleApplication::activateWindow()
{
    if (!m_activationWindow) {
        return;
    }
    m_activationWindow->setWindowState(m_activationWindow->windowState() & ~Qt::WindowMinimized);
    m_activationWindow->raise();
    m_activationWindow->activateWindow();
}

bool QtSingleApplication::event(QEvent* event)
{
    if (event->type() == QEvent::FileOpen) {
        Q_EMIT fileOpenRequest(static_cast<QFileOpenEvent*>(event)->file());
        return true;
    }
    return QApplication::event(event);
}

} // namespace SharedTools
