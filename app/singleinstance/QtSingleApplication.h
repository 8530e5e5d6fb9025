#pragma once

#include <QApplication>
#include <QString>

class QSharedMemory;
class QWidget;

namespace SharedTools {

class QtLocalPeer;

// The path of the lock file that guards the instance list of a session name.
QString instancesLockFilename(const QString& appSessionId);

// The toolkit's application object with single-instance support: every process
// of one user and application id joins a list of process ids in shared memory
// and serves a local peer of its own, through which later starts reach it.
class QtSingleApplication : public QApplication
{
    Q_OBJECT

public:
    // 1024 bytes: 127 process ids and the terminating 0.
    static constexpr int kListSlots = 128;

    QtSingleApplication(const QString& appId, int& argc, char** argv);
    // Leaves the list, dropping the ids of ended processes too.
    ~QtSingleApplication() override;

    // Whether the process serves its peer; -1 stands for the first peer.
    bool isRunning(qint64 pid = -1);
    // The first process of the list that served when this one started; -1 if none.
    qint64 peerPid() const { return m_firstPeer; }

    QString applicationId() const { return m_appId; }
    // Passed to every send: wait until the serving side closes the connection.
    void setBlock(bool value) { m_block = value; }

    void setActivationWindow(QWidget* window, bool activateOnMessage = true);
    QWidget* activationWindow() const { return m_activationWindow; }

    bool event(QEvent* event) override;

public Q_SLOTS:
    bool sendMessage(const QString& message, int timeout = 5000, qint64 pid = -1);
    void activateWindow();

Q_SIGNALS:
    void messageReceived(const QString& message, QObject* socket);
    void fileOpenRequest(const QString& file);

protected:
    // What the destructor does, for a subclass that must leave the list
    // before it tears down its own part; later calls do nothing.
    void leaveInstanceList();

private:
    QString peerId(qint64 pid) const;

    qint64 m_firstPeer = -1;
    QSharedMemory* m_instances = nullptr;
    QtLocalPeer* m_pidPeer = nullptr;
    QWidget* m_activationWindow = nullptr;
    QString m_appId;
    bool m_block = false;
};

} // namespace SharedTools
