#pragma once

#include <QObject>
#include <QString>

class SettingsMarvikMessage;

// The agent's in-memory copy of the settings the daemon holds. Starts from
// the Utils::kDefault* values; nothing of it is persisted.
class AgentSettings : public QObject
{
    Q_OBJECT

public:
    explicit AgentSettings(QObject* parent);
    ~AgentSettings() override;

    // Takes the fields the record holds. Receivers see at most one
    // onChanged() per call, after every value is stored; `force` sends it
    // even when nothing changed.
    void setup(const SettingsMarvikMessage& message, bool force);
    // Writes the whole mirror into the wrapper's record, every field present.
    void initIpcSettingMessage(SettingsMarvikMessage& message) const;

    bool isShowTrayIcon() const;
    void setShowTrayIcon(bool value);
    bool isFollowLoginSwitch() const;
    void setFollowLoginSwitch(bool value);
    bool isUseProxy() const;
    void setUseProxy(bool value);
    const QString& getProxyHost() const;
    void setProxyHost(const QString& value);
    quint16 getProxyPort() const;
    void setProxyPort(quint16 value);
    bool isUseProxyAuthorization() const;
    void setUseProxyAuthorization(bool value);
    const QString& getProxyUser() const;
    void setProxyUser(const QString& value);
    const QString& getProxyPassword() const;
    void setProxyPassword(const QString& value);
    bool isEnableServiceDesk() const;
    void setEnableServiceDesk(bool value);
    bool isShowRemoteConnection() const;
    void setShowRemoteConnection(bool value);

signals:
    void onChanged();

private slots:
    void changed();

private:
    // Stores a differing value, marks the change and notifies.
    template <typename T>
    void update(T& field, const T& value);

    bool showTrayIcon;
    bool followLoginSwitch;
    bool useProxy;
    QString proxyHost;
    quint16 proxyPort;
    bool useProxyAuthorization;
    QString proxyUser;
    QString proxyPassword;
    bool enableServiceDesk;
    bool showRemoteConnection;
    // Whether the current setup() changed anything or was forced.
    bool changedFlag;
};
