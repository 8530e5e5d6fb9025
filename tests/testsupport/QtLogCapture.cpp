/*
 * Installs a Qt message handler that appends each message's type, category and text to a
 * file-scope list guarded by a mutex, while one capture object lives. count and contains search a
 * copy taken under the lock.
 */
#include "QtLogCapture.h"

#include <QMutex>
#include <QMutexLocker>

#include <cassert>

namespace testsupport {

namespace {

QMutex g_mutex;
QList<QtLogCapture::Record>* g_records = nullptr;

void collect(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    QMutexLocker lock(&g_mutex);
    if (g_records) {
        // A null category is stored as an empty string.
        g_records->append({type, QString::fromLatin1(context.category ? context.category : ""), text});
    }
}

} // namespace

QtLogCapture::QtLogCapture()
{
    QMutexLocker lock(&g_mutex);
    assert(!g_records);
    g_records = new QList<Record>();
    m_previous = qInstallMessageHandler(&collect);
}

QtLogCapture::~QtLogCapture()
{
    // The handler is restored before the list is freed. collect checks for null under the same
    // mutex, so a message arriving in between is dropped.
    qInstallMessageHandler(m_previous);
    QMutexLocker lock(&g_mutex);
    delete g_records;
    g_records = nullptr;
}

QList<QtLogCapture::Record> QtLogCapture::records() const
{
    QMutexLocker lock(&g_mutex);
    return *g_records;
}

int QtLogCapture::count(QtMsgType type, const QString& text) const
{
    int n = 0;
    // records() copies under the lock, so the loop runs without holding the mutex.
    for (const Record& record : records()) {
        n += record.type == type && record.text == text ? 1 : 0;
    }
    return n;
}

bool QtLogCapture::contains(QtMsgType type, const QString& fragment) const
{
    for (const Record& record : records()) {
        if (record.type == type && record.text.contains(fragment)) {
            return true;
        }
    }
    return false;
}

void QtLogCapture::clear()
{
    QMutexLocker lock(&g_mutex);
    g_records->clear();
}

} // namespace testsupport
