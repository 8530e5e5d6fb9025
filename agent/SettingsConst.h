#pragma once

#include <QString>
#include <QtGlobal>

// Settings defaults, in force until the daemon's first settings arrive.
namespace Utils {

constexpr bool kDefaultShowTrayIcon = true;
constexpr bool kDefaultEnableServiceDesk = false;
constexpr bool kDefaultFollowLoginSwitch = true;
constexpr bool kDefaultUseProxy = false;
// One byte wide; the mirror widens it to its 16-bit port.
constexpr quint8 kDefaultProxyPort = 1;
constexpr qint32 kDefaultTakeoverPolicy = 0;
constexpr qint32 kDefaultTimeoutAllowSeconds = 30;
constexpr qint32 kDefaultTimeoutDenySeconds = 60;
constexpr bool kDefaultShowRemoteConnection = true;
constexpr bool kDefaultShowEndSessionButton = true;
constexpr qint32 kDefaultConnectionType = 0;
// Rich text; %1 takes the administrator's name.
extern const QString kDefaultControlMessage;

} // namespace Utils
