#pragma once

#include "agent/IRemoteConnectionDialog.h"
#include "gui/GuiDialogBase.h"

class QPushButton;
class QVBoxLayout;
class ValueLabel;

// Who is connected in the running remote session and since when. Keeps what
// was last set in it, also while hidden, so it can be shown again later.
class RemoteConnectionDialog final : public GuiDialogBase, public IRemoteConnectionDialog
{
    Q_OBJECT

public:
    explicit RemoteConnectionDialog(float scale = 1.0f);

    void show() override;
    void hide() override;

    qint64 startTime() const override;
    void setStartTime(qint64 startTime) override;
    QString userName() const override;
    void setUserName(const QString& userName) override;
    bool showEndSessionButton() const override;
    void setShowEndSessionButton(bool show) override;

    // The start time as shown: local date and time.
    static QString startTimeText(qint64 startTime);

signals:
    void sigFinished(IRemoteConnectionDialog* dialog, IRemoteConnectionDialog::TEvent event);

protected:
    void applyScale() override;
    void reportFinished(int result) override;

private:
    QVBoxLayout* m_layout = nullptr;
    ValueLabel* m_userName = nullptr;
    ValueLabel* m_startTime = nullptr;
    QPushButton* m_endSession = nullptr;
    qint64 m_startTimeValue = 0;
    bool m_showEndSessionButton = false;
};
