/*
 * Runs a private Xvfb server and, when asked, a trayer panel on it, and drives X command-line
 * tools against that display. start() must succeed before anything else, because it sets m_name,
 * which every tool gets as DISPLAY through runWith. Each query starts one tool, waits for it to
 * end, and parses its text output; failures give null or empty results and leave the reason in
 * m_lastError. The destructor stops trayer before Xvfb.
 */
#include "VirtualDisplay.h"

#include "TestWait.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <tuple>

namespace testsupport {

namespace {

// The number after `label` on a line of xwininfo's report.
long long fieldOf(const QString& report, const QString& label, bool* ok)
{
    // The pattern is the label, a colon, then an optionally negative number in decimal or 0x hex.
    // With base 0, toLongLong reads "0x1e00003" as hex and "1024" as decimal.
    const QRegularExpression pattern(QRegularExpression::escape(label) + QStringLiteral(":\\s*(-?(?:0x)?[0-9a-f]+)"));
    const QRegularExpressionMatch match = pattern.match(report);
    if (!match.hasMatch()) {
        *ok = false;
        return 0;
    }
    return match.captured(1).toLongLong(ok, 0);
}

} // namespace

VirtualDisplay::~VirtualDisplay()
{
    // The clients first, while their server still answers.
    m_trayHost.stop();
    // Xvfb goes last, after its client trayer has been stopped.
    m_server.stop();
}

bool VirtualDisplay::start(int ms, QString* error)
{
    // Each failure records its reason and stops Xvfb, so a failed start leaves no server running.
    const auto fail = [&](const QString& reason) {
        m_lastError = reason;
        if (error != nullptr) {
            *error = reason;
        }
        m_server.stop();
        return false;
    };
    // Xvfb picks a free display number and writes it to the descriptor we
    // name: its standard output. Its complaints go nowhere, as nobody reads them.
    // No reset when the last client leaves: another Xvfb that tries our
    // number while it starts unlinks our socket file, and a server that
    // resets then takes no more clients (trayer "cannot open display").
    // Clients still reach it by the abstract socket name as long as it does
    // not reset.
    m_server.setStandardErrorFile(QProcess::nullDevice());
    m_server.start(QStringLiteral("Xvfb"),
        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
            QStringLiteral("1024x600x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
            QStringLiteral("-noreset")});
    if (!m_server.waitForStarted(ms)) {
        return fail(QStringLiteral("Xvfb did not start: ") + m_server.errorString());
    }
    // The line Xvfb writes to descriptor 1 is the display number: "5" gives the name ":5".
    const QString number = m_server.waitForLine(ms).trimmed();
    if (number.isEmpty()) {
        return fail(QStringLiteral("Xvfb named no display"));
    }
    m_name = QLatin1Char(':') + number;
    // xdpyinfo gives a null array until the server answers. Each try is bounded by `ms`, and so is
    // the whole retry loop.
    if (!waitUntil([&] { return !run(QStringLiteral("xdpyinfo"), {}, ms).isNull(); }, ms)) {
        return fail(QStringLiteral("display %1 does not answer").arg(m_name));
    }
    return true;
}

bool VirtualDisplay::startTrayHost(int ms, QString* error)
{
    const auto fail = [&](const QString& reason) {
        m_lastError = reason;
        if (error != nullptr) {
            *error = reason;
        }
        m_trayHost.stop();
        return false;
    };
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_name);
    m_trayHost.setProcessEnvironment(environment);
    m_trayHost.setStandardOutputFile(QProcess::nullDevice());
    // Kept in a file, where it cannot hold trayer up, for a failure message.
    const QString complaints = m_scratch.filePath(QStringLiteral("trayer.err"));
    // When the scratch folder could not be created, trayer's errors are thrown away and the
    // failure message gets no quote from them.
    m_trayHost.setStandardErrorFile(m_scratch.isValid() ? complaints : QProcess::nullDevice());
    m_trayHost.start(QStringLiteral("trayer"),
        {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right"),
            QStringLiteral("--widthtype"), QStringLiteral("request"), QStringLiteral("--height"),
            QStringLiteral("24")});
    if (!m_trayHost.waitForStarted(ms)) {
        return fail(QStringLiteral("trayer did not start: ") + m_trayHost.errorString());
    }
    // The panel's window id is searched for again on every wake; the wait gives up early when
    // trayer ends.
    const bool up = waitUntil(
        [&] {
            const QList<quint32> panels = search(
                {QStringLiteral("--onlyvisible"), QStringLiteral("--classname"), QStringLiteral("^panel$")}, ms);
            m_panel = panels.isEmpty() ? 0 : panels.first();
            return m_panel != 0 || m_trayHost.state() == QProcess::NotRunning;
        },
        ms);
    if (!up || m_panel == 0) {
        QString reason = QStringLiteral("trayer showed no panel");
        if (m_trayHost.state() == QProcess::NotRunning) {
            // For example: "trayer showed no panel and ended with 1; it wrote: ...", with at most
            // 4000 bytes of its error output.
            reason += m_trayHost.exitStatus() == QProcess::CrashExit
                ? QStringLiteral(" and crashed")
                : QStringLiteral(" and ended with %1").arg(m_trayHost.exitCode());
        }
        QFile written(complaints);
        if (written.open(QIODevice::ReadOnly)) {
            reason += QStringLiteral("; it wrote: ") + QString::fromLocal8Bit(written.read(4000));
        }
        return fail(reason);
    }
    return true;
}

QByteArray VirtualDisplay::run(const QString& program, const QStringList& arguments, int ms)
{
    return runWith(program, arguments, ms, QProcessEnvironment::systemEnvironment());
}

QByteArray VirtualDisplay::runWith(
    const QString& program, const QStringList& arguments, int ms, QProcessEnvironment environment)
{
    // A new process for each call, so two calls never share a tool's state.
    GuardedProcess tool;
    environment.insert(QStringLiteral("DISPLAY"), m_name);
    tool.setProcessEnvironment(environment);
    tool.start(program, arguments);
    if (!tool.waitForStarted(ms)) {
        m_lastError = QStringLiteral("%1 did not start: %2").arg(program, tool.errorString());
        return QByteArray();
    }
    if (!tool.waitForFinished(ms)) {
        m_lastError = QStringLiteral("%1 %2 did not end within %3 ms").arg(program, arguments.join(' ')).arg(ms);
        return QByteArray();
    }
    QByteArray output = tool.readAllStandardOutput();
    // A crash or a nonzero exit code also gives a null array, and the tool's error output goes
    // into m_lastError.
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        m_lastError = QStringLiteral("%1 %2 failed: %3")
                          .arg(program, arguments.join(' '), QString::fromLocal8Bit(tool.readAllStandardError()));
        return QByteArray();
    }
    // An empty answer is still an answer.
    if (output.isNull()) {
        // An empty array that is not null tells "answered with nothing" apart from the null array
        // that means failure, which start() and the callers of search() rely on.
        output = QByteArray("");
    }
    return output;
}

QList<quint32> VirtualDisplay::search(const QStringList& criteria, int ms)
{
    // xdotool fails when it finds nothing.
    const QByteArray found = run(QStringLiteral("xdotool"), QStringList {QStringLiteral("search")} + criteria, ms);
    QList<quint32> windows;
    for (const QByteArray& line : found.split('\n')) {
        bool ok = false;
        // xdotool prints one decimal window id per line; any line that does not parse is skipped.
        const quint32 window = line.trimmed().toUInt(&ok);
        if (ok) {
            windows << window;
        }
    }
    return windows;
}

quint32 VirtualDisplay::parentOf(quint32 window, int ms)
{
    const QString report = QString::fromLocal8Bit(run(
        QStringLiteral("xwininfo"), {QStringLiteral("-children"), QStringLiteral("-id"), QString::number(window)}, ms));
    bool ok = false;
    const long long parent = fieldOf(report, QStringLiteral("Parent window id"), &ok);
    // When the report is empty or has no parent field, this gives 0, which ends the walk in
    // isDescendantOf.
    return ok ? static_cast<quint32>(parent) : 0;
}

bool VirtualDisplay::isDescendantOf(quint32 window, quint32 ancestor, int ms)
{
    // The walk runs one xwininfo per level, each bounded by `ms`, so a deep window can take
    // several times `ms`.
    for (quint32 current = parentOf(window, ms); current != 0; current = parentOf(current, ms)) {
        if (current == ancestor) {
            return true;
        }
    }
    return false;
}

QRect VirtualDisplay::geometry(quint32 window, int ms)
{
    const QString report
        = QString::fromLocal8Bit(run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)}, ms));
    bool ok[4] = {false, false, false, false};
    const QRect rect(static_cast<int>(fieldOf(report, QStringLiteral("Absolute upper-left X"), &ok[0])),
        static_cast<int>(fieldOf(report, QStringLiteral("Absolute upper-left Y"), &ok[1])),
        static_cast<int>(fieldOf(report, QStringLiteral("Width"), &ok[2])),
        static_cast<int>(fieldOf(report, QStringLiteral("Height"), &ok[3])));
    // If any of the four fields is missing, for example because xwininfo failed, the result is an
    // empty QRect.
    return ok[0] && ok[1] && ok[2] && ok[3] ? rect : QRect();
}

QString VirtualDisplay::windowName(quint32 window, int ms)
{
    return QString::fromUtf8(
        run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), QString::number(window)}, ms))
        .trimmed();
}

QStringList VirtualDisplay::windowTypes(quint32 window, int ms)
{
    // "_NET_WM_WINDOW_TYPE(ATOM) = A, B", or "...:  not found." without the property.
    const QString report = QString::fromLocal8Bit(run(QStringLiteral("xprop"),
        {QStringLiteral("-id"), QString::number(window), QStringLiteral("_NET_WM_WINDOW_TYPE")}, ms));
    // The text after " = " is split at commas: "... = _NET_WM_WINDOW_TYPE_DOCK,
    // _NET_WM_WINDOW_TYPE_NORMAL" gives two names. The "not found." report has no " = ", so it
    // gives none.
    const int equals = report.indexOf(QStringLiteral(" = "));
    if (equals < 0) {
        return {};
    }
    QStringList types;
    for (const QString& type : report.mid(equals + 3).split(QLatin1Char(','))) {
        if (!type.trimmed().isEmpty()) {
            types << type.trimmed();
        }
    }
    return types;
}

bool VirtualDisplay::isViewable(quint32 window, int ms)
{
    const QString report
        = QString::fromLocal8Bit(run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)}, ms));
    // An empty report from a failed xwininfo has no Map State, so it gives false.
    return report.contains(QRegularExpression(QStringLiteral("Map State:\\s*IsViewable\\b")));
}

QImage VirtualDisplay::screenshot(int ms)
{
    // ImageMagick's import writes the root window to standard output as PNG. A failure gives an
    // empty array, which returns a null image.
    const QByteArray png = run(
        QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("png:-")}, ms);
    return png.isEmpty() ? QImage() : QImage::fromData(png, "PNG");
}

QVector<VirtualDisplay::Word> VirtualDisplay::readWords(const QImage& image, int ms, QStringList* lines)
{
    QVector<Word> words;
    // The temporary folder and the picture in it are removed when this function returns.
    QTemporaryDir scratch;
    const QString picture = scratch.filePath(QStringLiteral("text.png"));
    if (!scratch.isValid() || !image.save(picture)) {
        m_lastError = QStringLiteral("cannot write a picture for tesseract");
        return words;
    }
    // One thread: tesseract's OpenMP threads spin while they wait for each
    // other, and on busy cores a small picture then takes ten times as long.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    // One row per word: level page block paragraph line word left top width height confidence text.
    const QString table = QString::fromUtf8(runWith(
        QStringLiteral("tesseract"), {picture, QStringLiteral("stdout"), QStringLiteral("tsv")}, ms, environment));
    QMap<std::tuple<int, int, int>, QStringList> byLine;
    for (const QString& row : table.split(QLatin1Char('\n'))) {
        const QStringList cells = row.split(QLatin1Char('\t'));
        // Rows of level 5 are words. This skips the header row, short rows, other levels and words
        // with empty text.
        if (cells.size() < 12 || cells[0] != QLatin1String("5") || cells[11].trimmed().isEmpty()) {
            continue;
        }
        const Word word {
            cells[11].trimmed(), QRect(cells[6].toInt(), cells[7].toInt(), cells[8].toInt(), cells[9].toInt())};
        words << word;
        // Words are grouped under their (block, paragraph, line) numbers. QMap sorts these keys,
        // so (1,1,2) comes after (1,1,1) and the lines come out in reading order.
        byLine[std::make_tuple(cells[2].toInt(), cells[3].toInt(), cells[4].toInt())] << word.text;
    }
    if (lines != nullptr) {
        // Earlier content of `lines` is dropped, even when tesseract reads nothing.
        lines->clear();
        for (const QStringList& line : qAsConst(byLine)) {
            *lines << line.join(QLatin1Char(' '));
        }
    }
    return words;
}

} // namespace testsupport
