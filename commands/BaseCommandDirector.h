#pragma once

#include <QFutureWatcher>
#include <QList>
#include <QObject>
#include <QPair>
#include <QQueue>
#include <QString>
#include <QTimer>

class BaseCommand;
class QTimerEvent;

// Owns every command handed to it and decides when each goes out, on a
// coarse tick of 1000 ms: periodic commands fire when their countdown runs
// out, regular ones go out at the next tick, guaranteed ones that could not be
// delivered wait until the subclass reports the link ready, and commands of
// receiver type ReceiverConcurrent are prepared one at a time on the global
// thread pool. Periods and delays count ticks; every timer event that reaches
// the director is one tick.
class BaseCommandDirector : public QObject
{
    Q_OBJECT
public:
    using PeriodicEntry = QPair<BaseCommand*, int>;
    using PeriodicList = QList<PeriodicEntry>;

    explicit BaseCommandDirector(QObject* parent);
    // Deletes every command it holds, then emits sigStopService.
    ~BaseCommandDirector() override;

    // Takes `command`; nothing goes out before the next tick.
    void storeCommand(BaseCommand* command);
    // Takes `command` and lists it under its periodic name, replacing (and
    // deleting) a command listed under that name. It fires first at tick
    // `initialDelay`, or at the next tick when the delay is 1 or less.
    void storePeriodicCommand(BaseCommand* command, int initialDelay);
    // The first entry named exactly `name`, or the end of the list.
    PeriodicList::iterator getPeriodicCommand(const QString& name);
    void removePeriodicCommand(const QString& name);
    // Fires the named command at the next tick.
    void triggerPeriodicCommand(const QString& name);
    void changePeriodicInterval(const QString& name, unsigned interval);
    void pauseAllPeriodicCommands();
    void resumeAllPeriodicCommands();
    void removeAllPeriodicCommands();

signals:
    // At the end of every tick.
    void sigTick();
    // A command prepared on the thread pool finished and was deleted.
    void sigQueuedCommandFinished();
    // From the destructor, once every held command was deleted.
    void sigStopService();

protected:
    void timerEvent(QTimerEvent* event) override;

    virtual void initializationTransmitters();
    virtual void initialize();
    // True when the command was taken (sent, or handled without sending); the
    // director deletes it then. Never takes the command.
    virtual bool sendCommand(BaseCommand* command) = 0;
    virtual void sendRegularCommands();
    virtual void sendPeriodicCommands();
    // Sends the commands that wait for the link, in the order they failed;
    // those that fail again keep their place.
    virtual void sendUndeliverableCommands();

    // Stops the real tick, for tests that deliver ticks themselves.
    void stopTickTimer();

    // Every command in these containers is owned by the director and held once.
    QQueue<BaseCommand*> regularQueue;
    QQueue<BaseCommand*> undeliverableQueue;
    QQueue<BaseCommand*> concurrentQueue;
    // In storing order, each with its countdown in ticks.
    PeriodicList periodicCommands;
    bool periodicEnabled = true;
    int tickTimerId = 0;
    // Follows the latest preparation started on the thread pool.
    QFutureWatcher<void> futureWatcher;
    // Bounds the wait for a preparation before the next one may start.
    QTimer failbackTimer;

private slots:
    void slExecuteQueuedCommands();
    void slCommandExecuted();
    void slFailbackReconnect();

private:
    // Deletes a periodic command taken out of the list, or marks it for
    // deletion when it is the one being sent.
    void disposePeriodicCommand(BaseCommand* command);
    // Lets the next tick start a run again.
    void reconnectQueuedExecution();
    // sigTick reaches the runner exactly while no run holds it and a command
    // waits for it.
    void armQueuedExecution();
    // The run that the watcher follows outlasted the failback while another
    // starts: it is followed to its end on its own and its command deleted then.
    void detachOverdueRun();

    // Runs handed over by detachOverdueRun, each with its command attached.
    QList<QFutureWatcher<void>*> overdueRuns;
    // The periodic command inside sendCommand, and whether it was removed meanwhile.
    BaseCommand* commandInSend = nullptr;
    bool commandInSendRemoved = false;
    // No run started by the runner is being waited for.
    bool runnerFree = true;
};
