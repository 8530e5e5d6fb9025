#pragma once

#include <QFile>
#include <QString>

namespace SharedTools {

// A file with an advisory whole-file fcntl lock. Locks belong to the process,
// not to the object: two objects of one process never exclude each other.
// Opening the file is the caller's business.
class QtLockedFile : public QFile
{
public:
    enum LockMode { NoLock = 0, ReadLock = 1, WriteLock = 2 };

    QtLockedFile();
    explicit QtLockedFile(const QString& name);
    // Releases a held lock, which deletes the file.
    ~QtLockedFile() override;

    // `block` waits until the lock is granted. A change of mode converts the
    // held lock in place; the file stays.
    bool lock(LockMode mode, bool block);
    // Deletes the file and closes it when a lock was held.
    bool unlock();
    bool isLocked() const;
    LockMode lockMode() const;

private:
    LockMode m_lockMode = NoLock;
};

} // namespace SharedTools
