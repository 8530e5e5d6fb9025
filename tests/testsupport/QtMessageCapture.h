#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <vector>

namespace testsupport {

// Collects the toolkit's log messages (qDebug, qWarning, ...) while it lives,
// instead of passing them to the installed handler. Not nestable; messages of
// other threads are collected too.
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

    std::vector<Record> records() const;
    // The texts of the records of one type.
    QStringList texts(QtMsgType type) const;
    void clear();

private:
    QtMessageHandler m_previous = nullptr;
};

} // namespace testsupport
