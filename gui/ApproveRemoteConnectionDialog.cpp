/*
 * Builds and runs the remote session approval dialog: a scrollable rich-text message, the
 * requesting user, a countdown label and bar, and Allow and Deny buttons. show() restarts the
 * countdown from m_timeout, fits the message to the screen and then shows the window. Each timer
 * tick lowers m_remaining by one and, at zero, ends the dialog through done() with TimeoutDeny or
 * TimeoutAllow according to m_denyOnTimeout. Every end goes through GuiDialogBase::done(), whose
 * reportFinished emits sigFinished with the result cast to TEvent. Hiding stops the timer, zeroes
 * the remaining time and drops the request's message, so the built-in text comes back.
 */
#include "gui/ApproveRemoteConnectionDialog.h"

#include "gui/ValueLabel.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {
// Design width of the message area at 96 dpi; applyScale fixes the area to it, and fitMessage
// wraps the text against it.
constexpr int kMessageWidth = 400;
constexpr int kIconSize = 48;
// One second per tick, because tick() lowers m_remaining by one each time.
constexpr int kTickMs = 1000;
// The message keeps at least this many lines when the screen is short of room.
constexpr int kFewestMessageLines = 3;

// "m:ss", or "h:mm:ss" from one hour on.
QString durationText(qint64 seconds)
{
    // For 3725 seconds: hours 1, minutes 62 % 60 = 2 and seconds 5 give "1:02:05"; for 75 seconds
    // the hour is dropped and the result is "1:15".
    const qint64 hours = seconds / 3600;
    const qint64 minutes = seconds / 60 % 60;
    const QString secondsText = QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (hours > 0) {
        return QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, 2, 10, QLatin1Char('0')).arg(secondsText);
    }
    return QStringLiteral("%1:%2").arg(minutes).arg(secondsText);
}

int clampedToInt(qint64 value)
{
    // QProgressBar takes int, so a time-out above the int range is capped rather than wrapped to a
    // negative number.
    return static_cast<int>(std::min<qint64>(value, std::numeric_limits<int>::max()));
}
} // namespace

ApproveRemoteConnectionDialog::ApproveRemoteConnectionDialog(float scale)
{
    // Registered so that sigFinished can travel over queued connections, which need their argument
    // types known to the meta-object system.
    qRegisterMetaType<IApproveRemoteConnectionDialog*>("IApproveRemoteConnectionDialog*");
    qRegisterMetaType<IApproveRemoteConnectionDialog::TEvent>("IApproveRemoteConnectionDialog::TEvent");

    setObjectName(QStringLiteral("approveRemoteConnectionDialog"));
    setWindowTitle(tr("Remote session request"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);

    // The daemon's message is rich text by design; links are not followed.
    m_message = new QLabel;
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setTextFormat(Qt::RichText);
    m_message->setWordWrap(true);
    // Shown as rich text, but with links not opened and all interaction off, so nothing in the
    // text can be activated or selected.
    m_message->setOpenExternalLinks(false);
    m_message->setTextInteractionFlags(Qt::NoTextInteraction);
    // A long message scrolls, so that the dialog fits its screen. Without a
    // frame or a background of its own, a message that fits looks as if it
    // were on the dialog itself.
    m_messageArea = new QScrollArea(this);
    m_messageArea->setObjectName(QStringLiteral("messageArea"));
    m_messageArea->setFrameShape(QFrame::NoFrame);
    m_messageArea->setWidgetResizable(true);
    m_messageArea->setWidget(m_message);
    m_messageArea->viewport()->setAutoFillBackground(false);
    m_message->setAutoFillBackground(false);
    // fitMessage() gives it its height.
    m_messageArea->setFixedHeight(0);

    m_userName = createValueLabel(QStringLiteral("userName"), this);
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->addRow(tr("Requested by:"), m_userName);

    m_countdownText = new QLabel(this);
    m_countdownText->setObjectName(QStringLiteral("countdown"));
    m_countdownBar = new QProgressBar(this);
    m_countdownBar->setObjectName(QStringLiteral("countdownBar"));
    m_countdownBar->setTextVisible(false);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* allow = buttons->addButton(tr("Allow"), QDialogButtonBox::AcceptRole);
    allow->setObjectName(QStringLiteral("allow"));
    QPushButton* deny = buttons->addButton(tr("Deny"), QDialogButtonBox::RejectRole);
    deny->setObjectName(QStringLiteral("deny"));
    // Enter must not let anybody in.
    allow->setAutoDefault(false);
    deny->setDefault(true);
    // Each button ends through done() with its own TEvent value, which reportFinished later casts
    // back.
    connect(allow, &QPushButton::clicked, this, [this] { done(IApproveRemoteConnectionDialog::Allow); });
    connect(deny, &QPushButton::clicked, this, [this] { done(IApproveRemoteConnectionDialog::Deny); });

    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("icon"));

    auto* text = new QVBoxLayout;
    text->addWidget(m_messageArea);
    text->addLayout(form);
    text->addWidget(m_countdownText);
    text->addWidget(m_countdownBar);

    auto* body = new QHBoxLayout;
    body->addWidget(m_icon, 0, Qt::AlignTop);
    body->addLayout(text, 1);

    m_layout = new QVBoxLayout(this);
    // The window takes the layout's size hint, so the fixed heights set by fitMessage decide the
    // dialog's height, and the user cannot resize it.
    m_layout->setSizeConstraint(QLayout::SetFixedSize);
    m_layout->addLayout(body);
    m_layout->addWidget(buttons);

    m_countdown.setInterval(kTickMs);
    connect(&m_countdown, &QTimer::timeout, this, &ApproveRemoteConnectionDialog::tick);

    // The text and the hidden countdown are set before setScale, because applyScale ends with
    // fitMessage, which measures them.
    updateMessage();
    updateCountdown();
    setScale(scale);
}

void ApproveRemoteConnectionDialog::show()
{
    // The count must start first so that its label and bar are visible when fitMessage measures
    // the rest of the layout, and the height must be fixed before showDialog places the window.
    startCountdown();
    fitMessage();
    showDialog();
}

void ApproveRemoteConnectionDialog::hide()
{
    QDialog::hide();
}

void ApproveRemoteConnectionDialog::beginRequest()
{
    forgetMessage();
}

qint64 ApproveRemoteConnectionDialog::timeout() const
{
    return m_timeout;
}

void ApproveRemoteConnectionDialog::setTimeout(qint64 seconds)
{
    m_timeout = seconds;
    // While hidden, the value waits for show(), which starts the count; while shown, the count
    // restarts from the new full value.
    if (isVisible()) {
        startCountdown();
    }
}

QString ApproveRemoteConnectionDialog::userName() const
{
    return m_userName->value();
}

void ApproveRemoteConnectionDialog::setUserName(const QString& userName)
{
    m_userName->setValue(userName);
    updateMessage();
}

void ApproveRemoteConnectionDialog::setDenyOnTimeout(bool deny)
{
    m_denyOnTimeout = deny;
    // While counting, this switches the text between "denied" and "allowed".
    updateCountdown();
}

bool ApproveRemoteConnectionDialog::denyOnTimeout() const
{
    return m_denyOnTimeout;
}

void ApproveRemoteConnectionDialog::setMessage(const QString& message)
{
    m_messageText = message;
    updateMessage();
}

QString ApproveRemoteConnectionDialog::message() const
{
    return m_messageText;
}

void ApproveRemoteConnectionDialog::setJid(const QString& jid)
{
    m_jid = jid;
}

const QString& ApproveRemoteConnectionDialog::jid() const
{
    return m_jid;
}

void ApproveRemoteConnectionDialog::setToken(const QString& token)
{
    m_token = token;
}

const QString& ApproveRemoteConnectionDialog::token() const
{
    return m_token;
}

void ApproveRemoteConnectionDialog::setVisible(bool visible)
{
    // Every hide, including the one QDialog::done performs, stops the count and forgets the
    // message, so the next show starts clean.
    if (!visible) {
        m_countdown.stop();
        m_remaining = 0;
        forgetMessage();
    }
    GuiDialogBase::setVisible(visible);
}

void ApproveRemoteConnectionDialog::tick()
{
    if (!m_countdown.isActive()) {
        return;
    }
    // With a time-out of 3, the ticks leave 2 and then 1, and the third reaches 0 and ends the
    // dialog about three seconds after show().
    if (--m_remaining > 0) {
        updateCountdown();
        return;
    }
    m_countdown.stop();
    // The timer is stopped before done(), so a tick that is already queued returns early at the
    // isActive check.
    done(m_denyOnTimeout ? IApproveRemoteConnectionDialog::TimeoutDeny : IApproveRemoteConnectionDialog::TimeoutAllow);
}

void ApproveRemoteConnectionDialog::applyScale()
{
    applyStandardMetrics(m_layout);
    // Item 0 of the top layout is the body, so this sets the gap between the icon and the text
    // column.
    m_layout->itemAt(0)->layout()->setSpacing(scaled(16));
    const int iconSize = scaled(kIconSize);
    m_icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, this).pixmap(iconSize, iconSize));
    // A new width changes the wrapped height, so fitMessage runs again right after.
    m_messageArea->setFixedWidth(scaled(kMessageWidth));
    m_countdownBar->setFixedHeight(scaled(6));
    fitMessage();
}

void ApproveRemoteConnectionDialog::reportFinished(int result)
{
    emit sigFinished(this, static_cast<IApproveRemoteConnectionDialog::TEvent>(result));
}

void ApproveRemoteConnectionDialog::startCountdown()
{
    m_countdown.stop();
    // A negative time-out counts as none: with 0 the timer stays stopped and updateCountdown hides
    // the label and bar.
    m_remaining = std::max<qint64>(m_timeout, 0);
    if (m_remaining > 0) {
        m_countdown.start();
    }
    updateCountdown();
}

void ApproveRemoteConnectionDialog::forgetMessage()
{
    if (!m_messageText.isEmpty()) {
        m_messageText.clear();
        updateMessage();
    }
}

void ApproveRemoteConnectionDialog::updateMessage()
{
    if (!m_messageText.isEmpty()) {
        m_message->setText(m_messageText);
        return;
    }
    // Escaped because the label renders rich text.
    const QString user = m_userName->value().toHtmlEscaped();
    m_message->setText(user.isEmpty()
            ? tr("Your IT administrator would like to view and control your desktop.<br/>"
                 "Please click «Allow» to start remote session.")
            : tr("Your IT administrator (%1) would like to view and control your desktop.<br/>"
                 "Please click «Allow» to start remote session.")
                  .arg(user));
}

void ApproveRemoteConnectionDialog::fitMessage()
{
    // The area's fixed width from applyScale.
    const int width = m_messageArea->maximumWidth();
    int wanted = m_message->heightForWidth(width);
    // When some part of the text cannot wrap down to the width, a horizontal scroll bar will
    // appear, so its height is added.
    if (m_message->minimumSizeHint().width() > width) {
        wanted += m_messageArea->horizontalScrollBar()->sizeHint().height();
    }
    // The rest of the dialog as it will be shown, then the message in what
    // the screen leaves of its height.
    m_layout->activate();
    // The area's current height is taken out of the layout's total to leave the rest; for example,
    // a total of 400 with an area of 150 leaves 250, and a screen room of 700 then leaves 450 for
    // the message.
    const int rest = m_layout->totalSizeHint().height() - m_messageArea->maximumHeight();
    const int room
        = std::max(screenRoom().height() - rest, kFewestMessageLines * m_message->fontMetrics().lineSpacing());
    const int height = std::min(wanted, room);
    m_messageArea->setFixedHeight(height);
    // Scrolled with the keys too, but only when there is something to scroll.
    m_messageArea->setFocusPolicy(height < wanted ? Qt::StrongFocus : Qt::NoFocus);
}

void ApproveRemoteConnectionDialog::updateCountdown()
{
    const bool counting = m_countdown.isActive();
    m_countdownText->setVisible(counting);
    m_countdownBar->setVisible(counting);
    if (!counting) {
        return;
    }
    const QString left = durationText(m_remaining);
    m_countdownText->setText(m_denyOnTimeout ? tr("The request will be denied automatically in %1.").arg(left)
                                             : tr("The request will be allowed automatically in %1.").arg(left));
    // The bar starts full at the whole time-out and empties toward 0.
    m_countdownBar->setRange(0, clampedToInt(m_timeout));
    m_countdownBar->setValue(clampedToInt(m_remaining));
}
