#pragma once

#include "agent/IApproveRemoteConnectionDialog.h"
#include "gui/GuiDialogBase.h"

#include <QTimer>

class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class ValueLabel;

// Asks the user to allow or deny a remote session. With a time-out, it
// counts down from show() once a second and, when the time has run out,
// ends by itself with TimeoutDeny or TimeoutAllow as it was told. The
// message belongs to one request: beginRequest() and hiding forget it, and
// hiding stops the count.
class ApproveRemoteConnectionDialog final : public GuiDialogBase, public IApproveRemoteConnectionDialog
{
    Q_OBJECT

public:
    explicit ApproveRemoteConnectionDialog(float scale = 1.0f);

    void show() override;
    void hide() override;

    // A new request takes the dialog over, shown or not; it is filled next.
    void beginRequest();

    qint64 timeout() const override;
    void setTimeout(qint64 seconds) override;
    QString userName() const override;
    void setUserName(const QString& userName) override;
    void setDenyOnTimeout(bool deny) override;
    bool denyOnTimeout() const override;
    void setMessage(const QString& message) override;
    QString message() const override;
    void setJid(const QString& jid) override;
    const QString& jid() const override;
    void setToken(const QString& token) override;
    const QString& token() const override;

    // Seconds left while counting down, else 0.
    qint64 remainingSeconds() const { return m_remaining; }
    bool isCountingDown() const { return m_countdown.isActive(); }

    void setVisible(bool visible) override;

public slots:
    // One second has passed; called by the countdown's timer.
    void tick();

signals:
    void sigFinished(IApproveRemoteConnectionDialog* dialog, IApproveRemoteConnectionDialog::TEvent event);

protected:
    void applyScale() override;
    void reportFinished(int result) override;

private:
    void startCountdown();
    void forgetMessage();
    // Gives the message the height it needs, or what the screen leaves.
    void fitMessage();
    void updateMessage();
    void updateCountdown();

    QVBoxLayout* m_layout = nullptr;
    QLabel* m_icon = nullptr;
    QScrollArea* m_messageArea = nullptr;
    QLabel* m_message = nullptr;
    ValueLabel* m_userName = nullptr;
    QLabel* m_countdownText = nullptr;
    QProgressBar* m_countdownBar = nullptr;
    QTimer m_countdown;
    qint64 m_timeout = 0;
    qint64 m_remaining = 0;
    bool m_denyOnTimeout = true;
    QString m_messageText;
    QString m_jid;
    QString m_token;
};
