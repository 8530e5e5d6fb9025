#pragma once

#include "proto/xanoIpc.pb.h"

#include <QJsonObject>
#include <QString>

// The settings record that the stand-in holds for the agent, and its JSON
// file: one key per record field, named as in the schema ("isShowTrayIcon",
// "proxyPort", ...), with a JSON boolean, number or string as the field's type
// asks. Only present fields are written; a missing key leaves the field absent.
namespace standin {

// Tray icon shown, service desk enabled, no proxy; every field present.
xanoIpc::IpcSettingsMessage defaultSettings();

QJsonObject settingsToJson(const xanoIpc::IpcSettingsMessage& record);

// False, with the reason in `error` and `record` untouched, on an unknown key
// or a value of the wrong type or range.
bool settingsFromJson(const QJsonObject& json, xanoIpc::IpcSettingsMessage& record, QString& error);

// Files larger than this are not settings files; they are not read.
constexpr qint64 kMaxSettingsFileSize = 1024 * 1024;

// False, with the reason in `error`, when the file cannot be read or does not
// hold a settings object. A missing file is such a failure too: the caller
// decides whether to start from the defaults.
bool loadSettingsFile(const QString& path, xanoIpc::IpcSettingsMessage& record, QString& error);

// Replaces the file as a whole or not at all. The file holds the proxy
// password, so it is readable by its owner only.
bool saveSettingsFile(const QString& path, const xanoIpc::IpcSettingsMessage& record, QString& error);

// One "KEY=VALUE" of the control channel: sets the field named KEY (any case)
// in `changes`. Booleans take 1/0/true/false, the port a decimal number of up
// to 32 bits (the wire's width), strings any text, the empty one included.
bool parseSettingAssignment(const QString& assignment, xanoIpc::IpcSettingsMessage& changes, QString& error);

} // namespace standin
