#pragma once

#include "gui/GuiPlugin.h"

// The plug-in library's root object, as the toolkit's loader creates it.
class GuiPluginInstance final : public GuiPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID GuiInterface_iid)

public:
    using GuiPlugin::GuiPlugin;
};
