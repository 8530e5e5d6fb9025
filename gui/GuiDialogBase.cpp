#include "gui/GuiDialogBase.h"

#include "gui/ValueLabel.h"

#include <QAbstractButton>
#include <QCursor>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLayout>
#include <QLineEdit>
#include <QScreen>
#include <QValidator>

#include <algorithm>

namespace {
constexpr int kMargin = 18;
constexpr int kSpacing = 12;
constexpr int kFormSpacing = 8;
constexpr int kPortEditWidth = 80;
constexpr int kValueWidth = 220;
// Room kept for the window's frame (title bar and borders) until the window
// manager has told the real one.
constexpr int kFrameWidth = 20;
constexpr int kFrameHeight = 50;
constexpr int kButtonWidth = 88;
constexpr int kButtonPadding = 16;

// Lets through only what is, as typed, empty or a port from 1 to 65535;
// QIntValidator would let 0 and 65536 stand as unfinished input.
class PortValidator final : public QValidator
{
public:
    using QValidator::QValidator;

    State validate(QString& input, int& /*position*/) const override
    {
        if (input.isEmpty()) {
            return Acceptable;
        }
        if (input.size() > 5 || input.startsWith(QLatin1Char('0'))) {
            return Invalid;
        }
        for (const QChar c : qAsConst(input)) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
                return Invalid;
            }
        }
        return input.toInt() <= 65535 ? Acceptable : Invalid;
    }
};
} // namespace

GuiDialogBase::GuiDialogBase(QWidget* parent)
    : QDialog(parent)
{
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

void GuiDialogBase::setScale(float scale)
{
    m_scale = scale;
    applyScale();
}

void GuiDialogBase::done(int result)
{
    const bool wasShown = isVisible();
    QDialog::done(result);
    if (wasShown) {
        reportFinished(result);
    }
}

int GuiDialogBase::scaled(int pixels) const
{
    return qRound(pixels * m_scale);
}

void GuiDialogBase::applyStandardMetrics(QLayout* topLayout)
{
    const int margin = scaled(kMargin);
    topLayout->setContentsMargins(margin, margin, margin, margin);
    topLayout->setSpacing(scaled(kSpacing));
    const QList<QFormLayout*> forms = findChildren<QFormLayout*>();
    for (QFormLayout* form : forms) {
        form->setHorizontalSpacing(scaled(kFormSpacing + 4));
        form->setVerticalSpacing(scaled(kFormSpacing));
    }
    // The style pads push buttons by fixed pixels; give them room that grows
    // with the scale.
    const QList<QDialogButtonBox*> boxes = findChildren<QDialogButtonBox*>();
    for (QDialogButtonBox* box : boxes) {
        const QList<QAbstractButton*> buttons = box->buttons();
        for (QAbstractButton* button : buttons) {
            button->setMinimumWidth(0);
            button->setMinimumWidth(
                std::max(scaled(kButtonWidth), button->sizeHint().width() + scaled(kButtonPadding)));
        }
    }
    // Outside text must not size the dialog.
    const QList<ValueLabel*> values = findChildren<ValueLabel*>();
    for (ValueLabel* value : values) {
        value->setPreferredWidth(valueWidth());
    }
}

int GuiDialogBase::portEditWidth() const
{
    return scaled(kPortEditWidth);
}

int GuiDialogBase::valueWidth() const
{
    return scaled(kValueWidth);
}

void GuiDialogBase::showDialog()
{
    const bool wasShown = isVisible();
    QDialog::show();
    if (wasShown) {
        keepOnScreen();
    }
    raise();
    activateWindow();
}

QSize GuiDialogBase::screenRoom() const
{
    // Not shown yet: the toolkit places a new dialog on the screen with the pointer.
    const QScreen* screen = isVisible() ? this->screen() : QGuiApplication::screenAt(QCursor::pos());
    if (screen == nullptr) {
        screen = this->screen();
    }
    const QSize frame = (frameGeometry().size() - size()).expandedTo(QSize(scaled(kFrameWidth), scaled(kFrameHeight)));
    return screen->availableGeometry().size() - frame;
}

void GuiDialogBase::keepOnScreen()
{
    // Filled again while shown: the size may have changed, the place has not.
    if (layout() != nullptr) {
        layout()->activate();
    }
    const QRect available = screen()->availableGeometry();
    const QRect frame = frameGeometry();
    QPoint place = frame.topLeft();
    place.setX(std::max(available.left(), std::min(place.x(), available.right() + 1 - frame.width())));
    place.setY(std::max(available.top(), std::min(place.y(), available.bottom() + 1 - frame.height())));
    if (place != frame.topLeft()) {
        move(place);
    }
}

QLineEdit* GuiDialogBase::createPortEdit(QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setValidator(new PortValidator(edit));
    edit->setMaxLength(5);
    return edit;
}

quint16 GuiDialogBase::portOf(const QLineEdit* edit)
{
    bool ok = false;
    const int port = edit->text().toInt(&ok);
    return ok && port >= 1 && port <= 65535 ? static_cast<quint16>(port) : 0;
}

void GuiDialogBase::setPortOf(QLineEdit* edit, quint16 port)
{
    edit->setText(port == 0 ? QString() : QString::number(port));
}

ValueLabel* GuiDialogBase::createValueLabel(const QString& objectName, QWidget* parent)
{
    auto* label = new ValueLabel(parent);
    label->setObjectName(objectName);
    return label;
}
