#pragma once

#include <QString>

class GuiInterface;

// Finds, loads and checks the GUI plug-in "Gui" and hands it the display
// scale. Every failure ends the process after a modal message box, so a
// constructed loader always holds a valid interface. The library stays
// loaded for the life of the process.
class GuiPluginLoader
{
public:
    // Loads from the first folder of the library search path.
    GuiPluginLoader();
    // Loads from `dir` instead; an empty `dir` means the default folder.
    explicit GuiPluginLoader(QString dir);

    void init(QString dir);
    // Returns only with a valid interface; does not store it.
    GuiInterface* loadGuiPlugin(const QString& dir);
    GuiInterface* gui();
    QString resolvePluginName(const QString& name);
    [[noreturn]] void showErrorMessageAndExit(const QString& text);

    // logical dpi / 96, as a float division.
    static float scaleFactorForDpi(int logicalDpi);

private:
    GuiInterface* guiInterface = nullptr;
};
