/*
 * The proxy setters write through the non-const getter, which creates the settings record when it
 * is missing.
 */
#include "ipc/SettingsMarvikMessage.h"

void SettingsMarvikMessage::setProxyHost(const std::string& host)
{
    getSettingsMessage()->set_proxyhost(host);
}

void SettingsMarvikMessage::setProxyUser(const std::string& user)
{
    getSettingsMessage()->set_proxyuser(user);
}

void SettingsMarvikMessage::setProxyPassword(const std::string& password)
{
    getSettingsMessage()->set_proxypassword(password);
}
