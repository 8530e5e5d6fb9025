#include "commands/BaseCommandDirector.h"

#include "commands/BaseCommand.h"

#include <QTimerEvent>
#include <QVariant>
#include <QtConcurrent/QtConcurrentRun>

#include <cassert>

namespace {

constexpr int kTickMs = 1000;
constexpr int kFailbackMs = 600;
// The dynamic property of a watcher that holds the command of its run.
const char kAttachedCommand[] = "Q_PROPERTY_ATTACHED_COMMAND";

BaseCommand* attachedCommand(const QObject& watcher)
{
    return static_cast<BaseCommand*>(watcher.property(kAttachedCommand).value<void*>());
}

void attachCommand(QObject& watcher, BaseCommand* command)
{
    watcher.setProperty(kAttachedCommand, QVariant::fromValue(static_cast<void*>(command)));
}

// An invalid value removes the property.
void detachCommand(QObject& watcher)
{
    watcher.setProperty(kAttachedCommand, QVariant());
}

} // namespace

BaseCommandDirector::BaseCommandDirector(QObject* parent)
    : QObject(parent)
{
    failbackTimer.setInterval(kFailbackMs);
    failbackTimer.setSingleShot(true);
    periodicEnabled = true;
    tickTimerId = startTimer(kTickMs, Qt::CoarseTimer);
    // The tick reaches the runner only once there is something to prepare.
    armQueuedExecution();
    connect(&failbackTimer, &QTimer::timeout, this, &BaseCommandDirector::slFailbackReconnect);
}

BaseCommandDirector::~BaseCommandDirector()
{
    stopTickTimer();
    for (BaseCommand* command : qAsConst(regularQueue)) {
        delete command;
    }
    regularQueue.clear();
    for (BaseCommand* command : qAsConst(undeliverableQueue)) {
        delete command;
    }
    undeliverableQueue.clear();
    for (BaseCommand* command : qAsConst(concurrentQueue)) {
        delete command;
    }
    concurrentQueue.clear();
    for (const PeriodicEntry& entry : qAsConst(periodicCommands)) {
        delete entry.first;
    }
    emit sigStopService();

    // A command being prepared on the pool is deleted only once its run is over.
    futureWatcher.disconnect(this);
    futureWatcher.waitForFinished();
    delete attachedCommand(futureWatcher);
    detachCommand(futureWatcher);
    for (QFutureWatcher<void>* watcher : qAsConst(overdueRuns)) {
        watcher->disconnect(this);
        watcher->waitForFinished();
        delete attachedCommand(*watcher);
        delete watcher;
    }
    overdueRuns.clear();
    periodicCommands.clear();
}

void BaseCommandDirector::stopTickTimer()
{
    if (tickTimerId != 0) {
        killTimer(tickTimerId);
        tickTimerId = 0;
    }
}

void BaseCommandDirector::storeCommand(BaseCommand* command)
{
    assert(command);
    if (command->getReceiverType() == BaseCommand::ReceiverConcurrent) {
        concurrentQueue.enqueue(command);
        armQueuedExecution();
    } else if (command->isPeriodicCommand()) {
        storePeriodicCommand(command, 0);
    } else {
        regularQueue.enqueue(command);
    }
}

void BaseCommandDirector::storePeriodicCommand(BaseCommand* command, int initialDelay)
{
    assert(command);
    const QString name = command->getPeriodicCommandName();
    removePeriodicCommand(name);
    periodicCommands.append(PeriodicEntry(command, initialDelay));
    qDebug("Added periodic %s with initial delay %d sec", name.toLocal8Bit().constData(), initialDelay);
}

BaseCommandDirector::PeriodicList::iterator BaseCommandDirector::getPeriodicCommand(const QString& name)
{
    for (auto it = periodicCommands.begin(); it != periodicCommands.end(); ++it) {
        if (it->first->getPeriodicCommandName() == name) {
            return it;
        }
    }
    return periodicCommands.end();
}

void BaseCommandDirector::removePeriodicCommand(const QString& name)
{
    const auto it = getPeriodicCommand(name);
    if (it != periodicCommands.end()) {
        BaseCommand* command = it->first;
        periodicCommands.erase(it);
        disposePeriodicCommand(command);
    }
}

void BaseCommandDirector::disposePeriodicCommand(BaseCommand* command)
{
    // A receiver of what the send caused (the link coming up inside the
    // connect attempt, say) may remove the command that is being sent: the
    // transmitter still uses it, so it goes once the send has returned.
    if (command == commandInSend) {
        commandInSendRemoved = true;
        return;
    }
    delete command;
}

void BaseCommandDirector::triggerPeriodicCommand(const QString& name)
{
    const auto it = getPeriodicCommand(name);
    if (it != periodicCommands.end()) {
        it->second = 0;
    }
}

void BaseCommandDirector::changePeriodicInterval(const QString& name, unsigned interval)
{
    const auto it = getPeriodicCommand(name);
    if (it != periodicCommands.end()) {
        it->first->changePeriodicInterval(interval);
        it->second = 0;
    }
}

void BaseCommandDirector::pauseAllPeriodicCommands()
{
    periodicEnabled = false;
}

void BaseCommandDirector::resumeAllPeriodicCommands()
{
    periodicEnabled = true;
}

void BaseCommandDirector::removeAllPeriodicCommands()
{
    const bool enabled = periodicEnabled;
    periodicEnabled = false;
    const PeriodicList entries = periodicCommands;
    periodicCommands.clear();
    for (const PeriodicEntry& entry : entries) {
        disposePeriodicCommand(entry.first);
    }
    periodicEnabled = enabled;
}

void BaseCommandDirector::timerEvent(QTimerEvent*)
{
    if (periodicEnabled) {
        sendPeriodicCommands();
    }
    sendRegularCommands();
    emit sigTick();
}

void BaseCommandDirector::initializationTransmitters() { }

void BaseCommandDirector::initialize() { }

void BaseCommandDirector::sendRegularCommands()
{
    while (!regularQueue.isEmpty()) {
        BaseCommand* command = regularQueue.dequeue();
        if (sendCommand(command)) {
            delete command;
        } else if (command->getDeliveryPriority()) {
            // Best effort: dropped unsent.
            delete command;
        } else {
            undeliverableQueue.enqueue(command);
        }
    }
}

void BaseCommandDirector::sendPeriodicCommands()
{
    // By index: a receiver of what a send causes may change the list.
    for (int i = 0; i < periodicCommands.size(); ++i) {
        PeriodicEntry& entry = periodicCommands[i];
        const int old = entry.second;
        // Wraps instead of overflowing; a value that wraps is replaced below.
        entry.second = static_cast<int>(static_cast<quint32>(old) - 1u);
        if (old <= 1) {
            // A period of 2^31 or more reads as negative: it fires at every tick.
            entry.second = static_cast<int>(entry.first->getPeriodicInterval());
            BaseCommand* command = entry.first;
            commandInSend = command;
            sendCommand(command);
            commandInSend = nullptr;
            if (commandInSendRemoved) {
                commandInSendRemoved = false;
                delete command;
            }
        }
    }
}

void BaseCommandDirector::sendUndeliverableCommands()
{
    int i = 0;
    while (i < undeliverableQueue.size()) {
        BaseCommand* command = undeliverableQueue.at(i);
        if (sendCommand(command)) {
            undeliverableQueue.removeAt(i);
            delete command;
        } else {
            ++i;
        }
    }
}

void BaseCommandDirector::slExecuteQueuedCommands()
{
    if (concurrentQueue.isEmpty()) {
        return;
    }
    // No further start until this run ends or the failback expires.
    runnerFree = false;
    BaseCommand* command = concurrentQueue.dequeue();
    armQueuedExecution();
    detachOverdueRun();
    // The result of beforeSend is not used: such a command is never sent.
    const QFuture<void> future = QtConcurrent::run([command] { command->beforeSend(); });
    qDebug("Future is executed.");
    futureWatcher.setFuture(future);
    attachCommand(futureWatcher, command);
    connect(&futureWatcher, &QFutureWatcher<void>::finished, this, &BaseCommandDirector::slCommandExecuted,
        Qt::UniqueConnection);
    failbackTimer.start();
}

void BaseCommandDirector::slCommandExecuted()
{
    // A notice left over from a run that the watcher no longer follows.
    if (!futureWatcher.future().isFinished()) {
        return;
    }
    BaseCommand* command = attachedCommand(futureWatcher);
    if (!command) {
        return;
    }
    qDebug("Future is finished");
    failbackTimer.stop();
    reconnectQueuedExecution();
    delete command;
    detachCommand(futureWatcher);
    emit sigQueuedCommandFinished();
}

void BaseCommandDirector::slFailbackReconnect()
{
    reconnectQueuedExecution();
}

void BaseCommandDirector::reconnectQueuedExecution()
{
    runnerFree = true;
    armQueuedExecution();
}

void BaseCommandDirector::armQueuedExecution()
{
    // Queued, so that a run starts after the tick's own work. A call posted at
    // every tick would wake the idle agent's event loop a second time each
    // second for nothing: no command of the agent is prepared on the pool.
    if (runnerFree && !concurrentQueue.isEmpty()) {
        connect(this, &BaseCommandDirector::sigTick, this, &BaseCommandDirector::slExecuteQueuedCommands,
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection));
    } else {
        disconnect(this, &BaseCommandDirector::sigTick, this, &BaseCommandDirector::slExecuteQueuedCommands);
    }
}

void BaseCommandDirector::detachOverdueRun()
{
    BaseCommand* earlier = attachedCommand(futureWatcher);
    if (!earlier) {
        return;
    }
    detachCommand(futureWatcher);
    auto* watcher = new QFutureWatcher<void>(this);
    attachCommand(*watcher, earlier);
    overdueRuns.append(watcher);
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher] {
        overdueRuns.removeOne(watcher);
        delete attachedCommand(*watcher);
        detachCommand(*watcher);
        watcher->deleteLater();
        emit sigQueuedCommandFinished();
    });
    // Finished even when the run ended already: the watcher replays it.
    watcher->setFuture(futureWatcher.future());
}
