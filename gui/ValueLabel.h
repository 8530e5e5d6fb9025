#pragma once

#include <QLabel>

// One line of text from outside the plug-in: plain text, selectable. It asks
// for no more width than setPreferredWidth() allows, so a long value cannot
// widen its dialog; a value wider than the label is elided, with the whole
// of it in the tooltip. value() is always the whole text; text() is what is
// shown.
class ValueLabel final : public QLabel
{
    Q_OBJECT

public:
    explicit ValueLabel(QWidget* parent = nullptr);

    QString value() const { return m_value; }
    void setValue(const QString& value);

    // The widest the label asks to be; the layout may give it more.
    void setPreferredWidth(int width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    int extraWidth() const;
    void updateShown();

    QString m_value;
    // The value with its line breaks as spaces.
    QString m_line;
    int m_lineWidth = 0;
    int m_preferredWidth = QWIDGETSIZE_MAX;
};
