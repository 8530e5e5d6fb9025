#pragma once

#include "agent/IGuiDialog.h"

#include <QMetaType>
#include <QString>
#include <QtGlobal>

// Asks the user to allow or deny a remote session; decides by itself when
// its time runs out.
class IApproveRemoteConnectionDialog : public virtual IGuiDialog
{
public:
    // Carried by the finished signal; values outside 0 to 3 mean no decision.
    enum TEvent : qint32 {
        Deny = 0,
        Allow = 1,
        TimeoutDeny = 2,
        TimeoutAllow = 3,
    };

    virtual qint64 timeout() const = 0;
    // Seconds until the dialog decides by itself, counted from show();
    // 0 or less: it waits for the user.
    virtual void setTimeout(qint64 seconds) = 0;
    virtual QString userName() const = 0;
    virtual void setUserName(const QString& userName) = 0;
    virtual void setDenyOnTimeout(bool deny) = 0;
    virtual bool denyOnTimeout() const = 0;
    // Rich text; an empty one stands for the default text with the user name.
    virtual void setMessage(const QString& message) = 0;
    virtual QString message() const = 0;
    virtual void setJid(const QString& jid) = 0;
    virtual const QString& jid() const = 0;
    virtual void setToken(const QString& token) = 0;
    virtual const QString& token() const = 0;

protected:
    ~IApproveRemoteConnectionDialog() override = default;
};

Q_DECLARE_METATYPE(IApproveRemoteConnectionDialog*)
Q_DECLARE_METATYPE(IApproveRemoteConnectionDialog::TEvent)
