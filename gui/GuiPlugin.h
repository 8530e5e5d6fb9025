#pragma once

#include "agent/GuiInterface.h"

#include <QObject>
#include <QPointer>

class AboutDialog;
class OptionDialog;
class ProxyCredentialsDialog;
class ServiceDeskTicketDialog;
class RemoteConnectionDialog;
class ApproveRemoteConnectionDialog;

// Our GUI plug-in's working: owns the six dialogs, creates each at its
// first use, and joins their finished signals to the agent's slots.
class GuiPlugin : public QObject, public GuiInterface
{
    Q_OBJECT
    Q_INTERFACES(GuiInterface)

public:
    explicit GuiPlugin(QObject* parent = nullptr);
    ~GuiPlugin() override;

    // A scale that is not a finite number between 0.5 and 4 is taken as 1
    // (the dpi behind it was nonsense) or clamped to that range.
    void setScaleFactor(float scale) override;
    float scaleFactor() const override;

    IAboutDialog* aboutDialog() override;
    void closeAboutDialog() override;
    bool connectAboutDialog(QObject* receiver, const char* slot) override;

    IOptionDialog* optionDialog() override;
    void closeOptionDialog() override;
    bool connectOptionDialog(QObject* receiver, const char* slot) override;

    IProxyCredentialsDialog* proxyCredentialsDialog() override;
    void closeProxyCredentialsDialog() override;
    bool connectProxyCredentialsDialog(QObject* receiver, const char* slot) override;

    IServiceDeskTicketDialog* serviceDeskTicketDialog() override;
    void closeServiceDeskTicketDialog() override;
    bool connectServiceDeskTicketDialog(QObject* receiver, const char* slot) override;

    IRemoteConnectionDialog* remoteConnectionDialog() override;
    void closeRemoteConnectionDialog() override;
    bool connectRemoteConnectionDialog(QObject* receiver, const char* slot) override;

    IApproveRemoteConnectionDialog* approveRemoteConnectionDialog() override;
    void closeApproveRemoteConnectionDialog() override;
    bool connectApproveRemoteConnectionDialog(QObject* receiver, const char* slot) override;

private:
    template <typename Dialog>
    Dialog* dialog(QPointer<Dialog>& slot);
    template <typename Dialog>
    void close(QPointer<Dialog>& slot);
    template <typename Dialog>
    bool connectFinished(QPointer<Dialog>& slot, const char* signal, QObject* receiver, const char* method);

    float m_scale = 1.0f;
    QPointer<AboutDialog> m_about;
    QPointer<OptionDialog> m_options;
    QPointer<ProxyCredentialsDialog> m_proxyCredentials;
    QPointer<ServiceDeskTicketDialog> m_ticket;
    QPointer<RemoteConnectionDialog> m_remoteConnection;
    QPointer<ApproveRemoteConnectionDialog> m_approveRemoteConnection;
};
