#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace testsupport {

// Stands in for the system's administrator prompt: while it lives, the
// authorization checker is a small script that answers at once with a
// chosen exit code (0 grants, anything else refuses) and records how it was
// called. The real checker is back when it goes. One at a time.
class FakeAuthorization final
{
public:
    explicit FakeAuthorization(int exitCode = 0);
    ~FakeAuthorization();
    FakeAuthorization(const FakeAuthorization&) = delete;
    FakeAuthorization& operator=(const FakeAuthorization&) = delete;

    void setExitCode(int exitCode);
    // How often the checker ran.
    int calls() const;
    // The arguments of its last run.
    QStringList lastArguments() const;
    QString checkerPath() const;

private:
    QTemporaryDir m_dir;
    QString m_previousPath;
};

} // namespace testsupport
