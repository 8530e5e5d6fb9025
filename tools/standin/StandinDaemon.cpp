/*
 * Acts as the daemon on a loopback TCP port: onNewConnection adopts each incoming socket as the
 * single agent. readFrames pulls length-prefixed frames from that socket through IpcFrame, and
 * handlePayload decodes each frame into a message that handleMessage answers, records or ignores.
 * m_settings is shared by the agent's requests, the control operations and the settings file,
 * which is rewritten after each change when a path is set. The agent socket is held through a
 * QPointer and its signals are cut before it is deleted, so handlers never act on a replaced or
 * closed connection.
 */
#include "tools/standin/StandinDaemon.h"

#include "ipc/IpcFrame.h"
#include "tools/standin/MessageLog.h"
#include "tools/standin/StandinSettings.h"

#include <QDataStream>
#include <QDateTime>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTimer>

namespace standin {

namespace {

const char* actionName(xanoIpc::RemoteConnectionMessage::Action action)
{
    switch (action) {
    case xanoIpc::RemoteConnectionMessage::START:
        return "start";
    case xanoIpc::RemoteConnectionMessage::STOP:
        return "stop";
    case xanoIpc::RemoteConnectionMessage::APPROVE:
        return "approve";
    case xanoIpc::RemoteConnectionMessage::ALLOW:
        return "allow";
    case xanoIpc::RemoteConnectionMessage::DENY:
        return "deny";
    }
    // Any other value of the action gives "unknown".
    return "unknown";
}

} // namespace

StandinDaemon::StandinDaemon(MessageLog& log, const xanoIpc::IpcSettingsMessage& settings, const QString& settingsPath,
    const QString& serverName, QObject* parent)
    : QObject(parent)
    , m_log(log)
    , m_settings(settings)
    , m_settingsPath(settingsPath)
    , m_serverName(serverName)
{
    connect(&m_server, &QTcpServer::newConnection, this, &StandinDaemon::onNewConnection);
}

StandinDaemon::~StandinDaemon()
{
    if (m_agent) {
        // Cuts the socket's signals to this object, so that the socket, destroyed later as a child
        // of m_server, cannot call back into a daemon that is being destroyed.
        m_agent->disconnect(this);
    }
}

bool StandinDaemon::listen(quint16 port, QString& error)
{
    // Loopback only: the agent is on this machine, and nobody else may talk to us.
    if (!m_server.listen(QHostAddress::LocalHost, port)) {
        error = QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(port).arg(m_server.errorString());
        return false;
    }
    m_log.event(QStringLiteral("listening"),
        {{QStringLiteral("host"), QStringLiteral("127.0.0.1")}, {QStringLiteral("port"), m_server.serverPort()}});
    return true;
}

quint16 StandinDaemon::port() const
{
    return m_server.serverPort();
}

bool StandinDaemon::isAgentConnected() const
{
    // The QPointer becomes null once the socket is deleted; a socket that is still connecting or
    // already closing also counts as no agent.
    return m_agent && m_agent->state() == QAbstractSocket::ConnectedState;
}

bool StandinDaemon::sendMessage(const xanoIpc::IpcMessage& message, QString& error)
{
    if (!isAgentConnected()) {
        error = QStringLiteral("no agent is connected; nothing sent");
        return false;
    }
    // Serialised as it is: a test may send a message that lacks required fields.
    const std::string payload = message.SerializePartialAsString();
    const QByteArray frame = IpcFrame::encode(payload.data(), static_cast<int>(payload.size()));
    // Any return other than the full size counts as refused; the message is logged as sent only
    // after the whole frame was accepted.
    if (m_agent->write(frame) != frame.size()) {
        error = QStringLiteral("the connection refused the frame: %1").arg(m_agent->errorString());
        return false;
    }
    m_log.message("out", message);
    return true;
}

bool StandinDaemon::sendRaw(const QByteArray& bytes, QString& error)
{
    if (!isAgentConnected()) {
        error = QStringLiteral("no agent is connected; nothing sent");
        return false;
    }
    if (m_agent->write(bytes) != bytes.size()) {
        error = QStringLiteral("the connection refused the bytes: %1").arg(m_agent->errorString());
        return false;
    }
    // Raw bytes need not form a frame, so they are logged only as a length and a hex preview of at
    // most 64 bytes.
    m_log.event(QStringLiteral("raw"),
        {{QStringLiteral("dir"), QStringLiteral("out")}, {QStringLiteral("length"), bytes.size()},
            {QStringLiteral("bytes"), hexPreview(bytes)}});
    return true;
}

bool StandinDaemon::sendAboutInfo(QString& error)
{
    xanoIpc::IpcMessage message;
    message.set_type(xanoIpc::ABOUT_INFO);
    message.set_direction(xanoIpc::QUERY);
    xanoIpc::AboutBoxInfo* about = message.mutable_query()->mutable_about();
    about->set_qozserver(m_serverName.toStdString());
    // currentDateTime is local time, so the agent is sent this machine's clock time, not UTC.
    about->set_lastcommunicationtime(
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString());
    return sendMessage(message, error);
}

bool StandinDaemon::dropAgent(QString& error)
{
    if (!isAgentConnected()) {
        error = QStringLiteral("no agent is connected");
        return false;
    }
    m_log.event(QStringLiteral("dropping"));
    // disconnectFromHost lets pending writes go out before closing. The disconnected signal that
    // follows clears m_agent through onAgentDisconnected.
    m_agent->disconnectFromHost();
    return true;
}

void StandinDaemon::changeSettings(const xanoIpc::IpcSettingsMessage& changes)
{
    // MergeFrom copies only the fields present in changes; every other field keeps the record's
    // value.
    m_settings.MergeFrom(changes);
    saveSettings();
    QString error;
    // With no agent, the short-circuit skips the send and pushed is false. A failed send also logs
    // pushed false, with no separate error line.
    const bool pushed = isAgentConnected() && sendSettings(error);
    m_log.event(QStringLiteral("settings-changed"), {{QStringLiteral("pushed"), pushed}});
}

void StandinDaemon::onNewConnection()
{
    // Several connections may be pending when the signal fires; each one replaces the previous, so
    // the last one accepted becomes the agent.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        if (m_agent) {
            // The agent reconnected (or another client came): the newest connection wins.
            QTcpSocket* old = m_agent;
            const quint16 oldPort = old->peerPort();
            // abort emits disconnected at once. Without cutting the signals first,
            // onAgentDisconnected would still see old as m_agent, clear it and log a disconnect.
            old->disconnect(this);
            old->abort();
            // deleteLater lets any handler of this socket already on the stack finish before the
            // socket goes away.
            old->deleteLater();
            m_log.event(QStringLiteral("replaced"), {{QStringLiteral("peerPort"), oldPort}});
        }
        m_agent = socket;
        // A frame length half-read on the old connection must not carry over to the new one.
        m_pendingSize = 0;
        // Room for the largest frame and then some: beyond that the socket stops
        // reading and the sender waits, instead of our memory growing.
        socket->setReadBufferSize(2 * (qint64(IpcFrame::kMaxPayloadLength) + IpcFrame::kLengthFieldSize));
        connect(socket, &QTcpSocket::readyRead, this, &StandinDaemon::readFrames);
        // The socket is captured in the lambda, so a late disconnect of a socket that was already
        // replaced can be told apart from that of the current agent.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { onAgentDisconnected(socket); });
        m_log.event(QStringLiteral("connected"), {{QStringLiteral("peerPort"), socket->peerPort()}});
        emit agentConnected();
    }
}

void StandinDaemon::onAgentDisconnected(QTcpSocket* socket)
{
    socket->disconnect(this);
    socket->deleteLater();
    // A socket replaced earlier is only deleted here; the current agent and its pending frame
    // length stay.
    if (socket == m_agent) {
        m_agent = nullptr;
        m_pendingSize = 0;
        m_log.event(QStringLiteral("disconnected"));
    }
}

void StandinDaemon::readFrames()
{
    // Cleared first, so this pass, whether run from readyRead or from the timer, may schedule the
    // next one.
    m_readPassScheduled = false;
    QTcpSocket* socket = m_agent;
    if (!socket) {
        return;
    }
    // IpcFrame::readNext takes m_pendingSize by reference. The member keeps it between calls and
    // passes, and it is reset whenever the connection changes.
    QDataStream stream(socket);
    stream.setVersion(IpcFrame::kDataStreamVersion);
    QByteArray payload;
    for (int frames = 0; frames < kMaxFramesPerPass; ++frames) {
        // A message may have ended or replaced the connection meanwhile.
        if (socket != m_agent) {
            return;
        }
        switch (IpcFrame::readNext(stream, m_pendingSize, payload)) {
        case IpcFrame::ReadResult::NeedMore:
            return;
        case IpcFrame::ReadResult::BadLength:
            m_log.event(QStringLiteral("bad-length"),
                {{QStringLiteral("length"), m_pendingSize}, {QStringLiteral("action"), QStringLiteral("dropped")}});
            m_pendingSize = 0;
            // The stream is out of step; nothing after this length can be trusted.
            socket->abort();
            return;
        case IpcFrame::ReadResult::Payload:
            handlePayload(payload);
            break;
        }
    }
    // Bytes already buffered do not raise readyRead again, so after kMaxFramesPerPass frames the
    // rest is read in a zero-delay timer pass. The flag keeps a second timer from being queued
    // while one is pending.
    if (!m_readPassScheduled && socket == m_agent && socket->bytesAvailable() > 0) {
        m_readPassScheduled = true;
        QTimer::singleShot(0, this, &StandinDaemon::readFrames);
    }
}

void StandinDaemon::handlePayload(const QByteArray& payload)
{
    xanoIpc::IpcMessage message;
    // Parsed without the library's own completeness check, so that the
    // failure is reported here, once, with what is missing.
    QString problem;
    // ParsePartial accepts a message that lacks required fields; IsInitialized then names those
    // fields in the error.
    if (!message.ParsePartialFromArray(payload.constData(), payload.size())) {
        problem = QStringLiteral("not a protocol-buffer message");
    } else if (!message.IsInitialized()) {
        problem
            = QStringLiteral("missing required fields: ") + QString::fromStdString(message.InitializationErrorString());
    }
    if (!problem.isEmpty()) {
        m_log.event(QStringLiteral("undecodable"),
            {{QStringLiteral("dir"), QStringLiteral("in")}, {QStringLiteral("length"), payload.size()},
                {QStringLiteral("error"), problem}, {QStringLiteral("bytes"), hexPreview(payload)}});
        return;
    }
    // Only messages that decoded completely reach the log as "message" lines and go on to
    // handleMessage.
    m_log.message("in", message);
    handleMessage(message);
}

void StandinDaemon::handleMessage(const xanoIpc::IpcMessage& message)
{
    QString error;
    const xanoIpc::Query& query = message.query();
    switch (message.type()) {
    case xanoIpc::SETTINGS:
        // A settings query asks for the record, and the reply is the whole of m_settings.
        if (message.direction() == xanoIpc::QUERY) {
            if (!sendSettings(error)) {
                m_log.event(QStringLiteral("send-failed"), {{QStringLiteral("error"), error}});
            }
        } else if (message.response().has_settings() && message.response().settings().has_settings()) {
            adoptSettings(message.response().settings().settings());
        } else {
            m_log.event(QStringLiteral("ignored"), {{QStringLiteral("reason"), QStringLiteral("no settings record")}});
        }
        return;
    case xanoIpc::COMMAND:
        // An absent command reads as its default, the check for commands.
        switch (query.command().command()) {
        case xanoIpc::CommandQuery::COMMAND_ABOUT_BOX_INFO:
            if (!sendAboutInfo(error)) {
                m_log.event(QStringLiteral("send-failed"), {{QStringLiteral("error"), error}});
            }
            return;
        case xanoIpc::CommandQuery::COMMAND_CHECK_COMMANDS:
            record(QStringLiteral("check-commands"));
            return;
        case xanoIpc::CommandQuery::COMMAND_UNENROLL:
            record(QStringLiteral("unenroll"));
            emit unenrollRequested();
            return;
        }
        // Any other command value does nothing beyond the message line already logged.
        return;
    case xanoIpc::SERVICE_DESK_TICKET:
        record(QStringLiteral("ticket"));
        return;
    case xanoIpc::REMOTE_CONNECTION: {
        const auto action = query.remoteconnection().action();
        // Only stop, allow and deny are recorded. Start, approve and any other value are logged as
        // ignored.
        if (action == xanoIpc::RemoteConnectionMessage::STOP || action == xanoIpc::RemoteConnectionMessage::ALLOW
            || action == xanoIpc::RemoteConnectionMessage::DENY) {
            // For example, DENY is recorded as "remote-deny".
            record(QStringLiteral("remote-") + QLatin1String(actionName(action)));
        } else {
            m_log.event(QStringLiteral("ignored"),
                {{QStringLiteral("reason"),
                    QStringLiteral("the agent does not send remote %1").arg(QLatin1String(actionName(action)))}});
        }
        return;
    }
    case xanoIpc::AUTH:
    case xanoIpc::NOTIFICATION:
    case xanoIpc::ABOUT_INFO:
        m_log.event(
            QStringLiteral("ignored"), {{QStringLiteral("reason"), QStringLiteral("the agent does not send this")}});
        return;
    }
}

void StandinDaemon::adoptSettings(const xanoIpc::IpcSettingsMessage& record)
{
    // Merged, so that a field the agent never sends (isAutoUpdate) keeps its value.
    m_settings.MergeFrom(record);
    // The event is logged before saving, so the save's own result line follows it.
    m_log.event(QStringLiteral("settings-adopted"));
    saveSettings();
}

void StandinDaemon::saveSettings()
{
    // With no path the record lives in memory only; nothing is written and nothing is logged.
    if (m_settingsPath.isEmpty()) {
        return;
    }
    QString error;
    // A failed save is only logged; m_settings keeps the new values either way.
    if (!saveSettingsFile(m_settingsPath, m_settings, error)) {
        m_log.event(QStringLiteral("settings-save-failed"), {{QStringLiteral("error"), error}});
        return;
    }
    m_log.event(QStringLiteral("settings-saved"), {{QStringLiteral("file"), m_settingsPath}});
}

bool StandinDaemon::sendSettings(QString& error)
{
    xanoIpc::IpcMessage message;
    message.set_type(xanoIpc::SETTINGS);
    message.set_direction(xanoIpc::RESPONSE);
    // The record goes under response, then settings, then settings: the same path that
    // handleMessage reads from an agent's response.
    message.mutable_response()->mutable_settings()->mutable_settings()->CopyFrom(m_settings);
    return sendMessage(message, error);
}

void StandinDaemon::record(const QString& what)
{
    // operator[] inserts 0 for a new name, so the first call for a name gives count 1.
    const int count = ++m_recorded[what];
    m_log.event(QStringLiteral("recorded"), {{QStringLiteral("what"), what}, {QStringLiteral("count"), count}});
}

} // namespace standin
