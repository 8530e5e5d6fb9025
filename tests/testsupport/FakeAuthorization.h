#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace testsupport {

// Stands in for the system's administrator prompt: while it lives, the
// authorization checker is a small script that answers at once with a
// chosen exit code (0 grants, anything else refuses) and records how it was
// called, and the action query is another that says polkit knows the chosen
// actions (at first the agent's own, as if its policy were installed). The
// real programs are back when it goes. One at a time.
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
    // The action id of its last run.
    QString lastAction() const;
    QString checkerPath() const;

    // The action ids polkit is to know; any other is unknown.
    void setKnownActions(const QStringList& actionIds);
    // How often polkit was asked whether it knows an action.
    int queries() const;
    // The arguments of the last such question.
    QStringList lastQueryArguments() const;
    QString actionQueryPath() const;

private:
    QStringList linesOf(const char* name) const;

    QTemporaryDir m_dir;
    QString m_previousChecker;
    QString m_previousActionQuery;
};

} // namespace testsupport
