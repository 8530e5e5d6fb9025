#pragma once

#include <QProcess>
#include <QString>

namespace testsupport {

// A child process that never outlives its test: the kernel kills it when the
// test process ends, even by a crash, and the destructor stops it otherwise.
class GuardedProcess final : public QProcess
{
public:
    explicit GuardedProcess(QObject* parent = nullptr);
    ~GuardedProcess() override;

    // The next whole line of standard output without its line end, or a null
    // string when none arrives within `ms` (not scaled) or the process ends.
    QString waitForLine(int ms);

    // SIGTERM, then SIGKILL when the process does not end in time.
    void stop();

protected:
    void setupChildProcess() override;

private:
    qint64 m_parentPid;
};

} // namespace testsupport
