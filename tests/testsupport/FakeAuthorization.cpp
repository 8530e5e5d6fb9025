/*
 * Replaces the checker and action-query programs of the process-wide admin authorization with two
 * shell scripts in a temporary folder, and reads back what they recorded. The scripts share plain
 * files in that folder. The checker writes its arguments to "arguments", appends a line to "calls"
 * and exits with the number in "code". The query script writes "query-arguments", appends to
 * "queries" and succeeds only for exactly --action-id plus an id listed in "known". setExitCode
 * and setKnownActions rewrite those files, so they take effect on the next run, and the destructor
 * restores the paths saved by the constructor.
 */
#include "FakeAuthorization.h"

#include "platform/AdminAuthorization.h"
#include "platform/PkcheckAuthorization.h"
#include "platform/PolkitActions.h"

#include <QFile>

#include <cassert>

namespace testsupport {

namespace {

// A missing or unreadable file gives an empty array, so counts taken before any run come out as
// zero.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // Truncate so a shorter new content leaves no tail of the old one, e.g. "0\n" written over
    // "10\n" must not read back as "0\n\n".
    const bool opened = file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    assert(opened);
    (void)opened;
    file.write(bytes);
}

void writeScript(const QString& path, const QByteArray& text)
{
    writeAll(path, text);
    // Owner read, write and execute, so the path can be run directly as a program.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

FakeAuthorization::FakeAuthorization(int exitCode)
{
    assert(m_dir.isValid());
    writeScript(checkerPath(),
        "#!/bin/sh\n"
        "dir=$(dirname \"$0\")\n"
        "printf '%s\\n' \"$@\" > \"$dir/arguments\"\n"
        "echo run >> \"$dir/calls\"\n"
        "exit \"$(cat \"$dir/code\")\"\n");
    // As pkaction: exit 0 only for a known action.
    writeScript(actionQueryPath(),
        "#!/bin/sh\n"
        "dir=$(dirname \"$0\")\n"
        "printf '%s\\n' \"$@\" > \"$dir/query-arguments\"\n"
        "echo run >> \"$dir/queries\"\n"
        "[ \"$1\" = --action-id ] && [ $# -eq 2 ] && grep -qxF -e \"$2\" \"$dir/known\"\n");
    // The scripts read these files on every run, so they must exist before the paths are handed to
    // the authorization object.
    setExitCode(exitCode);
    QStringList own;
    for (const platform::PolkitAction& action : platform::kAgentPolkitActions) {
        own.append(QString::fromLatin1(action.id));
    }
    setKnownActions(own);

    platform::PkcheckAuthorization& authorization = platform::systemAdminAuthorization();
    // Saved before being replaced so the destructor can put them back.
    m_previousChecker = authorization.checkerPath();
    m_previousActionQuery = authorization.actionQueryPath();
    authorization.setCheckerPath(checkerPath());
    authorization.setActionQueryPath(actionQueryPath());
}

FakeAuthorization::~FakeAuthorization()
{
    platform::systemAdminAuthorization().setCheckerPath(m_previousChecker);
    platform::systemAdminAuthorization().setActionQueryPath(m_previousActionQuery);
}

void FakeAuthorization::setExitCode(int exitCode)
{
    writeAll(m_dir.filePath(QStringLiteral("code")), QByteArray::number(exitCode) + '\n');
}

int FakeAuthorization::calls() const
{
    // Each checker run appends one "run" line, so the line count is the number of runs.
    return linesOf("calls").size();
}

QStringList FakeAuthorization::lastArguments() const
{
    // The script overwrites this file on each run with one argument per line, so only the latest
    // run is kept.
    return linesOf("arguments");
}

QString FakeAuthorization::lastAction() const
{
    const QStringList arguments = lastArguments();
    const int at = arguments.indexOf(QStringLiteral("--action-id"));
    // Example: arguments {"--user", "u", "--action-id", "x"} give at = 2 and return "x". A
    // trailing --action-id with nothing after it gives a null string.
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : QString();
}

QString FakeAuthorization::checkerPath() const
{
    return m_dir.filePath(QStringLiteral("checker"));
}

void FakeAuthorization::setKnownActions(const QStringList& actionIds)
{
    QByteArray lines;
    for (const QString& id : actionIds) {
        // One id per line. The script matches whole lines with grep -x, so an id must equal a line
        // exactly, and an empty list makes every query fail.
        lines += id.toUtf8() + '\n';
    }
    writeAll(m_dir.filePath(QStringLiteral("known")), lines);
}

int FakeAuthorization::queries() const
{
    return linesOf("queries").size();
}

QStringList FakeAuthorization::lastQueryArguments() const
{
    return linesOf("query-arguments");
}

QString FakeAuthorization::actionQueryPath() const
{
    return m_dir.filePath(QStringLiteral("pkaction"));
}

QStringList FakeAuthorization::linesOf(const char* name) const
{
    QStringList lines
        = QString::fromUtf8(readAll(m_dir.filePath(QLatin1String(name)))).split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    // The file ends with a newline, so the split leaves one empty last piece: "a\nb\n" gives
    // {"a","b",""} and then {"a","b"}. An empty or missing file gives {""} and then {}.
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

} // namespace testsupport
