/*
 * Builds the About dialog: the logo beside the application name and a form of three value labels,
 * with a Close button below. The getters and setters read and write those labels directly. The
 * constructor calls setScale only after every widget and layout exists. applyScale sizes the
 * spacing, the server field and the logo from the scale. The Close button ends the dialog with
 * IAboutDialog::Closed, which reportFinished turns into sigFinished.
 */
#include "gui/AboutDialog.h"

#include "gui/GuiTexts.h"
#include "gui/ValueLabel.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QString kLogoPath = QStringLiteral(":/images/tavrin_logo_97x98.png");
constexpr int kLogoWidth = 97;
constexpr int kLogoHeight = 98;
} // namespace

AboutDialog::AboutDialog(float scale)
{
    // Registering these types lets the dialog pointer and its event type travel through queued
    // signal connections.
    qRegisterMetaType<IAboutDialog*>("IAboutDialog*");
    qRegisterMetaType<IAboutDialog::TEvent>("IAboutDialog::TEvent");

    setObjectName(QStringLiteral("aboutDialog"));
    setWindowTitle(tr("About %1").arg(gui::applicationName()));

    m_logo = new QLabel(this);
    m_logo->setObjectName(QStringLiteral("logo"));
    m_logo->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    auto* name = new QLabel(gui::applicationName(), this);
    name->setObjectName(QStringLiteral("applicationName"));
    QFont nameFont = name->font();
    nameFont.setBold(true);
    // The name is shown at 1.4 times the default size, so 10 pt becomes 14 pt.
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.4);
    name->setFont(nameFont);

    m_version = createValueLabel(QStringLiteral("version"), this);
    m_server = createValueLabel(QStringLiteral("server"), this);
    m_lastCommunication = createValueLabel(QStringLiteral("lastCommunicationTime"), this);

    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setLabelAlignment(Qt::AlignLeft);
    form->addRow(tr("Version:"), m_version);
    form->addRow(tr("Management server:"), m_server);
    form->addRow(tr("Last communication:"), m_lastCommunication);

    auto* text = new QVBoxLayout;
    text->setSpacing(0);
    text->addWidget(name);
    text->addSpacing(12);
    text->addLayout(form);
    text->addStretch(1);

    auto* body = new QHBoxLayout;
    body->addWidget(m_logo, 0, Qt::AlignTop);
    body->addLayout(text, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton* close = buttons->button(QDialogButtonBox::Close);
    close->setObjectName(QStringLiteral("close"));
    close->setDefault(true);
    // The value given to done is an IAboutDialog::TEvent, so reportFinished can cast the result
    // back.
    connect(close, &QPushButton::clicked, this, [this] { done(IAboutDialog::Closed); });

    m_layout = new QVBoxLayout(this);
    // With a fixed size constraint, the dialog always takes its content's size hint and cannot be
    // resized.
    m_layout->setSizeConstraint(QLayout::SetFixedSize);
    m_layout->addLayout(body);
    m_layout->addWidget(buttons);

    setScale(scale);
}

void AboutDialog::show()
{
    showDialog();
}

void AboutDialog::hide()
{
    QDialog::hide();
}

QString AboutDialog::version() const
{
    return m_version->value();
}

void AboutDialog::setVersion(const QString& version)
{
    m_version->setValue(version);
}

QString AboutDialog::server() const
{
    return m_server->value();
}

void AboutDialog::setServer(const QString& server)
{
    m_server->setValue(server);
}

QString AboutDialog::lastCommunicationTime() const
{
    return m_lastCommunication->value();
}

void AboutDialog::setLastCommunicationTime(const QString& time)
{
    m_lastCommunication->setValue(time);
}

void AboutDialog::applyScale()
{
    applyStandardMetrics(m_layout);
    // Item 0 is the body row, so this spacing is the gap between the logo and the text.
    m_layout->itemAt(0)->layout()->setSpacing(scaled(20));
    m_server->setMinimumWidth(valueWidth());

    // The logo is compiled into the agent; without it the dialog has no picture.
    const QPixmap logo(kLogoPath);
    if (logo.isNull()) {
        m_logo->clear();
        m_logo->hide();
        return;
    }
    const qreal ratio = devicePixelRatioF();
    // The pixmap is scaled in device pixels and tagged with the ratio, so it stays sharp at its
    // logical size. If scaled(kLogoWidth) is 97 and the ratio is 2, the pixmap is 194 pixels wide
    // but drawn 97 logical pixels wide.
    QPixmap shown = logo.scaled(
        QSize(scaled(kLogoWidth), scaled(kLogoHeight)) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    shown.setDevicePixelRatio(ratio);
    m_logo->setPixmap(shown);
    // Shows the label again in case an earlier call hid it.
    m_logo->show();
}

void AboutDialog::reportFinished(int result)
{
    // The code given to done, such as Closed from the button, is cast back to the event type.
    emit sigFinished(this, static_cast<IAboutDialog::TEvent>(result));
}
