#pragma once

#include "proto/xanoIpc.pb.h"

#include <QByteArray>
#include <QString>

// One line of the stand-in's control channel, checked as a whole before
// anything is done: a line that does not parse changes nothing.
namespace standin {

// A control line longer than this (without its line end) is rejected unread.
constexpr int kMaxControlLineLength = 64 * 1024;
// The longest pause that `sleep` and `wait` accept: one day.
constexpr int kMaxWaitMs = 24 * 60 * 60 * 1000;
// `wait` without a time-out gives up after this long.
constexpr int kDefaultConnectionWaitMs = 60 * 1000;

struct ControlCommand
{
    enum class Kind {
        Nothing, // blank line or comment
        Send, // send `message`
        Raw, // send `bytes` as they are
        Settings, // merge `settings` into the record, save and push it
        About, // send the About data
        Drop, // close the agent's connection
        Sleep, // pause the channel for `ms`
        WaitForAgent, // pause the channel until an agent is connected, at most `ms`
        Quit,
    };

    Kind kind = Kind::Nothing;
    xanoIpc::IpcMessage message;
    QByteArray bytes;
    // The fields to change; only the present ones are applied.
    xanoIpc::IpcSettingsMessage settings;
    int ms = 0;
};

// Parses one line (without its line end). `nowSeconds` is the start time that
// `remote start` sends when the line gives none. False, with one sentence in
// `error`, when the line is not a command.
bool parseControlLine(const QByteArray& line, qint64 nowSeconds, ControlCommand& command, QString& error);

// The command list for --help.
QString controlHelp();

} // namespace standin
