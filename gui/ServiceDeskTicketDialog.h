#pragma once

#include "agent/IServiceDeskTicketDialog.h"
#include "gui/GuiDialogBase.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

// A ticket for the service desk. Send is enabled only while subject and
// details hold more than blanks; their lengths are limited by the two
// integer parameters. A sent ticket's texts are cleared once its end has
// been reported; a cancelled one keeps them as a draft.
class ServiceDeskTicketDialog final : public GuiDialogBase, public IServiceDeskTicketDialog
{
    Q_OBJECT

public:
    explicit ServiceDeskTicketDialog(float scale = 1.0f);

    void show() override;
    void hide() override;

    QString subject() const override;
    void setSubject(const QString& subject) override;
    int departmentIndex() const override;
    QString departmentName() const override;
    void setCurrentDepartment(const QString& name) override;
    void setDepartments(const QStringList& names) override;
    int priorityIndex() const override;
    QString priorityName() const override;
    void setCurrentPriority(const QString& name) override;
    void setPriorities(const QStringList& names) override;
    QString issueDetails() const override;
    void setIssueDetails(const QString& details) override;
    bool includeDeviceData() const override;
    void setIncludeDeviceData(bool include) override;
    int firstIntParameter() const override;
    void setFirstIntParameter(int value) override;
    int secondIntParameter() const override;
    void setSecondIntParameter(int value) override;

signals:
    void sigFinished(IServiceDeskTicketDialog* dialog, IServiceDeskTicketDialog::TEvent event);

protected:
    void applyScale() override;
    void reportFinished(int result) override;

private:
    void limitDetails();
    void updateState();

    QVBoxLayout* m_layout = nullptr;
    QLineEdit* m_subject = nullptr;
    QComboBox* m_departments = nullptr;
    QComboBox* m_priorities = nullptr;
    QPlainTextEdit* m_details = nullptr;
    QLabel* m_detailsCount = nullptr;
    QCheckBox* m_includeDeviceData = nullptr;
    QPushButton* m_send = nullptr;
    int m_subjectLimit = 0;
    int m_detailsLimit = 0;
};
