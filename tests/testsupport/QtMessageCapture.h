#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

namespace testsupport {

// Collects the toolkit's log messages (qDebug, qWarning, ...) while it lives,
// from any thread, instead of letting them reach standard error. Not nestable.
class QtMessageCapture final
{
public:
    struct Record
    {
        QtMsgType type;
        QString text;
    };

    QtMessageCapture();
    ~QtMessageCapture();
    QtMessageCapture(const QtMessageCapture&) = delete;
    QtMessageCapture& operator=(const QtMessageCapture&) = delete;

    // A copy: other threads may add records meanwhile.
    QVector<Record> records() const;
    // How many records of `type` have exactly the text `text`.
    int count(QtMsgType type, const QString& text) const;
    // Whether a record of `type` holds `fragment`.
    bool contains(QtMsgType type, const QString& fragment) const;
    // The texts of the records of one type.
    QStringList texts(QtMsgType type) const;
    void clear();

private:
    QtMessageHandler m_previous = nullptr;
};

} // namespace testsupport
