#pragma once

#include "Qt/ContraptionEditors/VLContraptionEditorContentWidget.h"

#include "ui_BubbleBlowerForm.h"
#include "ui_RodazovadForm.h"

// The control position at which the contraption's "PitchScaler" reads 1 (no
// transposition), from the property's own scale; the property must be a
// scalar one (asserted).
double unityTranspositionPosition(const VLContraptionEditorContentWidget& form);

// The granular filter cloud's editor: every control binds by object name;
// the transposition slider carries a tick where the factor is 1.
class RodazovadForm : public VLContraptionUiContentWidgetT<Ui_RodazovadForm>
{
public:
    RodazovadForm(QWidget* parent, ContraptionView* view);
};

// The bubble blower's editor: its sample row (which takes dropped sound
// files) and every control bind by object name; the transposition slider
// carries a tick where the factor is 1.
class BubbleBlowerForm : public VLContraptionUiContentWidgetT<Ui_BubbleBlowerForm>
{
public:
    BubbleBlowerForm(QWidget* parent, ContraptionView* view);
};
