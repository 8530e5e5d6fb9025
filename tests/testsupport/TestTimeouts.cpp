#include "TestTimeouts.h"

#include <QString>

namespace testsupport {

// Scales test timeouts by a factor read once from the environment.
double timeoutFactor()
{
    static const double factor = [] {
        bool ok = false;
        const double value = qEnvironmentVariable("AGENT_TEST_TIMEOUT_FACTOR").toDouble(&ok);
        // A value that does not parse, or one below 1, becomes 1.
        return ok && value >= 1.0 ? value : 1.0;
    }();
    return factor;
}

int scaledMs(int ms)
{
    // The product is truncated: 333 ms with a factor of 1.5 gives 499.
    return static_cast<int>(ms * timeoutFactor());
}

} // namespace testsupport
