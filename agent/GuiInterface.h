#pragma once

#include <QtPlugin>

class QObject;
class IAboutDialog;
class IOptionDialog;
class IProxyCredentialsDialog;
class IServiceDeskTicketDialog;
class IRemoteConnectionDialog;
class IApproveRemoteConnectionDialog;

// The GUI plug-in's root object. The plug-in owns the dialogs: a getter may be
// called at any time and returns the same dialog, with what was last set in it.
//
// Each dialog reports its end through a finished signal carrying the dialog
// and its TEvent. A connect operation joins that signal to `slot` of
// `receiver`, given in the SLOT() string form ("1name(Type*,Type::TEvent)"),
// at most once: connecting the same receiver and slot again adds nothing, so
// each end reaches the slot exactly once. It returns whether a new connection
// was made. A close operation hides the dialog without reporting an end and
// is harmless when the dialog is not shown.
class GuiInterface
{
public:
    // Display scale: the desktop's logical dpi / 96.
    virtual void setScaleFactor(float scale) = 0;
    virtual float scaleFactor() const = 0;

    virtual IAboutDialog* aboutDialog() = 0;
    virtual void closeAboutDialog() = 0;
    virtual bool connectAboutDialog(QObject* receiver, const char* slot) = 0;

    virtual IOptionDialog* optionDialog() = 0;
    virtual void closeOptionDialog() = 0;
    virtual bool connectOptionDialog(QObject* receiver, const char* slot) = 0;

    // May return null when no dialog can be offered.
    virtual IProxyCredentialsDialog* proxyCredentialsDialog() = 0;
    virtual void closeProxyCredentialsDialog() = 0;
    virtual bool connectProxyCredentialsDialog(QObject* receiver, const char* slot) = 0;

    virtual IServiceDeskTicketDialog* serviceDeskTicketDialog() = 0;
    virtual void closeServiceDeskTicketDialog() = 0;
    virtual bool connectServiceDeskTicketDialog(QObject* receiver, const char* slot) = 0;

    virtual IRemoteConnectionDialog* remoteConnectionDialog() = 0;
    virtual void closeRemoteConnectionDialog() = 0;
    virtual bool connectRemoteConnectionDialog(QObject* receiver, const char* slot) = 0;

    virtual IApproveRemoteConnectionDialog* approveRemoteConnectionDialog() = 0;
    virtual void closeApproveRemoteConnectionDialog() = 0;
    virtual bool connectApproveRemoteConnectionDialog(QObject* receiver, const char* slot) = 0;

protected:
    // The plug-in owns its root object; the agent never deletes it.
    virtual ~GuiInterface() = default;
};

#define GuiInterface_iid "com.vornmark.osxclient.plugin.gui"
Q_DECLARE_INTERFACE(GuiInterface, GuiInterface_iid)
