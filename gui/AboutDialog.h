/*
 * Declares a dialog that shows three text values, which the agent sets and reads through the
 * IAboutDialog accessors. GuiDialogBase::done() calls reportFinished only when the dialog was
 * shown, so each end of a shown dialog leads to one reportFinished call.
 */
#pragma once

#include "agent/IAboutDialog.h"
#include "gui/GuiDialogBase.h"

class QLabel;
class QVBoxLayout;
class ValueLabel;

// Application name and logo, version, management server and the time of
// the last communication with it.
class AboutDialog final : public GuiDialogBase, public IAboutDialog
{
    Q_OBJECT

public:
    // GuiPlugin creates each dialog with its current scale factor and later passes changes through
    // setScale.
    explicit AboutDialog(float scale = 1.0f);

    void show() override;
    void hide() override;

    QString version() const override;
    void setVersion(const QString& version) override;
    QString server() const override;
    void setServer(const QString& server) override;
    QString lastCommunicationTime() const override;
    void setLastCommunicationTime(const QString& time) override;

signals:
    void sigFinished(IAboutDialog* dialog, IAboutDialog::TEvent event);

protected:
    void applyScale() override;
    void reportFinished(int result) override;

private:
    QVBoxLayout* m_layout = nullptr;
    QLabel* m_logo = nullptr;
    ValueLabel* m_version = nullptr;
    ValueLabel* m_server = nullptr;
    ValueLabel* m_lastCommunication = nullptr;
};
