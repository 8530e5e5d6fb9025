/*
 * Builds the window in which the user enters the proxy host, port, user name and password, and
 * hands them back through the IProxyCredentialsDialog getters and setters, which read and write
 * the four line edits directly. OK and Cancel end the dialog through done() with an
 * IProxyCredentialsDialog event value, and reportFinished() turns that result back into the event
 * carried by sigFinished. Sizes depend on the scale, so the constructor calls setScale() only
 * after every widget that applyScale() touches exists.
 */
#include "gui/ProxyCredentialsDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kFieldWidth = 240;
} // namespace

ProxyCredentialsDialog::ProxyCredentialsDialog(float scale)
{
    // Registered so the dialog pointer and the event type can travel as sigFinished arguments
    // through queued connections.
    qRegisterMetaType<IProxyCredentialsDialog*>("IProxyCredentialsDialog*");
    qRegisterMetaType<IProxyCredentialsDialog::TEvent>("IProxyCredentialsDialog::TEvent");

    setObjectName(QStringLiteral("proxyCredentialsDialog"));
    setWindowTitle(tr("Proxy authorization"));

    auto* intro = new QLabel(tr("The proxy server asks for a user name and password.\n"
                                "The agent keeps them with its proxy settings."),
        this);
    intro->setObjectName(QStringLiteral("intro"));

    m_host = new QLineEdit(this);
    m_host->setObjectName(QStringLiteral("host"));
    m_port = createPortEdit(this);
    m_port->setObjectName(QStringLiteral("port"));
    m_user = new QLineEdit(this);
    m_user->setObjectName(QStringLiteral("user"));
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setEchoMode(QLineEdit::Password);

    auto* form = new QFormLayout;
    form->addRow(tr("Proxy host:"), m_host);
    form->addRow(tr("Port:"), m_port);
    form->addRow(tr("User name:"), m_user);
    form->addRow(tr("Password:"), m_password);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("ok"));
    // Default button: Enter in any of the fields accepts the dialog.
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancel"));
    // The button box's own results are not used; done() gets the interface's event values, which
    // reportFinished() later casts back.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { done(IProxyCredentialsDialog::Accepted); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { done(IProxyCredentialsDialog::Cancelled); });

    m_layout = new QVBoxLayout(this);
    // Fixed size: the window takes its layout's size hint and cannot be resized by the user, so it
    // follows each rescale.
    m_layout->setSizeConstraint(QLayout::SetFixedSize);
    m_layout->addWidget(intro);
    m_layout->addLayout(form);
    m_layout->addWidget(buttons);

    setScale(scale);
}

void ProxyCredentialsDialog::show()
{
    showDialog();
    // The daemon asks for the credentials; the host is usually right.
    (m_user->text().isEmpty() ? m_user : m_password)->setFocus();
}

void ProxyCredentialsDialog::hide()
{
    QDialog::hide();
}

QString ProxyCredentialsDialog::host() const
{
    return m_host->text();
}

void ProxyCredentialsDialog::setHost(const QString& host)
{
    m_host->setText(host);
}

quint16 ProxyCredentialsDialog::port() const
{
    return portOf(m_port);
}

void ProxyCredentialsDialog::setPort(quint16 port)
{
    setPortOf(m_port, port);
}

QString ProxyCredentialsDialog::user() const
{
    return m_user->text();
}

void ProxyCredentialsDialog::setUser(const QString& user)
{
    m_user->setText(user);
}

QString ProxyCredentialsDialog::password() const
{
    return m_password->text();
}

void ProxyCredentialsDialog::setPassword(const QString& password)
{
    m_password->setText(password);
}

void ProxyCredentialsDialog::applyScale()
{
    applyStandardMetrics(m_layout);
    m_host->setMinimumWidth(scaled(kFieldWidth));
    m_port->setFixedWidth(portEditWidth());
    m_user->setMinimumWidth(scaled(kFieldWidth));
    m_password->setMinimumWidth(scaled(kFieldWidth));
}

void ProxyCredentialsDialog::reportFinished(int result)
{
    // The cast holds for the values the two buttons pass to done(); for example, done(Cancelled)
    // ends up here and is emitted as Cancelled.
    emit sigFinished(this, static_cast<IProxyCredentialsDialog::TEvent>(result));
}
