#include "FakeAuthorization.h"

#include "platform/AdminAuthorization.h"
#include "platform/PkcheckAuthorization.h"

#include <QFile>

#include <cassert>

namespace testsupport {

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    const bool opened = file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    assert(opened);
    (void)opened;
    file.write(bytes);
}

} // namespace

FakeAuthorization::FakeAuthorization(int exitCode)
{
    assert(m_dir.isValid());
    writeAll(m_dir.filePath(QStringLiteral("checker")),
        "#!/bin/sh\n"
        "dir=$(dirname \"$0\")\n"
        "printf '%s\\n' \"$@\" > \"$dir/arguments\"\n"
        "echo run >> \"$dir/calls\"\n"
        "exit \"$(cat \"$dir/code\")\"\n");
    QFile::setPermissions(
        m_dir.filePath(QStringLiteral("checker")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setExitCode(exitCode);
    m_previousPath = platform::systemAdminAuthorization().checkerPath();
    platform::systemAdminAuthorization().setCheckerPath(checkerPath());
}

FakeAuthorization::~FakeAuthorization()
{
    platform::systemAdminAuthorization().setCheckerPath(m_previousPath);
}

void FakeAuthorization::setExitCode(int exitCode)
{
    writeAll(m_dir.filePath(QStringLiteral("code")), QByteArray::number(exitCode) + '\n');
}

int FakeAuthorization::calls() const
{
    return readAll(m_dir.filePath(QStringLiteral("calls"))).count('\n');
}

QStringList FakeAuthorization::lastArguments() const
{
    QStringList arguments = QString::fromUtf8(readAll(m_dir.filePath(QStringLiteral("arguments"))))
                                .split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    if (!arguments.isEmpty() && arguments.last().isEmpty()) {
        arguments.removeLast();
    }
    return arguments;
}

QString FakeAuthorization::checkerPath() const
{
    return m_dir.filePath(QStringLiteral("checker"));
}

} // namespace testsupport
