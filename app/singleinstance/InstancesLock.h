#pragma once

#include "app/singleinstance/QtLockedFile.h"

#include <QString>

#include <memory>

namespace SharedTools {

// Holds the waiting write lock of a lock file that every release deletes, for
// as long as it lives. A lock won on a file that was deleted (or replaced) while
// we waited guards nothing, so the path is opened and locked anew until the
// locked file is the one at the path.
class InstancesLock final
{
public:
    explicit InstancesLock(const QString& path);
    // Releases the lock, which deletes the file.
    ~InstancesLock();
    InstancesLock(const InstancesLock&) = delete;
    InstancesLock& operator=(const InstancesLock&) = delete;

    bool isLocked() const;

private:
    std::unique_ptr<QtLockedFile> m_file;
};

} // namespace SharedTools
