#include "gui/GuiPluginInstance.h"
