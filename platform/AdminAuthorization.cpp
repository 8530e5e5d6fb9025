/*
 * Supplies the process-wide authorization object, built at the first call.
 */
#include "platform/AdminAuthorization.h"

#include "platform/PkcheckAuthorization.h"

namespace platform {

SystemAdminAuthorization& systemAdminAuthorization()
{
    static SystemAdminAuthorization instance;
    return instance;
}

} // namespace platform
