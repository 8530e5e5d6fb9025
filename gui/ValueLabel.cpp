/*
 * Each new value is flattened to one line, its full width is measured once and cached, and the
 * shown text is elided again from that line whenever the size, font, style or visibility changes.
 * The size hints use the cached width, so what the label asks for does not depend on what it
 * currently shows.
 */
#include "gui/ValueLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QTextDocument>

#include <algorithm>

namespace {
QString oneLine(QString text)
{
    for (QChar& c : text) {
        // Line and paragraph separators count as breaks too; "a\r\nb" becomes "a  b", with two
        // spaces.
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c.category() == QChar::Separator_Line
            || c.category() == QChar::Separator_Paragraph) {
            c = QLatin1Char(' ');
        }
    }
    return text;
}
} // namespace

ValueLabel::ValueLabel(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
}

void ValueLabel::setValue(const QString& value)
{
    // An unchanged value skips remeasuring and relayout.
    if (value == m_value) {
        return;
    }
    m_value = value;
    m_line = oneLine(value);
    m_lineWidth = fontMetrics().horizontalAdvance(m_line);
    updateShown();
    updateGeometry();
}

void ValueLabel::setPreferredWidth(int width)
{
    m_preferredWidth = width;
    updateGeometry();
}

QSize ValueLabel::sizeHint() const
{
    // The whole line's width, not the shown text's, which follows the label's width.
    return {std::min(m_lineWidth, m_preferredWidth) + extraWidth(), QLabel::sizeHint().height()};
}

QSize ValueLabel::minimumSizeHint() const
{
    // At least room for an ellipsis, or less when the whole line is narrower; an empty value needs
    // only the margins.
    const int ellipsis = fontMetrics().horizontalAdvance(QChar(0x2026));
    return {std::min(m_lineWidth, ellipsis) + extraWidth(), QLabel::minimumSizeHint().height()};
}

void ValueLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        // The cached width depends on the font, so it is measured again.
        m_lineWidth = fontMetrics().horizontalAdvance(m_line);
        updateShown();
        updateGeometry();
    }
}

void ValueLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    updateShown();
}

void ValueLabel::showEvent(QShowEvent* event)
{
    QLabel::showEvent(event);
    updateShown();
}

int ValueLabel::extraWidth() const
{
    const QMargins margins = contentsMargins();
    return margins.left() + margins.right() + 2 * margin();
}

void ValueLabel::updateShown()
{
    // Hidden, it has no width of its own yet: the whole line stands.
    const int room = std::max(0, contentsRect().width() - 2 * margin());
    const QString shown = isVisible() ? fontMetrics().elidedText(m_line, Qt::ElideRight, room) : m_line;
    setText(shown);
    // Shown as it is, never as markup, like the label.
    const QString whole
        = Qt::mightBeRichText(m_value) ? Qt::convertFromPlainText(m_value, Qt::WhiteSpaceNormal) : m_value;
    // A tooltip is set only when the text had to be elided.
    setToolTip(shown == m_line ? QString() : whole);
}
