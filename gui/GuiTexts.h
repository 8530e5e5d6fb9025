#pragma once

#include <QString>

namespace gui {

// Shown as it stands, never translated.
inline QString applicationName()
{
    return QStringLiteral("VORNMARK TAVRIN Agent");
}

} // namespace gui
