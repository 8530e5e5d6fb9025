#pragma once

#include "agent/IGuiDialog.h"

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class IServiceDeskTicketDialog : public virtual IGuiDialog
{
public:
    // Carried by the finished signal: 1 sends the ticket, any other value cancels.
    enum TEvent : qint32 {
        Cancelled = 0,
        Send = 1,
    };

    virtual QString subject() const = 0;
    virtual void setSubject(const QString& subject) = 0;
    // -1 while the list is empty.
    virtual int departmentIndex() const = 0;
    virtual QString departmentName() const = 0;
    // A text that is not in the list leaves the selection as it is.
    virtual void setCurrentDepartment(const QString& name) = 0;
    virtual void setDepartments(const QStringList& names) = 0;
    virtual int priorityIndex() const = 0;
    virtual QString priorityName() const = 0;
    virtual void setCurrentPriority(const QString& name) = 0;
    virtual void setPriorities(const QStringList& names) = 0;
    virtual QString issueDetails() const = 0;
    virtual void setIssueDetails(const QString& details) = 0;
    virtual bool includeDeviceData() const = 0;
    virtual void setIncludeDeviceData(bool include) = 0;
    // The longest subject, in characters; 0 or less: no limit of our own.
    virtual int firstIntParameter() const = 0;
    virtual void setFirstIntParameter(int value) = 0;
    // The longest issue description, in characters; 0 or less: no limit.
    virtual int secondIntParameter() const = 0;
    virtual void setSecondIntParameter(int value) = 0;

protected:
    ~IServiceDeskTicketDialog() override = default;
};

Q_DECLARE_METATYPE(IServiceDeskTicketDialog*)
Q_DECLARE_METATYPE(IServiceDeskTicketDialog::TEvent)
