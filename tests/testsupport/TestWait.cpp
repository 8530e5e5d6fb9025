#include "TestWait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace testsupport {

// Runs the event loop until the condition holds or the deadline passes, checking the condition
// after every batch of events.
bool waitUntil(const std::function<bool()>& condition, int ms)
{
    const QDeadlineTimer deadline(ms);
    // Wakes the wait below when nothing else happens.
    QTimer tick;
    // Without this timer, WaitForMoreEvents could block long past the deadline when no other event
    // arrives.
    tick.start(5);
    while (!condition()) {
        if (deadline.hasExpired()) {
            // The condition gets one last check, so a state reached just at the deadline still
            // counts.
            return condition();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // Objects released with deleteLater are deleted during the wait, so code that waits on
        // their destruction can see it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

} // namespace testsupport
