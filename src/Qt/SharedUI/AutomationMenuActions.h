#pragma once

class QAction;
class QActionGroup;

// What the automation panel needs from the window's actions: the group its
// snap-resolution actions join, the hidden action that asks it to refresh
// them, and the two automation View actions. Kept below the main window, so
// that the panel reaches the record without depending on the window.
struct AutomationMenuActions
{
    QActionGroup* snapResolutionGroup = nullptr;
    QAction* updateSnapResolution = nullptr;
    QAction* scrollAutomationWithPlayback = nullptr;
    QAction* showAutomationGrid = nullptr;
};
