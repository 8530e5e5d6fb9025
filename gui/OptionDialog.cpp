/*
 * Builds the options dialog: a General group with two check boxes, and a Proxy group whose host,
 * port, user and password fields share one grid. Each getter and setter reads or writes its widget
 * directly, so the dialog keeps no copy of the values. The port goes through the base class's port
 * helpers, where an empty field stands for 0. Toggling either proxy check box runs updateEnabled,
 * which enables the fields and their labels from the two boxes. OK and Cancel end through done()
 * with Accepted or Cancelled, which reportFinished turns into sigFinished.
 */
#include "gui/OptionDialog.h"

#include "gui/GuiTexts.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Minimum width, at 96 dpi, of the host, user and password fields.
constexpr int kFieldWidth = 240;
// Width of the empty grid column 0, which sets how far the labels stand in from the check boxes.
constexpr int kIndent = 14;

void addRow(QGridLayout* grid, int row, const QString& text, QWidget* field)
{
    // The buddy link is what lets updateEnabled find the label and give it its field's enabled
    // state.
    auto* label = new QLabel(text, field->parentWidget());
    label->setBuddy(field);
    // Labels and fields leave column 0 empty, so only the check boxes, which span columns 0 to 2,
    // reach the left edge.
    grid->addWidget(label, row, 1);
    grid->addWidget(field, row, 2);
}
} // namespace

OptionDialog::OptionDialog(float scale)
{
    qRegisterMetaType<IOptionDialog*>("IOptionDialog*");
    qRegisterMetaType<IOptionDialog::TEvent>("IOptionDialog::TEvent");

    setObjectName(QStringLiteral("optionDialog"));
    setWindowTitle(tr("%1 Options").arg(gui::applicationName()));

    auto* general = new QGroupBox(tr("General"), this);
    m_showTrayIcon = new QCheckBox(tr("Show the agent's icon in the panel"), general);
    m_showTrayIcon->setObjectName(QStringLiteral("showTrayIcon"));
    m_followLoginSwitch = new QCheckBox(tr("Follow the active user when users switch"), general);
    m_followLoginSwitch->setObjectName(QStringLiteral("followLoginSwitch"));
    auto* generalLayout = new QVBoxLayout(general);
    generalLayout->addWidget(m_showTrayIcon);
    generalLayout->addWidget(m_followLoginSwitch);

    auto* proxy = new QGroupBox(tr("Proxy"), this);
    m_useProxy = new QCheckBox(tr("Reach the management server through a proxy server"), proxy);
    m_useProxy->setObjectName(QStringLiteral("useProxy"));
    m_proxyHost = new QLineEdit(proxy);
    m_proxyHost->setObjectName(QStringLiteral("proxyHost"));
    m_proxyPort = createPortEdit(proxy);
    m_proxyPort->setObjectName(QStringLiteral("proxyPort"));
    m_useProxyAuthorization = new QCheckBox(tr("The proxy server asks for a user name and password"), proxy);
    m_useProxyAuthorization->setObjectName(QStringLiteral("useProxyAuthorization"));
    m_proxyUser = new QLineEdit(proxy);
    m_proxyUser->setObjectName(QStringLiteral("proxyUser"));
    m_proxyPassword = new QLineEdit(proxy);
    m_proxyPassword->setObjectName(QStringLiteral("proxyPassword"));
    m_proxyPassword->setEchoMode(QLineEdit::Password);

    // One grid for both groups of fields, so that they line up; the labels
    // are indented under the check box they depend on.
    m_proxyGrid = new QGridLayout(proxy);
    m_proxyGrid->setObjectName(QStringLiteral("proxyGrid"));
    m_proxyGrid->addWidget(m_useProxy, 0, 0, 1, 3);
    addRow(m_proxyGrid, 1, tr("Host:"), m_proxyHost);
    addRow(m_proxyGrid, 2, tr("Port:"), m_proxyPort);
    m_proxyGrid->addWidget(m_useProxyAuthorization, 3, 0, 1, 3);
    addRow(m_proxyGrid, 4, tr("User name:"), m_proxyUser);
    addRow(m_proxyGrid, 5, tr("Password:"), m_proxyPassword);
    // Only the field column grows with extra width.
    m_proxyGrid->setColumnStretch(2, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("ok"));
    // OK is the default button, so Enter accepts the dialog.
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { done(IOptionDialog::Accepted); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { done(IOptionDialog::Cancelled); });

    // setChecked in the setters also emits toggled when the state changes, so the setters keep the
    // enabled states current.
    connect(m_useProxy, &QCheckBox::toggled, this, &OptionDialog::updateEnabled);
    connect(m_useProxyAuthorization, &QCheckBox::toggled, this, &OptionDialog::updateEnabled);

    m_layout = new QVBoxLayout(this);
    m_layout->setSizeConstraint(QLayout::SetFixedSize);
    m_layout->addWidget(general);
    m_layout->addWidget(proxy);
    m_layout->addWidget(buttons);

    // Run once here because toggled fires only on a change, and both boxes start unchecked.
    updateEnabled();
    // Comes last because applyScale sizes the widgets built above.
    setScale(scale);
}

void OptionDialog::show()
{
    showDialog();
}

void OptionDialog::hide()
{
    QDialog::hide();
}

bool OptionDialog::showTrayIcon() const
{
    return m_showTrayIcon->isChecked();
}

void OptionDialog::setShowTrayIcon(bool show)
{
    m_showTrayIcon->setChecked(show);
}

bool OptionDialog::followLoginSwitch() const
{
    return m_followLoginSwitch->isChecked();
}

void OptionDialog::setFollowLoginSwitch(bool follow)
{
    m_followLoginSwitch->setChecked(follow);
}

bool OptionDialog::useProxy() const
{
    return m_useProxy->isChecked();
}

void OptionDialog::setUseProxy(bool use)
{
    m_useProxy->setChecked(use);
}

QString OptionDialog::proxyHost() const
{
    return m_proxyHost->text();
}

void OptionDialog::setProxyHost(const QString& host)
{
    m_proxyHost->setText(host);
}

quint16 OptionDialog::proxyPort() const
{
    // 0 when the field is empty or its text is not a number from 1 to 65535.
    return portOf(m_proxyPort);
}

void OptionDialog::setProxyPort(quint16 port)
{
    // A port of 0 empties the field.
    setPortOf(m_proxyPort, port);
}

bool OptionDialog::useProxyAuthorization() const
{
    return m_useProxyAuthorization->isChecked();
}

void OptionDialog::setUseProxyAuthorization(bool use)
{
    m_useProxyAuthorization->setChecked(use);
}

QString OptionDialog::proxyUser() const
{
    return m_proxyUser->text();
}

void OptionDialog::setProxyUser(const QString& user)
{
    m_proxyUser->setText(user);
}

QString OptionDialog::proxyPassword() const
{
    return m_proxyPassword->text();
}

void OptionDialog::setProxyPassword(const QString& password)
{
    m_proxyPassword->setText(password);
}

void OptionDialog::applyScale()
{
    applyStandardMetrics(m_layout);
    // Sets the label indent under the check boxes.
    m_proxyGrid->setColumnMinimumWidth(0, scaled(kIndent));
    m_proxyGrid->setHorizontalSpacing(scaled(8));
    m_proxyGrid->setVerticalSpacing(scaled(8));
    m_proxyHost->setMinimumWidth(scaled(kFieldWidth));
    m_proxyPort->setFixedWidth(portEditWidth());
    m_proxyUser->setMinimumWidth(scaled(kFieldWidth));
    m_proxyPassword->setMinimumWidth(scaled(kFieldWidth));
}

void OptionDialog::reportFinished(int result)
{
    emit sigFinished(this, static_cast<IOptionDialog::TEvent>(result));
}

void OptionDialog::updateEnabled()
{
    const bool proxy = m_useProxy->isChecked();
    // With the proxy off, the authorization box is disabled but keeps its check, so turning the
    // proxy back on restores the user and password fields.
    const bool authorization = proxy && m_useProxyAuthorization->isChecked();
    m_proxyHost->setEnabled(proxy);
    m_proxyPort->setEnabled(proxy);
    m_useProxyAuthorization->setEnabled(proxy);
    m_proxyUser->setEnabled(authorization);
    m_proxyPassword->setEnabled(authorization);
    // Labels follow their fields, so that a disabled row reads as disabled.
    const QList<QLabel*> labels = findChildren<QLabel*>();
    for (QLabel* label : labels) {
        if (label->buddy() != nullptr) {
            label->setEnabled(label->buddy()->isEnabled());
        }
    }
}
