#pragma once

#include "ipc/IMessageObserver.h"

#include <QByteArray>
#include <QHash>
#include <QMetaMethod>
#include <QObject>

#include <typeinfo>

// Turns incoming wrappers into signals chosen by the wrapper's run-time class
// (`signalTable`, filled by subclasses in their constructors and not changed
// afterwards), and connection events into sigConnected and sigError.
class MessageObserver : public QObject, public IMessageObserver
{
    Q_OBJECT
    Q_INTERFACES(IMessageObserver)
public:
    MessageObserver();
    ~MessageObserver() override;

signals:
    void sigConnected();
    void sigError(int errorCode, QString errorText);

public slots:
    // True when a receiver took the wrapper; otherwise it has been deleted.
    bool onMessageReceived(MarvikMessage* pMessage) override;
    void onError(int errorCode, QString errorText) override;

protected:
    // The table's key for a class: its run-time type identity.
    template <typename Wrapper>
    static QByteArray classKey()
    {
        return QByteArray(typeid(Wrapper).name());
    }
    static QByteArray classKey(const MarvikMessage& message);

    // A SIGNAL() signature normalised, without the macro's code character.
    static QByteArray normalizeSignal(const QByteArray& signature);
    // Emits `signal` of this object with `pMessage` as its one argument.
    bool emitStaticSignal(const QMetaMethod& signal, MarvikMessage* pMessage);

    // Wrapper class -> SIGNAL() signature of the signal that carries it.
    QHash<QByteArray, QByteArray> signalTable;

private:
    // The signal that the table row of the class of `message` names, or an
    // invalid method when the class has no row.
    QMetaMethod signalFor(const MarvikMessage& message);

    // Rows resolved once per class: parsing a signature anew for every
    // message would cost more than decoding the message.
    QHash<const std::type_info*, QMetaMethod> m_resolvedSignals;
};
