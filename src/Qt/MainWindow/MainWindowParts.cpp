/*
 * Keeps the registered functions in one shared Registry: setters move a function into its slot and
 * getters return a const reference to that slot. A slot that was never set holds an empty
 * std::function, which throws when called, so callers must test it first. A reference that is kept
 * sees later changes to its slot.
 */
#include "Qt/MainWindow/MainWindowParts.h"

#include <array>

namespace mainWindowParts {

namespace {

struct Registry
{
    PatcherPanelCreator patcherPanel;
    AutomationPanelCreator automationPanel;
    AutomationRecordBlinker automationRecordBlinker;
    EditorsPaneCreator editorsPane;
    // Indexed by the value of ToolWindow, 0 for parameterControl to 3 for metasurface, so the size
    // must grow with the enumeration.
    std::array<ToolWindowBinder, 4> toolWindows;
    DocumentOpener documentOpener;
    DocumentSetOpener documentSetOpener;
    DocumentSetCloser documentSetCloser;
    WelcomeScreenShower welcomeScreenShower;
};

Registry& registry()
{
    // Made on first use, so a setter works however early it is called.
    static Registry parts;
    return parts;
}

} // namespace

void setPatcherPanelCreator(PatcherPanelCreator creator)
{
    registry().patcherPanel = std::move(creator);
}

void setAutomationPanelCreator(AutomationPanelCreator creator)
{
    registry().automationPanel = std::move(creator);
}

void setAutomationRecordBlinker(AutomationRecordBlinker blinker)
{
    registry().automationRecordBlinker = std::move(blinker);
}

void setEditorsPaneCreator(EditorsPaneCreator creator)
{
    registry().editorsPane = std::move(creator);
}

void setToolWindowBinder(ToolWindow window, ToolWindowBinder binder)
{
    // at() throws for a value outside the array instead of writing past it.
    registry().toolWindows.at(static_cast<std::size_t>(window)) = std::move(binder);
}

void setDocumentOpener(DocumentOpener opener)
{
    registry().documentOpener = std::move(opener);
}

void setDocumentSetOpener(DocumentSetOpener opener)
{
    registry().documentSetOpener = std::move(opener);
}

const PatcherPanelCreator& patcherPanelCreator()
{
    return registry().patcherPanel;
}

const AutomationPanelCreator& automationPanelCreator()
{
    return registry().automationPanel;
}

const AutomationRecordBlinker& automationRecordBlinker()
{
    return registry().automationRecordBlinker;
}

const EditorsPaneCreator& editorsPaneCreator()
{
    return registry().editorsPane;
}

const ToolWindowBinder& toolWindowBinder(ToolWindow window)
{
    return registry().toolWindows.at(static_cast<std::size_t>(window));
}

const DocumentOpener& documentOpener()
{
    return registry().documentOpener;
}

const DocumentSetOpener& documentSetOpener()
{
    return registry().documentSetOpener;
}

void setDocumentSetCloser(DocumentSetCloser closer)
{
    registry().documentSetCloser = std::move(closer);
}

const DocumentSetCloser& documentSetCloser()
{
    return registry().documentSetCloser;
}

void setWelcomeScreenShower(WelcomeScreenShower shower)
{
    registry().welcomeScreenShower = std::move(shower);
}

const WelcomeScreenShower& welcomeScreenShower()
{
    return registry().welcomeScreenShower;
}

void clearAll()
{
    // Assigns over the slots in place, so references from the getters stay valid and then see
    // empty functions.
    registry() = Registry();
}

} // namespace mainWindowParts
