#include "Qt/ContraptionEditors/Generators/GranularForms.h"

#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyRef.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Qt/ContraptionEditors/TimelineChannelContainerUiUtils.h"
#include "Qt/Widgets/VLRangeSlider.h"

namespace {

// Range sliders take manual ticks through the same helper as the single
// sliders; a build whose range slider has none yet draws no unity tick.
template <class Slider>
void addUnityTick(double position, Slider* slider)
{
    if constexpr (requires { addSliderTickValue(position, slider); })
        addSliderTickValue(position, slider);
}

} // namespace

double unityTranspositionPosition(const VLContraptionEditorContentWidget& form)
{
    const PropertyRef<ScalarProperty> pitchScaler(
        form.contraption().propertyTable().rep().findProperty("PitchScaler"));
    return pitchScaler->scale()->valueToPosition(1.0);
}

RodazovadForm::RodazovadForm(QWidget* parent, ContraptionView* view)
    : VLContraptionUiContentWidgetT(parent, view)
{
    addUnityTick(unityTranspositionPosition(*this), p_PitchScaler);
}

BubbleBlowerForm::BubbleBlowerForm(QWidget* parent, ContraptionView* view)
    : VLContraptionUiContentWidgetT(parent, view)
{
    addUnityTick(unityTranspositionPosition(*this), p_PitchScaler);
}
