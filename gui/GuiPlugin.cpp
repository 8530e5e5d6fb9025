#include "gui/GuiPlugin.h"

#include "gui/AboutDialog.h"
#include "gui/ApproveRemoteConnectionDialog.h"
#include "gui/OptionDialog.h"
#include "gui/ProxyCredentialsDialog.h"
#include "gui/RemoteConnectionDialog.h"
#include "gui/ServiceDeskTicketDialog.h"

#include <QCoreApplication>
#include <QtDebug>

#include <algorithm>
#include <cmath>

namespace {
constexpr float kSmallestScale = 0.5f;
constexpr float kLargestScale = 4.0f;
} // namespace

GuiPlugin::GuiPlugin(QObject* parent)
    : QObject(parent)
{ }

GuiPlugin::~GuiPlugin()
{
    // The toolkit may delete a plug-in's root object after the application
    // object is gone, when widgets can no longer be destroyed safely; the
    // process is ending then anyway.
    if (QCoreApplication::instance() == nullptr) {
        return;
    }
    delete m_about;
    delete m_options;
    delete m_proxyCredentials;
    delete m_ticket;
    delete m_remoteConnection;
    delete m_approveRemoteConnection;
}

void GuiPlugin::setScaleFactor(float scale)
{
    if (!std::isfinite(scale) || scale <= 0.0f) {
        qWarning("Gui plug-in: scale factor %g is not usable, 1 is taken instead", static_cast<double>(scale));
        scale = 1.0f;
    } else if (scale < kSmallestScale || scale > kLargestScale) {
        qWarning("Gui plug-in: scale factor %g is out of range", static_cast<double>(scale));
        scale = std::min(std::max(scale, kSmallestScale), kLargestScale);
    }
    m_scale = scale;

    const QList<GuiDialogBase*> dialogs {
        m_about, m_options, m_proxyCredentials, m_ticket, m_remoteConnection, m_approveRemoteConnection};
    for (GuiDialogBase* dialog : dialogs) {
        if (dialog != nullptr) {
            dialog->setScale(m_scale);
        }
    }
}

float GuiPlugin::scaleFactor() const
{
    return m_scale;
}

template <typename Dialog>
Dialog* GuiPlugin::dialog(QPointer<Dialog>& slot)
{
    if (slot.isNull()) {
        slot = new Dialog(m_scale);
    }
    return slot.data();
}

template <typename Dialog>
void GuiPlugin::close(QPointer<Dialog>& slot)
{
    // Hidden, not destroyed: a getter later returns it with its content.
    if (!slot.isNull()) {
        slot->hide();
    }
}

template <typename Dialog>
bool GuiPlugin::connectFinished(QPointer<Dialog>& slot, const char* signal, QObject* receiver, const char* method)
{
    if (receiver == nullptr || method == nullptr) {
        qWarning("Gui plug-in: a dialog cannot be connected to nothing");
        return false;
    }
    // A unique connection: the agent connects again at every opening, and
    // each end must still reach its slot once.
    return QObject::connect(dialog(slot), signal, receiver, method, Qt::UniqueConnection);
}

IAboutDialog* GuiPlugin::aboutDialog()
{
    return dialog(m_about);
}

void GuiPlugin::closeAboutDialog()
{
    close(m_about);
}

bool GuiPlugin::connectAboutDialog(QObject* receiver, const char* slot)
{
    return connectFinished(m_about, SIGNAL(sigFinished(IAboutDialog*, IAboutDialog::TEvent)), receiver, slot);
}

IOptionDialog* GuiPlugin::optionDialog()
{
    return dialog(m_options);
}

void GuiPlugin::closeOptionDialog()
{
    close(m_options);
}

bool GuiPlugin::connectOptionDialog(QObject* receiver, const char* slot)
{
    return connectFinished(m_options, SIGNAL(sigFinished(IOptionDialog*, IOptionDialog::TEvent)), receiver, slot);
}

IProxyCredentialsDialog* GuiPlugin::proxyCredentialsDialog()
{
    return dialog(m_proxyCredentials);
}

void GuiPlugin::closeProxyCredentialsDialog()
{
    close(m_proxyCredentials);
}

bool GuiPlugin::connectProxyCredentialsDialog(QObject* receiver, const char* slot)
{
    return connectFinished(m_proxyCredentials,
        SIGNAL(sigFinished(IProxyCredentialsDialog*, IProxyCredentialsDialog::TEvent)), receiver, slot);
}

IServiceDeskTicketDialog* GuiPlugin::serviceDeskTicketDialog()
{
    return dialog(m_ticket);
}

void GuiPlugin::closeServiceDeskTicketDialog()
{
    close(m_ticket);
}

bool GuiPlugin::connectServiceDeskTicketDialog(QObject* receiver, const char* slot)
{
    return connectFinished(
        m_ticket, SIGNAL(sigFinished(IServiceDeskTicketDialog*, IServiceDeskTicketDialog::TEvent)), receiver, slot);
}

IRemoteConnectionDialog* GuiPlugin::remoteConnectionDialog()
{
    return dialog(m_remoteConnection);
}

void GuiPlugin::closeRemoteConnectionDialog()
{
    close(m_remoteConnection);
}

bool GuiPlugin::connectRemoteConnectionDialog(QObject* receiver, const char* slot)
{
    return connectFinished(m_remoteConnection,
        SIGNAL(sigFinished(IRemoteConnectionDialog*, IRemoteConnectionDialog::TEvent)), receiver, slot);
}

IApproveRemoteConnectionDialog* GuiPlugin::approveRemoteConnectionDialog()
{
    return dialog(m_approveRemoteConnection);
}

void GuiPlugin::closeApproveRemoteConnectionDialog()
{
    close(m_approveRemoteConnection);
}

bool GuiPlugin::connectApproveRemoteConnectionDialog(QObject* receiver, const char* slot)
{
    // The agent connects at the start of every request, before it fills the
    // dialog, and passes a message on only when there is one: a request
    // without one must show the dialog's own text, not the message of the
    // request it replaces, which may still be on the screen.
    dialog(m_approveRemoteConnection)->beginRequest();
    return connectFinished(m_approveRemoteConnection,
        SIGNAL(sigFinished(IApproveRemoteConnectionDialog*, IApproveRemoteConnectionDialog::TEvent)), receiver, slot);
}
