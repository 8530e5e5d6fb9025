/*
 * Splits a byte stream that arrives in arbitrary chunks into lines, keeping an unfinished line in
 * m_partial between feed calls. A line over the limit is reported overlong instead of being kept.
 * m_skipping marks a line already reported overlong, so its remaining bytes are dropped until the
 * next "\n". finish flushes a last line that had no line end.
 */
#include "tools/standin/LineSplitter.h"

namespace standin {

namespace {

QByteArray withoutCarriageReturn(QByteArray line)
{
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    return line;
}

} // namespace

LineSplitter::LineSplitter(int maxLength)
    : m_maxLength(maxLength)
{ }

QVector<LineSplitter::Line> LineSplitter::feed(const QByteArray& bytes)
{
    QVector<Line> lines;
    int start = 0;
    while (start < bytes.size()) {
        const int end = bytes.indexOf('\n', start);
        const int stop = end < 0 ? bytes.size() : end;
        if (!m_skipping) {
            const int length = stop - start;
            // One byte of slack for the "\r" of a "\r\n" line end.
            if (m_partial.size() + length > m_maxLength + 1) {
                m_partial.clear();
                m_skipping = true;
                lines.append(Line {QByteArray(), true});
            } else {
                m_partial.append(bytes.constData() + start, length);
            }
        }
        // With no "\n" in this chunk, the bytes stay in m_partial for the next feed or for finish.
        if (end < 0) {
            break;
        }
        if (!m_skipping) {
            QByteArray line = withoutCarriageReturn(m_partial);
            if (line.size() > m_maxLength) {
                lines.append(Line {QByteArray(), true});
            } else {
                lines.append(Line {line, false});
            }
        }
        // This "\n" ends the current line, including one that was being skipped, so both states
        // reset for the next line.
        m_partial.clear();
        m_skipping = false;
        start = end + 1;
    }
    return lines;
}

QVector<LineSplitter::Line> LineSplitter::finish()
{
    QVector<Line> lines;
    if (!m_skipping && !m_partial.isEmpty()) {
        QByteArray line = withoutCarriageReturn(m_partial);
        if (line.size() > m_maxLength) {
            lines.append(Line {QByteArray(), true});
        } else {
            lines.append(Line {line, false});
        }
    }
    m_partial.clear();
    m_skipping = false;
    return lines;
}

} // namespace standin
