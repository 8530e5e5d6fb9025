#pragma once

#include "app/singleinstance/QtSingleApplication.h"

#include <QList>
#include <QString>
#include <QtGlobal>

class CommandDirectorAgent;
class ControllerAgent;
class QMessageLogContext;

// The agent's application object. A start of the agent is either the agent
// itself or a messenger that hands its control word to the agent already
// running for the same user and bundle.
class OmbrelAgentApp : public SharedTools::QtSingleApplication
{
    Q_OBJECT

public:
    // `argc` must outlive the object: the toolkit keeps a reference to it.
    OmbrelAgentApp(QString applicationId, int& argc, char** argv);
    // Leaves the instance list, then deletes the command director with the
    // controller and the tray while the display connection still stands.
    ~OmbrelAgentApp() override;

    // False: this start ends at once (its word was forwarded, or "exit" with no agent running).
    bool runAsync();
    // The control words a command line may give.
    bool isValidArgument(const QString& argument);
    void initialization();
    // Applies the process's own control word, as if a later start had sent it.
    void processCliArguments();
    // Signals of `handled` are recorded and acted on from the event loop;
    // those of `ignored` are ignored.
    void setupSignals(const QList<qint32>& handled, const QList<qint32>& ignored);

    int exitCode() const { return m_exitCode; }

    // The process-wide log handler.
    static void MessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

public slots:
    void onMessageReceivedFromOtherInst(const QString& message);
    void execAsync();

private:
    // What a recorded signal causes, on the main thread.
    void onSignalRecorded(int signalNumber);

    // A child; deleted by our destructor rather than by QObject's, which
    // runs after the toolkit has closed the display.
    CommandDirectorAgent* m_director = nullptr;
    // Owned by the command director.
    ControllerAgent* m_controller = nullptr;
    qint32 m_exitCode = 0;
};
