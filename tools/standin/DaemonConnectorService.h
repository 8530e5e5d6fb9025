#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>

// The management daemon's side of the connector service: answers the command
// address, the hardware identifier and the enrolment state with values given
// from outside. It can also misbehave, so that callers can be tried against
// bad answers.
class DaemonConnectorService final : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.vornmark.qozdaemonconnector")

public:
    static const QString serviceName;
    static const QString objectPath;

    enum class Answers {
        Values, // the values set here
        NoArguments, // a reply without any argument
        Errors, // an error reply
    };

    explicit DaemonConnectorService(QObject* parent = nullptr);

    void setCommandURL(const QString& value) { m_commandURL = value; }
    void setHardwareUUID(const QString& value) { m_hardwareUUID = value; }
    void setEnrolled(bool value) { m_enrolled = value; }
    void setAnswers(Answers answers) { m_answers = answers; }

    // Exports this object and claims the service name, leaving the name to a
    // later claimer that asks to replace it; with `replaceExisting` it takes
    // the name from an earlier owner that allows that. False, with a log line,
    // when the object or the name cannot be had.
    bool registerOn(QDBusConnection bus, bool replaceExisting);

public slots:
    QString commandURL();
    QString hardwareUUID();
    bool isEnrolled();

private:
    // True when the reply is sent here instead of from the slot's result.
    bool answeredOtherwise();

    QString m_commandURL;
    QString m_hardwareUUID;
    bool m_enrolled = false;
    Answers m_answers = Answers::Values;
};
