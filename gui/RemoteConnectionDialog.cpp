/*
 * Builds the window that tells the user a remote session is running, showing the remote user and
 * the session's start time in two ValueLabels. The setters keep the raw start time and the
 * end-session flag in members and update the labels and button from them, so the getters return
 * what was set even while the window is hidden. Close and End session each end the dialog through
 * done() with an IRemoteConnectionDialog event, which reportFinished() emits through sigFinished.
 */
#include "gui/RemoteConnectionDialog.h"

#include "gui/ValueLabel.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Seconds since the epoch stay below this until the year 5138; a larger
// start time is taken as milliseconds.
constexpr qint64 kLargestSeconds = 100000000000LL;
} // namespace

RemoteConnectionDialog::RemoteConnectionDialog(float scale)
{
    qRegisterMetaType<IRemoteConnectionDialog*>("IRemoteConnectionDialog*");
    qRegisterMetaType<IRemoteConnectionDialog::TEvent>("IRemoteConnectionDialog::TEvent");

    setObjectName(QStringLiteral("remoteConnectionDialog"));
    setWindowTitle(tr("Remote session"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);

    auto* heading = new QLabel(tr("A remote session is in progress."), this);
    heading->setObjectName(QStringLiteral("heading"));
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    heading->setFont(headingFont);

    m_userName = createValueLabel(QStringLiteral("userName"), this);
    m_startTime = createValueLabel(QStringLiteral("startTime"), this);

    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->addRow(tr("Remote user:"), m_userName);
    form->addRow(tr("Connected since:"), m_startTime);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton* close = buttons->button(QDialogButtonBox::Close);
    close->setObjectName(QStringLiteral("close"));
    close->setDefault(true);
    m_endSession = buttons->addButton(tr("End session"), QDialogButtonBox::DestructiveRole);
    m_endSession->setObjectName(QStringLiteral("endSession"));
    // Not auto-default: focusing End session does not make Enter end the session; Enter keeps
    // going to Close.
    m_endSession->setAutoDefault(false);
    // The buttons are wired one by one because a DestructiveRole button emits neither accepted nor
    // rejected.
    connect(close, &QPushButton::clicked, this, [this] { done(IRemoteConnectionDialog::Dismissed); });
    connect(m_endSession, &QPushButton::clicked, this, [this] { done(IRemoteConnectionDialog::EndSession); });

    m_layout = new QVBoxLayout(this);
    m_layout->setSizeConstraint(QLayout::SetFixedSize);
    m_layout->addWidget(heading);
    m_layout->addLayout(form);
    m_layout->addWidget(buttons);

    // Starts with an unknown start time and the End session button hidden, until the agent sets
    // them.
    setStartTime(0);
    setShowEndSessionButton(false);
    setScale(scale);
}

void RemoteConnectionDialog::show()
{
    showDialog();
}

void RemoteConnectionDialog::hide()
{
    QDialog::hide();
}

qint64 RemoteConnectionDialog::startTime() const
{
    return m_startTimeValue;
}

void RemoteConnectionDialog::setStartTime(qint64 startTime)
{
    m_startTimeValue = startTime;
    m_startTime->setValue(startTimeText(startTime));
}

QString RemoteConnectionDialog::userName() const
{
    return m_userName->value();
}

void RemoteConnectionDialog::setUserName(const QString& userName)
{
    m_userName->setValue(userName);
}

bool RemoteConnectionDialog::showEndSessionButton() const
{
    return m_showEndSessionButton;
}

void RemoteConnectionDialog::setShowEndSessionButton(bool show)
{
    m_showEndSessionButton = show;
    m_endSession->setVisible(show);
}

QString RemoteConnectionDialog::startTimeText(qint64 startTime)
{
    // Zero or a negative value means no start time was given.
    if (startTime <= 0) {
        return tr("unknown");
    }
    // For example, 1700000000 is read as seconds, while 1700000000000 exceeds kLargestSeconds and
    // is read as milliseconds.
    const QDateTime start = startTime > kLargestSeconds ? QDateTime::fromMSecsSinceEpoch(startTime)
                                                        : QDateTime::fromSecsSinceEpoch(startTime);
    if (!start.isValid()) {
        return tr("unknown");
    }
    // Converted to local time and printed in the user's locale, in its short format.
    return QLocale().toString(start.toLocalTime(), QLocale::ShortFormat);
}

void RemoteConnectionDialog::applyScale()
{
    applyStandardMetrics(m_layout);
    m_userName->setMinimumWidth(valueWidth());
}

void RemoteConnectionDialog::reportFinished(int result)
{
    // Casts back the event values that the two buttons passed to done().
    emit sigFinished(this, static_cast<IRemoteConnectionDialog::TEvent>(result));
}
