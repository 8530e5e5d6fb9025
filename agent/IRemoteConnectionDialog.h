#pragma once

#include "agent/IGuiDialog.h"

#include <QMetaType>
#include <QString>
#include <QtGlobal>

// Shows who is connected in the running remote session and since when.
class IRemoteConnectionDialog : public virtual IGuiDialog
{
public:
    // Carried by the finished signal: 1 ends the session, any other value dismisses.
    enum TEvent : qint32 {
        Dismissed = 0,
        EndSession = 1,
    };

    virtual qint64 startTime() const = 0;
    // Seconds since the epoch, or milliseconds when the value is too large
    // to be seconds; 0 or less: unknown.
    virtual void setStartTime(qint64 startTime) = 0;
    virtual QString userName() const = 0;
    virtual void setUserName(const QString& userName) = 0;
    virtual bool showEndSessionButton() const = 0;
    virtual void setShowEndSessionButton(bool show) = 0;

protected:
    ~IRemoteConnectionDialog() override = default;
};

Q_DECLARE_METATYPE(IRemoteConnectionDialog*)
Q_DECLARE_METATYPE(IRemoteConnectionDialog::TEvent)
