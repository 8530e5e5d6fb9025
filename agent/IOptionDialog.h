/*
 * Declares the contract for the plug-in's options dialog, which edits the tray-icon, login-switch
 * and proxy settings. Each setting is a getter and setter pair that the agent fills before show().
 * The TEvent in the finished signal tells a cancel from an accept. The proxy user and password sit
 * beside a separate switch for proxy authorization, just as the host and port sit beside useProxy.
 */
#pragma once

#include "agent/IGuiDialog.h"

#include <QMetaType>
#include <QString>
#include <QtGlobal>

class IOptionDialog : public virtual IGuiDialog
{
public:
    // Carried by the finished signal: 0 cancels, any other value accepts.
    enum TEvent : qint32 {
        Cancelled = 0,
        Accepted = 1,
    };

    virtual bool showTrayIcon() const = 0;
    virtual void setShowTrayIcon(bool show) = 0;
    virtual bool followLoginSwitch() const = 0;
    virtual void setFollowLoginSwitch(bool follow) = 0;
    virtual bool useProxy() const = 0;
    virtual void setUseProxy(bool use) = 0;
    virtual QString proxyHost() const = 0;
    virtual void setProxyHost(const QString& host) = 0;
    // A 16-bit value, so ports from 0 to 65535 fit.
    virtual quint16 proxyPort() const = 0;
    virtual void setProxyPort(quint16 port) = 0;
    virtual bool useProxyAuthorization() const = 0;
    virtual void setUseProxyAuthorization(bool use) = 0;
    virtual QString proxyUser() const = 0;
    virtual void setProxyUser(const QString& user) = 0;
    virtual QString proxyPassword() const = 0;
    virtual void setProxyPassword(const QString& password) = 0;

protected:
    ~IOptionDialog() override = default;
};

// These registrations let the dialog pointer and its event value be carried in a QVariant.
Q_DECLARE_METATYPE(IOptionDialog*)
Q_DECLARE_METATYPE(IOptionDialog::TEvent)
