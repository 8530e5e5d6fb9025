#pragma once

#include "proto/xanoIpc.pb.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>

class QTcpSocket;

namespace standin {

class MessageLog;

// The management daemon's end of the agent's link: listens on 127.0.0.1,
// keeps one agent connection (a newer one replaces it), holds the settings
// record and answers the agent as the daemon does. Every message in and out,
// and every event of the link, goes to the log.
class StandinDaemon final : public QObject
{
    Q_OBJECT
public:
    // `settingsPath` empty: the record lives in memory only.
    StandinDaemon(MessageLog& log, const xanoIpc::IpcSettingsMessage& settings, const QString& settingsPath,
        const QString& serverName, QObject* parent = nullptr);
    ~StandinDaemon() override;

    // Port 0 picks a free one; port() tells which.
    bool listen(quint16 port, QString& error);
    quint16 port() const;
    bool isAgentConnected() const;
    const xanoIpc::IpcSettingsMessage& settings() const { return m_settings; }

    // The control operations. False, with the reason in `error`, when no agent
    // is connected or the bytes cannot be written.
    bool sendMessage(const xanoIpc::IpcMessage& message, QString& error);
    bool sendRaw(const QByteArray& bytes, QString& error);
    bool sendAboutInfo(QString& error);
    bool dropAgent(QString& error);
    // Merges the present fields of `changes` into the record, saves it and
    // pushes it to the agent when one is connected.
    void changeSettings(const xanoIpc::IpcSettingsMessage& changes);

    // Frames taken out of the connection per pass; the rest follow in a later
    // pass, so that a flood cannot hold the event loop.
    static constexpr int kMaxFramesPerPass = 1000;

signals:
    void agentConnected();
    void unenrollRequested();

private:
    void onNewConnection();
    void onAgentDisconnected(QTcpSocket* socket);
    void readFrames();
    void handlePayload(const QByteArray& payload);
    void handleMessage(const xanoIpc::IpcMessage& message);
    void adoptSettings(const xanoIpc::IpcSettingsMessage& record);
    void saveSettings();
    bool sendSettings(QString& error);
    void record(const QString& what);

    MessageLog& m_log;
    xanoIpc::IpcSettingsMessage m_settings;
    QString m_settingsPath;
    QString m_serverName;
    QTcpServer m_server;
    QPointer<QTcpSocket> m_agent;
    qint32 m_pendingSize = 0;
    bool m_readPassScheduled = false;
    QHash<QString, int> m_recorded;
};

} // namespace standin
