#include "platform/PkcheckAuthorization.h"

#include "platform/PolkitActions.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QStringList>

#include <unistd.h>

#include <utility>

namespace platform {

namespace {

// /proc/<pid>/stat is one short line; anything longer is not what we expect.
constexpr qint64 kMaxStatSize = 4096;
// Fields after the command name: state is the first, starttime the 20th.
constexpr int kStartTimeIndex = 19;

} // namespace

PkcheckAuthorization::PkcheckAuthorization(QString checkerPath, QString actionQueryPath)
    : m_checkerPath(std::move(checkerPath))
    , m_actionQueryPath(std::move(actionQueryPath))
{ }

void PkcheckAuthorization::setCheckerPath(const QString& path)
{
    m_checkerPath = path;
}

const QString& PkcheckAuthorization::checkerPath() const
{
    return m_checkerPath;
}

void PkcheckAuthorization::setActionQueryPath(const QString& path)
{
    m_actionQueryPath = path;
}

const QString& PkcheckAuthorization::actionQueryPath() const
{
    return m_actionQueryPath;
}

void PkcheckAuthorization::setActionQueryTimeout(int ms)
{
    m_actionQueryTimeoutMs = ms;
}

QString PkcheckAuthorization::unknownBecause(const QString& actionId) const
{
    // pkaction asks the polkit daemon, never the user: exit 0 when it knows
    // the action, 1 when it does not or cannot be reached.
    QProcess query;
    query.setProgram(m_actionQueryPath);
    query.setArguments({QStringLiteral("--action-id"), actionId});
    query.setStandardInputFile(QProcess::nullDevice());
    query.setStandardOutputFile(QProcess::nullDevice());
    // "No action with action id ..." on every prompt says no more than our record.
    query.setStandardErrorFile(QProcess::nullDevice());
    query.start();
    if (!query.waitForStarted(m_actionQueryTimeoutMs)) {
        return QStringLiteral("cannot run %1: %2").arg(m_actionQueryPath, query.errorString());
    }
    if (!query.waitForFinished(m_actionQueryTimeoutMs)) {
        query.kill();
        query.waitForFinished(-1);
        return QStringLiteral("%1 did not answer within %2 ms")
            .arg(m_actionQueryPath, QString::number(m_actionQueryTimeoutMs));
    }
    if (query.exitStatus() != QProcess::NormalExit) {
        return QStringLiteral("%1 ended abnormally").arg(m_actionQueryPath);
    }
    if (query.exitCode() != 0) {
        return QStringLiteral("exit code %1 of %2").arg(QString::number(query.exitCode()), m_actionQueryPath);
    }
    return QString();
}

QString PkcheckAuthorization::actionFor(const QString& prompt) const
{
    const QString generic = QString::fromLatin1(kGenericPolkitAction);
    const QString own = agentPolkitActionFor(prompt);
    if (own.isEmpty()) {
        return generic;
    }
    // Asked every time: the policy may be installed while the agent runs.
    const QString reason = unknownBecause(own);
    if (!reason.isEmpty()) {
        qDebug("polkit does not know the action %s (%s; is its policy installed?): asking for %s instead",
            qUtf8Printable(own), qUtf8Printable(reason), qUtf8Printable(generic));
        return generic;
    }
    return own;
}

QString PkcheckAuthorization::processSubject()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly)) {
        return QString();
    }
    const QByteArray line = stat.read(kMaxStatSize);
    // The command name is in parentheses and may itself hold blanks and
    // parentheses: the fields we want start after the last ')'.
    const int close = line.lastIndexOf(')');
    if (close < 0) {
        return QString();
    }
    const QList<QByteArray> fields = line.mid(close + 1).simplified().split(' ');
    if (fields.size() <= kStartTimeIndex) {
        return QString();
    }
    bool ok = false;
    const qulonglong startTime = fields.at(kStartTimeIndex).toULongLong(&ok);
    if (!ok) {
        return QString();
    }
    return QStringLiteral("%1,%2,%3")
        .arg(static_cast<qlonglong>(::getpid()))
        .arg(startTime)
        .arg(static_cast<qulonglong>(::getuid()));
}

const char* PkcheckAuthorization::describe(int status)
{
    switch (status) {
    case 0:
        return "authorized";
    case 1:
        return "not authorized";
    case 2:
        return "no authentication agent";
    case 3:
        return "authentication dialog dismissed";
    case 126:
        return "no system bus or authority";
    case 127:
        return "error while checking";
    case kCheckerFailed:
        return "checker did not run to its end";
    default:
        return "unexpected answer";
    }
}

int PkcheckAuthorization::request(const QString& prompt)
{
    if (!prompt.isEmpty()) {
        qDebug("Administrator rights requested: %s", qUtf8Printable(prompt));
    }
    const QString subject = processSubject();
    if (subject.isEmpty()) {
        qWarning("Administrator rights refused: this process cannot be described to polkit");
        return kCheckerFailed;
    }

    const QString action = actionFor(prompt);
    QProcess checker;
    checker.setProgram(m_checkerPath);
    checker.setArguments({QStringLiteral("--action-id"), action, QStringLiteral("--process"), subject,
        QStringLiteral("--allow-user-interaction")});
    checker.setStandardInputFile(QProcess::nullDevice());
    checker.setStandardOutputFile(QProcess::nullDevice());
    // Its diagnostics go straight to our standard error, unbuffered by us.
    checker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    checker.start();
    if (!checker.waitForStarted(-1)) {
        qWarning("Administrator rights refused: cannot run %s: %s", qUtf8Printable(m_checkerPath),
            qUtf8Printable(checker.errorString()));
        return kCheckerFailed;
    }
    // No time limit: the user may take as long as they like to answer.
    checker.waitForFinished(-1);
    if (checker.exitStatus() != QProcess::NormalExit) {
        qWarning("Administrator rights refused: %s ended abnormally", qUtf8Printable(m_checkerPath));
        return kCheckerFailed;
    }
    const int code = checker.exitCode();
    if (code != 0) {
        qWarning("Administrator rights refused: %s (exit code %d of %s, action %s)", describe(code), code,
            qUtf8Printable(m_checkerPath), qUtf8Printable(action));
    }
    return code;
}

} // namespace platform
