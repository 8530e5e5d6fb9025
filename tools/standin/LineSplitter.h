#pragma once

#include <QByteArray>
#include <QVector>

namespace standin {

// Cuts a byte stream into lines of at most `maxLength` bytes. A longer line is
// never stored: it becomes one overlong item and its bytes are skipped up to
// the next line end, so memory stays bounded whatever the stream holds.
class LineSplitter
{
public:
    struct Line
    {
        QByteArray text; // without "\n" or "\r\n"
        bool tooLong = false;
    };

    explicit LineSplitter(int maxLength);

    // The lines completed by `bytes`.
    QVector<Line> feed(const QByteArray& bytes);
    // The last line when the stream ended without a line end.
    QVector<Line> finish();

private:
    int m_maxLength;
    QByteArray m_partial;
    bool m_skipping = false;
};

} // namespace standin
