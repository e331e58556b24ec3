#pragma once

class QLayoutItem;
class QWidget;

// The mixer forms are designed with the strip of channel 1 only; the strips
// of the other channels are copies of it made when a form is built. A copy
// looks like its source (class, layout position, appearance settings) but is
// bare: no icon, no button text, unchecked, no range or value, no dynamic
// properties (so no binding) and no connections. Each copied widget is named
// after its source with "_" appended, so that the form finds the copies and
// renames them for their channel before the binder runs. Only the classes the
// strips are made of are supported; any other is a programming error. GUI
// thread, free of state.

// A copy of item, a grid, horizontal or vertical box layout (with all it
// holds) or a spacer, without a parent layout: the caller adds it to one.
QLayoutItem* copyLayoutItem(QLayoutItem* item);

// A copy of a QLabel, VLToolButton, QToolButton or VLKnob with the source's
// parent as its parent.
QWidget* copyWidget(QWidget* source);
