/*
 * Marks the place of no transposition on the sliders of two granular editors. Both constructors
 * ask the contraption's own scale for the position of factor 1.0, so the tick stays right if the
 * property's range or curve changes.
 */
#include "Qt/ContraptionEditors/Generators/GranularForms.h"

#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyRef.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Qt/ContraptionEditors/TimelineChannelContainerUiUtils.h"
#include "Qt/Widgets/VLRangeSlider.h"

double unityTranspositionPosition(const VLContraptionEditorContentWidget& form)
{
    const PropertyRef<ScalarProperty> pitchScaler(
        form.contraption().propertyTable().rep().findProperty("PitchScaler"));
    return pitchScaler->scale()->valueToPosition(1.0);
}

RodazovadForm::RodazovadForm(QWidget* parent, ContraptionView* view)
    : VLContraptionUiContentWidgetT(parent, view)
{
    // The base constructor has run by now, so the contraption and the slider can both be used.
    addSliderTickValue(unityTranspositionPosition(*this), p_PitchScaler);
}

BubbleBlowerForm::BubbleBlowerForm(QWidget* parent, ContraptionView* view)
    : VLContraptionUiContentWidgetT(parent, view)
{
    addSliderTickValue(unityTranspositionPosition(*this), p_PitchScaler);
}
