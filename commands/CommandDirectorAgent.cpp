/*
 * Wires the base director to a transmitter. The public constructor passes no transmitter, so
 * initializationTransmitters creates the IPC client; the protected one adopts the given
 * transmitter as a child. initialize then connects the transmitter's link signals by name. When
 * the link comes up, the waiting commands are sent before sigIpcConnected is re-emitted, and
 * disconnects pass straight through. Every send goes to the transmitter, whose answer tells the
 * director whether to delete the command.
 */
#include "commands/CommandDirectorAgent.h"

#include "ipc/IpcClientObserver.h"
#include "ipc/IpcTransmitterClient.h"

#include <cassert>

CommandDirectorAgent::CommandDirectorAgent(QObject* parent)
    : CommandDirectorAgent(parent, nullptr)
{ }

CommandDirectorAgent::CommandDirectorAgent(QObject* parent, ITransmitter* transmitter)
    : BaseCommandDirector(parent)
    , transmitter(transmitter)
{
    if (transmitter) {
        transmitter->setParent(this);
    }
    // The transmitter must exist before initialize connects to its signals, so these two calls
    // keep this order.
    initializationTransmitters();
    initialize();
}

CommandDirectorAgent::~CommandDirectorAgent() = default;

void CommandDirectorAgent::initializationTransmitters()
{
    if (!transmitter) {
        transmitter = new IpcTransmitterClient(this);
    }
}

void CommandDirectorAgent::initialize()
{
    // By name: the transmitter is known only through its interface.
    const bool connected = connect(transmitter, SIGNAL(sigIpcConnected()), this, SLOT(onIpcReady()));
    const bool forwarded = connect(transmitter, SIGNAL(sigIpcDisconected()), this, SIGNAL(sigIpcDisconected()));
    assert(connected && forwarded);
    (void)connected;
    (void)forwarded;
}

bool CommandDirectorAgent::sendCommand(BaseCommand* command)
{
    return transmitter->sendCommand(command);
}

void CommandDirectorAgent::onIpcReady()
{
    sendUndeliverableCommands();
    emit sigIpcConnected();
}

IpcClientObserver* CommandDirectorAgent::getIpcMessageObserver()
{
    IMessageObserver* observer = transmitter->getMessageObserver();
    // A missing observer gives null, and so does an observer of any other class, through the
    // dynamic_cast.
    return observer ? dynamic_cast<IpcClientObserver*>(observer) : nullptr;
}
