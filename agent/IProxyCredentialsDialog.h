/*
 * Declares the contract for the plug-in's proxy credentials dialog: host, port, user and password
 * are getter and setter pairs, and the finished signal's TEvent tells a cancel from an accept.
 */
#pragma once

#include "agent/IGuiDialog.h"

#include <QMetaType>
#include <QString>
#include <QtGlobal>

class IProxyCredentialsDialog : public virtual IGuiDialog
{
public:
    // Carried by the finished signal: 0 cancels, any other value accepts.
    enum TEvent : qint32 {
        Cancelled = 0,
        Accepted = 1,
    };

    virtual QString host() const = 0;
    virtual void setHost(const QString& host) = 0;
    // quint16, so ports from 0 to 65535 fit.
    virtual quint16 port() const = 0;
    virtual void setPort(quint16 port) = 0;
    virtual QString user() const = 0;
    virtual void setUser(const QString& user) = 0;
    virtual QString password() const = 0;
    virtual void setPassword(const QString& password) = 0;

protected:
    ~IProxyCredentialsDialog() override = default;
};

Q_DECLARE_METATYPE(IProxyCredentialsDialog*)
Q_DECLARE_METATYPE(IProxyCredentialsDialog::TEvent)
