#pragma once

#include "GuardedProcess.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>

namespace testsupport {

// An X display of the test's own: Xvfb on a display number that it picks
// itself, so that tests may run side by side, and on request a small tray
// host (trayer) on it. Both die with the test. The X tools that the tray
// tests drive it with (xdotool, xwininfo, import, tesseract) run against it
// with bounded waits. All waits take milliseconds as given: pass scaledMs()
// values.
class VirtualDisplay final
{
public:
    VirtualDisplay() = default;
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // Starts the server and waits until it answers; false, with the reason
    // in `error`, when it does not.
    bool start(int ms, QString* error = nullptr);
    // Starts the tray host and waits for its panel window.
    bool startTrayHost(int ms, QString* error = nullptr);
    // ":N", for DISPLAY.
    QString name() const { return m_name; }
    // The tray host's panel, 0 before startTrayHost().
    quint32 trayPanel() const { return m_panel; }

    // Runs an X client on this display and waits for its end: its standard
    // output, or a null array when it cannot start, fails or overruns.
    QByteArray run(const QString& program, const QStringList& arguments, int ms);

    // The windows that `xdotool search` finds with `criteria` ("--classname",
    // "^panel$", ...); none when it finds none.
    QList<quint32> search(const QStringList& criteria, int ms);
    // The parent of `window`; 0 when there is none or it is gone.
    quint32 parentOf(quint32 window, int ms);
    bool isDescendantOf(quint32 window, quint32 ancestor, int ms);
    // Position on the screen and size; an empty rectangle when it is gone.
    QRect geometry(quint32 window, int ms);
    QString windowName(quint32 window, int ms);
    // The window's _NET_WM_WINDOW_TYPE atoms by name, in the order its owner
    // set them; none when it has none or is gone.
    QStringList windowTypes(quint32 window, int ms);
    // Whether the window is mapped with all its ancestors; false when it is
    // not, is gone or xwininfo does not answer.
    bool isViewable(quint32 window, int ms);
    // The whole screen as it is now; a null image on failure.
    QImage screenshot(int ms);

    // A word of text read from a picture, with its box in the picture.
    struct Word
    {
        QString text;
        QRect box;
    };
    // The words that optical character recognition (tesseract) reads in
    // `image`, in reading order; one line per entry of `lines` when given.
    QVector<Word> readWords(const QImage& image, int ms, QStringList* lines = nullptr);

    // What the last failed step said, for failure messages.
    QString lastError() const { return m_lastError; }

private:
    // run() in `environment`, DISPLAY set to this display.
    QByteArray runWith(const QString& program, const QStringList& arguments, int ms, QProcessEnvironment environment);

    GuardedProcess m_server;
    GuardedProcess m_trayHost;
    QTemporaryDir m_scratch;
    QString m_name;
    quint32 m_panel = 0;
    QString m_lastError;
};

} // namespace testsupport
