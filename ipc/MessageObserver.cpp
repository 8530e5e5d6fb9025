/*
 * Sends each received wrapper out through the one-parameter signal that its run-time class names
 * in signalTable. The row is resolved once per class and cached. A wrapper that no connected
 * signal takes is deleted here, and one that was emitted belongs to its receivers.
 */
#include "ipc/MessageObserver.h"

#include "ipc/MarvikMessage.h"

#include <QMetaObject>

MessageObserver::MessageObserver()
    : QObject(nullptr)
{ }

MessageObserver::~MessageObserver() = default;

// Wraps typeid's name without copying it, so it compares equal to keys that the template classKey
// built from the same name.
QByteArray MessageObserver::classKey(const MarvikMessage& message)
{
    // Type names live as long as the program.
    return QByteArray::fromRawData(typeid(message).name(), int(qstrlen(typeid(message).name())));
}

bool MessageObserver::onMessageReceived(MarvikMessage* pMessage)
{
    if (!pMessage) {
        return false;
    }
    const QMetaMethod signal = signalFor(*pMessage);
    // Testing isSignalConnected first matters: an emit with no receiver would still report
    // success, and the wrapper would then belong to nobody.
    if (signal.isValid() && isSignalConnected(signal) && emitStaticSignal(signal, pMessage)) {
        return true;
    }
    delete pMessage;
    return false;
}

void MessageObserver::onError(int errorCode, QString errorText)
{
    emit sigError(errorCode, errorText);
}

QByteArray MessageObserver::normalizeSignal(const QByteArray& signature)
{
    return QMetaObject::normalizedSignature(signature.constData()).mid(1);
}

QMetaMethod MessageObserver::signalFor(const MarvikMessage& message)
{
    const std::type_info* type = &typeid(message);
    auto resolved = m_resolvedSignals.constFind(type);
    // A class without a usable row is cached too, as an invalid method, so signalTable is searched
    // once per class either way.
    if (resolved == m_resolvedSignals.constEnd()) {
        QMetaMethod signal;
        const QByteArray signature = signalTable.value(classKey(message));
        if (!signature.isEmpty()) {
            const int index = metaObject()->indexOfSignal(normalizeSignal(signature).constData());
            // Only a signal with exactly one parameter can carry the wrapper.
            if (index >= 0 && metaObject()->method(index).parameterCount() == 1) {
                signal = metaObject()->method(index);
            }
        }
        resolved = m_resolvedSignals.insert(type, signal);
    }
    return resolved.value();
}

bool MessageObserver::emitStaticSignal(const QMetaMethod& signal, MarvikMessage* pMessage)
{
    // The signal's parameter is a pointer to the wrapper's own class: pass the
    // address of the most-derived object.
    void* wrapper = dynamic_cast<void*>(pMessage);
    // A direct invocation runs every receiver before it returns, so the result describes a
    // delivery that has already finished.
    return signal.invoke(this, Qt::DirectConnection, QGenericArgument("MarvikMessage*", &wrapper));
}
