#pragma once

#include "Qt/Automation/Panel/VLAutomationChannelPanel.h"

class AutomationChannelView;
class UndoHistory;

// The panel for a lane of the document: by the kind of its controller and
// the type of its property. A view lower than 50 pixels is raised to 50
// first. Null for a controller of neither kind.
VLAutomationChannelPanel* buildAutomationChannelPanel(AutomationChannelView& view, UndoHistory& history);
