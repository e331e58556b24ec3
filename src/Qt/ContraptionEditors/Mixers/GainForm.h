#pragma once

#include "Qt/ContraptionEditors/VLContraptionEditorContentWidget.h"

#include "ui_GainForm.h"

// The editor of the gains (1, 2, 4 and 8 channels): the gain knob and the
// mute button, bound by name, the button showing the themed mute icon in
// place of its designed letter. GUI thread.
class GainForm : public VLContraptionUiContentWidgetT<Ui_GainForm>
{
    Q_OBJECT

public:
    GainForm(QWidget* parent, ContraptionView* view);

protected:
    bool event(QEvent* event) override;
};
