#pragma once

#include <QString>

namespace platform {

// Asks the system whether the user may act as an administrator.
class AdminAuthorization
{
public:
    virtual ~AdminAuthorization() = default;

    // Blocks until the system has asked the user and the user has answered.
    // Returns 0 when administrator rights were granted; any other value is a
    // refusal, and its number is only good for a log line.
    virtual int request(const QString& prompt) = 0;
};

class PkcheckAuthorization;
// The implementation this system uses, chosen here and nowhere else.
using SystemAdminAuthorization = PkcheckAuthorization;

// The process-wide instance.
SystemAdminAuthorization& systemAdminAuthorization();

} // namespace platform
