/*
 * Declares the agent's settings dialog: a GuiDialogBase window that the agent reads and fills
 * through the IOptionDialog getters and setters, each pair standing for one check box or line
 * edit. Closing the dialog goes through reportFinished(), and the outcome reaches the agent as
 * sigFinished with the dialog and an IOptionDialog::TEvent.
 */
#pragma once

#include "agent/IOptionDialog.h"
#include "gui/GuiDialogBase.h"

class QCheckBox;
class QGridLayout;
class QLineEdit;
class QVBoxLayout;

// The agent's settings: tray icon, login switch and proxy. A field that
// depends on a check box is enabled only while that box is checked.
class OptionDialog final : public GuiDialogBase, public IOptionDialog
{
    Q_OBJECT

public:
    explicit OptionDialog(float scale = 1.0f);

    void show() override;
    void hide() override;

    bool showTrayIcon() const override;
    void setShowTrayIcon(bool show) override;
    bool followLoginSwitch() const override;
    void setFollowLoginSwitch(bool follow) override;
    bool useProxy() const override;
    void setUseProxy(bool use) override;
    QString proxyHost() const override;
    void setProxyHost(const QString& host) override;
    // The proxy port is edited in a QLineEdit, not a spin box; the getter hands it back as a
    // 16-bit number.
    quint16 proxyPort() const override;
    void setProxyPort(quint16 port) override;
    bool useProxyAuthorization() const override;
    void setUseProxyAuthorization(bool use) override;
    QString proxyUser() const override;
    void setProxyUser(const QString& user) override;
    QString proxyPassword() const override;
    void setProxyPassword(const QString& password) override;

signals:
    // Carries the dialog as the IOptionDialog the agent works with, together with how the dialog
    // ended.
    void sigFinished(IOptionDialog* dialog, IOptionDialog::TEvent event);

protected:
    void applyScale() override;
    void reportFinished(int result) override;

private:
    void updateEnabled();

    QVBoxLayout* m_layout = nullptr;
    QGridLayout* m_proxyGrid = nullptr;
    QCheckBox* m_showTrayIcon = nullptr;
    QCheckBox* m_followLoginSwitch = nullptr;
    QCheckBox* m_useProxy = nullptr;
    QLineEdit* m_proxyHost = nullptr;
    QLineEdit* m_proxyPort = nullptr;
    QCheckBox* m_useProxyAuthorization = nullptr;
    QLineEdit* m_proxyUser = nullptr;
    QLineEdit* m_proxyPassword = nullptr;
};
