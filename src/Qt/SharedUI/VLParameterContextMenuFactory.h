#pragma once

#include "Portable/Application/ParameterDialogs/ControllableParameterSpec.h"

#include <QtCore/QObject>

class QAction;
class QMenu;
class QWidget;

// The one set of parameter commands every right-clicked parameter offers:
// set its value, show it in the Parameter Control window, quick-map it to a
// MIDI control, automate it. Callers build their menus once from the shared
// actions, point the factory at a parameter with setTarget before a menu
// opens and call resetTarget once it has run. The dialogs are reached
// through the dialog seam. GUI thread.
class VLParameterContextMenuFactory : public QObject
{
    Q_OBJECT

public:
    // Made on first use and kept for the life of the process.
    static VLParameterContextMenuFactory& instance();

    // A new menu, child of parent, with the six actions; "Set Value..." is
    // its default action.
    QMenu* createMenu(QWidget* parent);
    // A new menu, child of parent, with "Parameter Control" only: the
    // contraption-level menu of an editor.
    QMenu* createSubMenu(QWidget* parent);

    // targetWidget is the parent of the dialogs the commands open. For the
    // contraption as a whole (index -1) the flags are ignored and only
    // "Parameter Control" is shown, its enabled state left as it was.
    void setTarget(QWidget* targetWidget, const ControllableParameterSpec& spec, bool canSetValue,
                   bool canShowInParameterControl, bool canQuickMap);
    // No widget and an undefined parameter.
    void resetTarget();

    QWidget* targetWidget() const { return targetWidget_; }
    const ControllableParameterSpec& targetParameterSpec() const { return targetParameterSpec_; }

    QAction* setValueAction() const { return setValueAction_; }
    QAction* parameterControlAction() const { return parameterControlAction_; }
    QAction* quickMapAction() const { return quickMapAction_; }
    QAction* automateAction() const { return automateAction_; }

public slots:
    void setValueActionTriggered();
    void parameterControlActionTriggered();
    void quickMapMidiControlActionTriggered();
    void automateActionTriggered();

private:
    VLParameterContextMenuFactory();

    void assertTargetDefined() const;

    QAction* setValueAction_;
    QAction* separator1_;
    QAction* parameterControlAction_;
    QAction* separator2_;
    QAction* quickMapAction_;
    QAction* automateAction_;
    QWidget* targetWidget_ = nullptr;
    ControllableParameterSpec targetParameterSpec_;
};
