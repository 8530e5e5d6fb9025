/*
 * Captures Qt log messages (type and text) from any thread into a file-scope vector guarded by a
 * mutex, while one capture object lives. The constructor creates the vector before installing the
 * handler. The destructor restores the previous handler before freeing the vector. count and
 * contains scan the vector under the lock, while records and texts work on a copy.
 */
#include "QtMessageCapture.h"

#include <QMutex>
#include <QMutexLocker>

#include <cassert>

namespace testsupport {

namespace {

// Other threads (the toolkit's own among them) may log while a test reads.
QMutex g_mutex;
QVector<QtMessageCapture::Record>* g_records = nullptr;

void collect(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    QMutexLocker lock(&g_mutex);
    if (g_records != nullptr) {
        g_records->append({type, text});
    }
}

} // namespace

QtMessageCapture::QtMessageCapture()
{
    QMutexLocker lock(&g_mutex);
    // A second live capture trips this assertion.
    assert(g_records == nullptr);
    g_records = new QVector<Record>();
    lock.unlock();
    // The vector already exists, so collect keeps the very first message.
    m_previous = qInstallMessageHandler(collect);
}

QtMessageCapture::~QtMessageCapture()
{
    qInstallMessageHandler(m_previous);
    QMutexLocker lock(&g_mutex);
    // Freed under the lock, so a concurrent collect either appends before this point or sees null
    // afterwards.
    delete g_records;
    g_records = nullptr;
}

QVector<QtMessageCapture::Record> QtMessageCapture::records() const
{
    QMutexLocker lock(&g_mutex);
    return *g_records;
}

int QtMessageCapture::count(QtMsgType type, const QString& text) const
{
    // Scans in place under the lock instead of copying, so other threads wait until the count is
    // done.
    QMutexLocker lock(&g_mutex);
    int n = 0;
    for (const Record& record : *g_records) {
        if (record.type == type && record.text == text) {
            ++n;
        }
    }
    return n;
}

bool QtMessageCapture::contains(QtMsgType type, const QString& fragment) const
{
    QMutexLocker lock(&g_mutex);
    for (const Record& record : *g_records) {
        if (record.type == type && record.text.contains(fragment)) {
            return true;
        }
    }
    return false;
}

QStringList QtMessageCapture::texts(QtMsgType type) const
{
    QStringList result;
    // Works on a copy, so logging threads are not held up while the texts are gathered.
    for (const Record& record : records()) {
        if (record.type == type) {
            result << record.text;
        }
    }
    return result;
}

void QtMessageCapture::clear()
{
    QMutexLocker lock(&g_mutex);
    g_records->clear();
}

} // namespace testsupport
