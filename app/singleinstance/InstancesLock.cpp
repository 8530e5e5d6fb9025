#include "app/singleinstance/InstancesLock.h"

#include <QtDebug>

#include <sys/stat.h>

namespace SharedTools {

namespace {

// Each retry follows another process's release; only a path that keeps being
// replaced from outside could exhaust this.
constexpr int kMaxAttempts = 1000;

bool isFileAtPath(const QtLockedFile& file)
{
    struct stat held;
    struct stat named;
    if (::fstat(file.handle(), &held) != 0) {
        return false;
    }
    const QByteArray path = QFile::encodeName(file.fileName());
    if (::stat(path.constData(), &named) != 0) {
        return false;
    }
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

} // namespace

InstancesLock::InstancesLock(const QString& path)
{
    for (int attempt = 1;; ++attempt) {
        auto file = std::make_unique<QtLockedFile>(path);
        file->open(QIODevice::ReadWrite);
        file->lock(QtLockedFile::WriteLock, true);
        if (!file->isLocked() || isFileAtPath(*file) || attempt == kMaxAttempts) {
            if (file->isLocked() && attempt == kMaxAttempts) {
                qWarning("QtSingleApplication: the instances lock file keeps changing: %s", qPrintable(path));
            }
            m_file = std::move(file);
            return;
        }
        // Closing the descriptor drops the lock; unlock() would delete the path,
        // which now names another process's file.
        file->close();
    }
}

InstancesLock::~InstancesLock() = default;

bool InstancesLock::isLocked() const
{
    return m_file->isLocked();
}

} // namespace SharedTools
