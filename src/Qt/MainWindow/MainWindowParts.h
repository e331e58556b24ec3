#pragma once

#include <QtCore/QByteArray>

#include <functional>

class QAction;
class QWidget;
class VLMainWindow;
struct AutomationMenuActions;

// The window's parts that other areas of the program build: the panels of
// its two docks, its central pane, the tool windows tied to View actions,
// and the ways to open documents and document sets. Each area registers its
// creator once, before the window is built (the program's startup code or a
// test does it); the window asks for it while it is built. A part without a
// creator leaves an empty widget in its place and its View action disabled,
// so the window is whole and usable without it. GUI thread.
namespace mainWindowParts {

// The patcher panel, given the two contraption input/output View actions
// (Info, then Activity Indicators) whose toggles it follows.
using PatcherPanelCreator = std::function<QWidget*(QAction* showInfo, QAction* showActivityIndicators)>;
// The automation panel, given the actions bundle it joins.
using AutomationPanelCreator = std::function<QWidget*(const AutomationMenuActions& actions)>;
// Lets the automation panel's record buttons blink, every eighth fast
// update: recording, the buttons show the recording state; otherwise the
// armed lanes' buttons are lit or not as lit. Given the panel the creator
// made.
using AutomationRecordBlinker = std::function<void(QWidget* panel, bool recording, bool lit)>;
// The contraption editors pane, the window's central widget.
using EditorsPaneCreator = std::function<QWidget*()>;

// The tool windows that show and hide with a checkable View action.
enum class ToolWindow
{
    parameterControl,
    documentSwitcher,
    notes,
    metasurface,
};
// Ties a tool window to its View action (showing the window while the action
// is checked, and unchecking it when the window closes). The window gives
// itself as the owner of whatever the binder makes.
using ToolWindowBinder = std::function<void(VLMainWindow& window, QAction* viewAction)>;

// Opens a document (path in the local 8-bit encoding, absolute and native;
// mode as the window's openDocument) and answers whether it opened.
using DocumentOpener = std::function<bool(VLMainWindow& window, const QByteArray& path, int mode)>;
// Opens a document set (same path form) in the document switcher.
using DocumentSetOpener = std::function<bool(VLMainWindow& window, const QByteArray& path)>;

// Offers to save a modified document set as the window closes; false keeps
// the window open (the user cancelled or the save failed).
using DocumentSetCloser = std::function<bool(VLMainWindow& window)>;

// Shows the welcome screen at start-up, when it is switched on and no
// document came from the command line.
using WelcomeScreenShower = std::function<void(QWidget* parent)>;

// Each setter replaces what was registered; an empty function removes it.
void setPatcherPanelCreator(PatcherPanelCreator creator);
void setAutomationPanelCreator(AutomationPanelCreator creator);
void setAutomationRecordBlinker(AutomationRecordBlinker blinker);
void setEditorsPaneCreator(EditorsPaneCreator creator);
void setToolWindowBinder(ToolWindow window, ToolWindowBinder binder);
void setDocumentOpener(DocumentOpener opener);
void setDocumentSetOpener(DocumentSetOpener opener);
void setDocumentSetCloser(DocumentSetCloser closer);
void setWelcomeScreenShower(WelcomeScreenShower shower);

const PatcherPanelCreator& patcherPanelCreator();
const AutomationPanelCreator& automationPanelCreator();
const AutomationRecordBlinker& automationRecordBlinker();
const EditorsPaneCreator& editorsPaneCreator();
const ToolWindowBinder& toolWindowBinder(ToolWindow window);
const DocumentOpener& documentOpener();
const DocumentSetOpener& documentSetOpener();
const DocumentSetCloser& documentSetCloser();
const WelcomeScreenShower& welcomeScreenShower();

// Removes every registration (tests start from none).
void clearAll();

} // namespace mainWindowParts
