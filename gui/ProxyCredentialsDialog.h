/*
 * Declares the proxy credentials dialog: a GuiDialogBase window implementing
 * IProxyCredentialsDialog, whose getters and setters map onto four line edits and whose end is
 * reported through sigFinished with the chosen event.
 */
#pragma once

#include "agent/IProxyCredentialsDialog.h"
#include "gui/GuiDialogBase.h"

class QLineEdit;
class QVBoxLayout;

// Asks for the proxy server's user and password when the daemon needs them.
class ProxyCredentialsDialog final : public GuiDialogBase, public IProxyCredentialsDialog
{
    Q_OBJECT

public:
    explicit ProxyCredentialsDialog(float scale = 1.0f);

    void show() override;
    void hide() override;

    QString host() const override;
    void setHost(const QString& host) override;
    quint16 port() const override;
    void setPort(quint16 port) override;
    QString user() const override;
    void setUser(const QString& user) override;
    QString password() const override;
    void setPassword(const QString& password) override;

signals:
    // Carries the dialog as the interface the agent works with, plus how it was closed.
    void sigFinished(IProxyCredentialsDialog* dialog, IProxyCredentialsDialog::TEvent event);

protected:
    void applyScale() override;
    void reportFinished(int result) override;

private:
    QVBoxLayout* m_layout = nullptr;
    QLineEdit* m_host = nullptr;
    // The port is held as text in a line edit; port() and setPort() convert between that text and
    // the number.
    QLineEdit* m_port = nullptr;
    QLineEdit* m_user = nullptr;
    QLineEdit* m_password = nullptr;
};
