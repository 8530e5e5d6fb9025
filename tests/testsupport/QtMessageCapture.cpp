#include "QtMessageCapture.h"

#include <cassert>
#include <mutex>

namespace testsupport {

namespace {

std::mutex g_mutex;
std::vector<QtMessageCapture::Record> g_records;
bool g_active = false;

void capture(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    g_records.push_back({type, text});
}

} // namespace

QtMessageCapture::QtMessageCapture()
{
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        assert(!g_active);
        g_active = true;
        g_records.clear();
    }
    m_previous = qInstallMessageHandler(capture);
}

QtMessageCapture::~QtMessageCapture()
{
    qInstallMessageHandler(m_previous);
    const std::lock_guard<std::mutex> lock(g_mutex);
    g_active = false;
    g_records.clear();
}

std::vector<QtMessageCapture::Record> QtMessageCapture::records() const
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    return g_records;
}

QStringList QtMessageCapture::texts(QtMsgType type) const
{
    QStringList result;
    for (const Record& record : records()) {
        if (record.type == type) {
            result << record.text;
        }
    }
    return result;
}

void QtMessageCapture::clear()
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    g_records.clear();
}

} // namespace testsupport
