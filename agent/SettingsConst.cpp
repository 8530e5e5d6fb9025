/*
 * Defines the default control message; the literal is read as UTF-8, so its escaped byte pairs
 * form single characters.
 */
#include "agent/SettingsConst.h"

namespace Utils {

const QString kDefaultControlMessage
    = QString::fromUtf8("Your IT administrator (%1) would like to view and control your desktop.<br/>"
                        "Please click \xC2\xAB"
                        "Allow\xC2\xBB to start remote session.");

} // namespace Utils
