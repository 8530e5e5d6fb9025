#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

namespace testsupport {

// Collects what Qt's message functions (qDebug, qWarning, ...) log while it
// lives, in place of the installed handler. Not nestable; one at a time.
class QtLogCapture final
{
public:
    struct Record
    {
        QtMsgType type;
        QString category;
        QString text;
    };

    QtLogCapture();
    ~QtLogCapture();
    QtLogCapture(const QtLogCapture&) = delete;
    QtLogCapture& operator=(const QtLogCapture&) = delete;

    QList<Record> records() const;
    // How many records of `type` have exactly this text.
    int count(QtMsgType type, const QString& text) const;
    // Whether a record of `type` contains `fragment`.
    bool contains(QtMsgType type, const QString& fragment) const;
    void clear();

private:
    QtMessageHandler m_previous = nullptr;
};

} // namespace testsupport
