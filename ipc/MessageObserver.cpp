#include "ipc/MessageObserver.h"

#include "ipc/MarvikMessage.h"

#include <QMetaMethod>
#include <QMetaObject>

MessageObserver::MessageObserver()
    : QObject(nullptr)
{ }

MessageObserver::~MessageObserver() = default;

QByteArray MessageObserver::classKey(const MarvikMessage& message)
{
    return QByteArray(typeid(message).name());
}

bool MessageObserver::onMessageReceived(MarvikMessage* pMessage)
{
    if (!pMessage) {
        return false;
    }
    const QByteArray signature = signalTable.value(classKey(*pMessage));
    if (!signature.isEmpty() && receivers(signature.constData()) > 0 && emitStaticSignal(signature, pMessage)) {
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

bool MessageObserver::emitStaticSignal(const QByteArray& signature, MarvikMessage* pMessage)
{
    const QMetaObject* meta = metaObject();
    const int index = meta->indexOfSignal(normalizeSignal(signature).constData());
    if (index < 0) {
        return false;
    }
    const QMetaMethod signal = meta->method(index);
    if (signal.parameterCount() != 1) {
        return false;
    }
    // The signal's parameter is a pointer to the wrapper's own class: pass the
    // address of the most-derived object.
    void* wrapper = dynamic_cast<void*>(pMessage);
    const QByteArray typeName = signal.parameterTypes().constFirst();
    return signal.invoke(this, Qt::DirectConnection, QGenericArgument(typeName.constData(), &wrapper));
}
