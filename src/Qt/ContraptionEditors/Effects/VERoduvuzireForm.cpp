#include "Qt/ContraptionEditors/Effects/VERoduvuzireForm.h"

#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyRef.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Qt/ContraptionEditors/TimelineChannelContainerUiUtils.h"

VERoduvuzireForm::VERoduvuzireForm(QWidget* parent, ContraptionView* view)
    : VLContraptionUiContentWidgetT(parent, view)
{
    // The tick sits at the control position of ratio 1 on the property's own
    // scale, so it stays right whatever the slider's length.
    PropertyRef<ScalarProperty> pitch(contraption().propertyTable().rep().findProperty("PitchScaler"));
    addSliderTickValue(pitch->scale()->valueToPosition(1.0), p_PitchScaler);
}
