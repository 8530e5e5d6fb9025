#pragma once

// The common base of the plug-in's dialogs, inherited virtually by each
// dialog interface. The dialogs belong to the plug-in: the agent never
// deletes one, hence the protected destructor.
class IGuiDialog
{
public:
    // Shows the dialog with its current content.
    virtual void show() = 0;
    // Hides the dialog without reporting an end.
    virtual void hide() = 0;

protected:
    virtual ~IGuiDialog() = default;
};
