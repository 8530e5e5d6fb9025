#pragma once

#include <QDialog>

class QLayout;
class QLineEdit;
class ValueLabel;

// The frame of our dialogs: scaling, showing, and the single report of
// each end.
//
// A dialog ends through done() with its TEvent value as the result (the
// window's close button and Escape give 0); the end is reported once, and
// only when the dialog was shown. Hiding it reports nothing.
class GuiDialogBase : public QDialog
{
    Q_OBJECT

public:
    explicit GuiDialogBase(QWidget* parent = nullptr);

    float scale() const { return m_scale; }
    // Sizes are designed at 96 dpi and multiplied by `scale`; fonts follow
    // the desktop's dpi by themselves.
    void setScale(float scale);

    void done(int result) override;

protected:
    // A length designed at 96 dpi, in pixels at the current scale.
    int scaled(int pixels) const;
    // Margins and spacings of the dialog's top layout and its nested layouts.
    void applyStandardMetrics(QLayout* topLayout);
    int portEditWidth() const;
    // What the dialog may take of the screen it is shown on, or is about to
    // be: the screen's available area less the window's frame.
    QSize screenRoom() const;
    // The widest a value label asks to be.
    int valueWidth() const;
    // Shows, raises and activates it; when it was shown already, keeps its
    // frame on the screen at its new size.
    void showDialog();

    // Pixel sizes that depend on the scale; called on every change of it.
    virtual void applyScale() = 0;
    virtual void reportFinished(int result) = 0;

    // Port fields: empty stands for 0, otherwise 1 to 65535.
    static QLineEdit* createPortEdit(QWidget* parent);
    static quint16 portOf(const QLineEdit* edit);
    static void setPortOf(QLineEdit* edit, quint16 port);
    // A label for outside text: one line, plain text, selectable, elided.
    static ValueLabel* createValueLabel(const QString& objectName, QWidget* parent);

private:
    void keepOnScreen();

    float m_scale = 1.0f;
};
