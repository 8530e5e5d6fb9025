#include "app/singleinstance/QtLockedFile.h"

#include <QtDebug>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace SharedTools {

namespace {

int setWholeFileLock(int fd, short type, bool block)
{
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0; // to the end of the file and beyond
    return ::fcntl(fd, block ? F_SETLKW : F_SETLK, &fl);
}

} // namespace

QtLockedFile::QtLockedFile() = default;

QtLockedFile::QtLockedFile(const QString& name)
    : QFile(name)
{ }

QtLockedFile::~QtLockedFile()
{
    if (isOpen()) {
        unlock();
    }
}

bool QtLockedFile::lock(LockMode mode, bool block)
{
    if (!isOpen()) {
        qWarning("QtLockedFile::lock(): file is not opened");
        return false;
    }
    if (mode == NoLock) {
        return unlock();
    }
    if (mode == m_lockMode) {
        return true;
    }
    // A held lock of the other mode is converted by the same call: releasing it
    // first would delete and close the file.
    const short type = mode == ReadLock ? F_RDLCK : F_WRLCK;
    if (setWholeFileLock(handle(), type, block) == -1) {
        const int error = errno;
        if (error != EINTR && error != EAGAIN) {
            qWarning("QtLockedFile::lock(): fcntl: %s", std::strerror(error));
        }
        return false;
    }
    m_lockMode = mode;
    return true;
}

bool QtLockedFile::unlock()
{
    if (!isOpen()) {
        qWarning("QtLockedFile::unlock(): file is not opened");
        return false;
    }
    if (!isLocked()) {
        return true;
    }
    // The name goes before the lock does: a waiter that gets the lock next must
    // find the path gone (or another file there), never this file still in place
    // for a moment. Lockers that compare the path with the locked file then stay
    // exclusive across releases.
    const QByteArray path = QFile::encodeName(fileName());
    ::unlink(path.constData());
    if (setWholeFileLock(handle(), F_UNLCK, true) == -1) {
        qWarning("QtLockedFile::unlock(): fcntl: %s", std::strerror(errno));
        return false;
    }
    m_lockMode = NoLock;
    close();
    return true;
}

bool QtLockedFile::isLocked() const
{
    return m_lockMode != NoLock;
}

QtLockedFile::LockMode QtLockedFile::lockMode() const
{
    return m_lockMode;
}

} // namespace SharedTools
