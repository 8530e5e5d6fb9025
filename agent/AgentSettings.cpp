/*
 * Holds the agent's copy of the daemon's settings and converts it to and from the settings record
 * carried by a SettingsMarvikMessage. Every setter and setup() store through update(), which
 * writes only values that differ, raises changedFlag and emits onChanged(). setup() merges an
 * incoming record field by field with signals blocked, so one batch gives at most one onChanged()
 * at its end. initIpcSettingMessage() writes the whole set back out, and strings cross the wire
 * through WireText's fromWire/toWire.
 */
#include "agent/AgentSettings.h"

#include "agent/SettingsConst.h"
#include "ipc/SettingsMarvikMessage.h"
#include "ipc/WireText.h"

#include <string>

using WireText::fromWire;
using WireText::toWire;

// The proxy strings start empty and proxy authorization starts off; changedFlag stays false until
// a setter or setup() changes something.
AgentSettings::AgentSettings(QObject* parent)
    : QObject(parent)
    , showTrayIcon(Utils::kDefaultShowTrayIcon)
    , followLoginSwitch(Utils::kDefaultFollowLoginSwitch)
    , useProxy(Utils::kDefaultUseProxy)
    , proxyHost(QString::fromUtf8(""))
    , proxyPort(Utils::kDefaultProxyPort)
    , useProxyAuthorization(false)
    , proxyUser(QString::fromUtf8(""))
    , proxyPassword(QString::fromUtf8(""))
    , enableServiceDesk(Utils::kDefaultEnableServiceDesk)
    // Nothing reads it; it starts at its named default rather than unset.
    , showRemoteConnection(Utils::kDefaultShowRemoteConnection)
    , changedFlag(false)
{ }

AgentSettings::~AgentSettings() = default;

template <typename T>
void AgentSettings::update(T& field, const T& value)
{
    // An equal value returns early, so setting a field to its current value neither marks a change
    // nor emits; QString fields compare by content.
    if (field == value) {
        return;
    }
    field = value;
    // Outside setup() nothing resets this, so it stays true after any setter that changed a value.
    changedFlag = true;
    // Inside setup() signals are blocked, so this emit is swallowed and setup() emits once itself
    // at the end.
    emit onChanged();
}

void AgentSettings::setup(const SettingsMarvikMessage& message, bool force)
{
    // The flag starts from force. With force false, only a field that really differs makes the
    // final emit happen: a record whose only field is a proxy port equal to the stored one leaves
    // it false.
    changedFlag = force;
    // Stops the per-field emits from update() reaching receivers mid-merge, while some fields hold
    // new values and others old ones.
    blockSignals(true);
    const xanoIpc::IpcSettingsMessage& record = message.getSettingsMessage();
    // A field absent from the record keeps its current value, so a partial record changes only
    // what it carries.
    if (record.has_isshowtrayicon()) {
        update(showTrayIcon, record.isshowtrayicon());
    }
    if (record.has_isfollowloginswitch()) {
        update(followLoginSwitch, record.isfollowloginswitch());
    }
    if (record.has_isuseproxy()) {
        update(useProxy, record.isuseproxy());
    }
    if (record.has_proxyhost()) {
        update(proxyHost, fromWire(record.proxyhost()));
    }
    if (record.has_proxyport()) {
        // Ports are 16 bits here, 32 on the wire.
        update(proxyPort, static_cast<quint16>(record.proxyport() & 0xFFFFu));
    }
    if (record.has_isuseproxyauthorization()) {
        update(useProxyAuthorization, record.isuseproxyauthorization());
    }
    if (record.has_proxyuser()) {
        update(proxyUser, fromWire(record.proxyuser()));
    }
    if (record.has_proxypassword()) {
        update(proxyPassword, fromWire(record.proxypassword()));
    }
    if (record.has_isenableservicedesk()) {
        update(enableServiceDesk, record.isenableservicedesk());
    }
    blockSignals(false);
    if (changedFlag) {
        emit onChanged();
    }
}

void AgentSettings::initIpcSettingMessage(SettingsMarvikMessage& message) const
{
    // Every field is written, defaults included, so the receiver gets a complete record and not
    // just what changed.
    xanoIpc::IpcSettingsMessage* record = message.getSettingsMessage();
    record->set_isshowtrayicon(showTrayIcon);
    record->set_isfollowloginswitch(followLoginSwitch);
    record->set_isuseproxy(useProxy);
    message.setProxyHost(toWire(proxyHost));
    record->set_proxyport(proxyPort);
    record->set_isuseproxyauthorization(useProxyAuthorization);
    message.setProxyUser(toWire(proxyUser));
    message.setProxyPassword(toWire(proxyPassword));
    record->set_isenableservicedesk(enableServiceDesk);
}

void AgentSettings::changed()
{
    // Unlike update(), this marks and notifies without any comparison.
    changedFlag = true;
    emit onChanged();
}

bool AgentSettings::isShowTrayIcon() const
{
    return showTrayIcon;
}

// Outside setup() each setter emits at once when the value differs, so a receiver sees one
// onChanged() per changed field.
void AgentSettings::setShowTrayIcon(bool value)
{
    update(showTrayIcon, value);
}

bool AgentSettings::isFollowLoginSwitch() const
{
    return followLoginSwitch;
}

void AgentSettings::setFollowLoginSwitch(bool value)
{
    update(followLoginSwitch, value);
}

bool AgentSettings::isUseProxy() const
{
    return useProxy;
}

void AgentSettings::setUseProxy(bool value)
{
    update(useProxy, value);
}

const QString& AgentSettings::getProxyHost() const
{
    return proxyHost;
}

void AgentSettings::setProxyHost(const QString& value)
{
    update(proxyHost, value);
}

quint16 AgentSettings::getProxyPort() const
{
    return proxyPort;
}

void AgentSettings::setProxyPort(quint16 value)
{
    update(proxyPort, value);
}

bool AgentSettings::isUseProxyAuthorization() const
{
    return useProxyAuthorization;
}

void AgentSettings::setUseProxyAuthorization(bool value)
{
    update(useProxyAuthorization, value);
}

const QString& AgentSettings::getProxyUser() const
{
    return proxyUser;
}

void AgentSettings::setProxyUser(const QString& value)
{
    update(proxyUser, value);
}

const QString& AgentSettings::getProxyPassword() const
{
    return proxyPassword;
}

void AgentSettings::setProxyPassword(const QString& value)
{
    update(proxyPassword, value);
}

bool AgentSettings::isEnableServiceDesk() const
{
    return enableServiceDesk;
}

void AgentSettings::setEnableServiceDesk(bool value)
{
    update(enableServiceDesk, value);
}

bool AgentSettings::isShowRemoteConnection() const
{
    return showRemoteConnection;
}

void AgentSettings::setShowRemoteConnection(bool value)
{
    update(showRemoteConnection, value);
}
