#pragma once

#include "Qt/ContraptionEditors/VLContraptionEditorContentWidget.h"

#include "ui_VERoduvuzireForm.h"

// The granulator's editor: a form bound by object name whose transposition
// slider carries one tick where the grains keep their pitch.
class VERoduvuzireForm : public VLContraptionUiContentWidgetT<Ui_VERoduvuzireForm>
{
    Q_OBJECT
public:
    VERoduvuzireForm(QWidget* parent, ContraptionView* view);
};
