/*
 * Declares the contract for the plug-in's About dialog: the agent hands it the version, server and
 * last-contact time as display strings through the setters, then shows it.
 */
#pragma once

#include "agent/IGuiDialog.h"

#include <QMetaType>
#include <QString>
#include <QtGlobal>

class IAboutDialog : public virtual IGuiDialog
{
public:
    // Carried by the finished signal; every value but StayOpen ends the dialog.
    enum TEvent : qint32 {
        Dismissed = 0,
        Closed = 1,
        StayOpen = 2,
    };

    virtual QString version() const = 0;
    virtual void setVersion(const QString& version) = 0;
    virtual QString server() const = 0;
    virtual void setServer(const QString& server) = 0;
    virtual QString lastCommunicationTime() const = 0;
    virtual void setLastCommunicationTime(const QString& time) = 0;

protected:
    ~IAboutDialog() override = default;
};

// These registrations let the dialog pointer and its event value be carried in a QVariant.
Q_DECLARE_METATYPE(IAboutDialog*)
Q_DECLARE_METATYPE(IAboutDialog::TEvent)
