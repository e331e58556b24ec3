/*
 * Works out how many filters or oscillators a frequency range needs at a given spacing and shows
 * the number in two editors. Each constructor watches the two properties that matter, and a change
 * of either leads to watchedPropertiesChanged, which rebuilds the label from both current values.
 */
#include "Qt/ContraptionEditors/Generators/RissetForms.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyTableRep.h"

#include <algorithm>
#include <cmath>

namespace {

Property* namedProperty(const VLContraptionEditorContentWidget& form, const char* name)
{
    return form.contraption().propertyTable().rep().findProperty(name);
}

// Rounding noise in the logarithms must not push an exact power ratio onto
// the next count.
constexpr double kCountTolerance = 1e-9;

} // namespace

int rissetRequiredCount(double low, double high, double spacing)
{
    const double steps = std::log(high / low) / std::log(spacing);
    // The negated test also catches NaN, which steps <= 0.0 would let through to the integer cast.
    // A range with equal bounds gives 0 steps and ends here too.
    if (!(steps > 0.0))
        return 0;
    // A part step needs a whole one more: 100 to 1000 at spacing 2 is about 3.32 steps, which
    // gives 4.
    return static_cast<int>(std::ceil(steps - kCountTolerance));
}

QString rissetRequiredCountText(const Range& range, double spacing)
{
    const int count = rissetRequiredCount(double(range.low), double(range.high), spacing);
    return QStringLiteral("(") + QString::number(count) + QStringLiteral(" required)");
}

RissetFiltersForm::RissetFiltersForm(QWidget* parent, ContraptionView* view)
    : VLContraptionUiContentWidgetT(parent, view), spacing_(namedProperty(*this, "Spacing")),
      range_(namedProperty(*this, "Range"))
{
    watchProperty("Spacing");
    watchProperty("Range");
}

void RissetFiltersForm::watchedPropertiesChanged(int group)
{
    VL_ASSERT_MSG(group == 0, "groupId == 0");
    requiredFiltersLabel->setText(rissetRequiredCountText(range_.value(), spacing_.value()));
}

RissetTonesForm::RissetTonesForm(QWidget* parent, ContraptionView* view)
    : VLContraptionUiContentWidgetT(parent, view), spacing_(namedProperty(*this, "Spacing")),
      range_(namedProperty(*this, "Range"))
{
    watchProperty("Spacing");
    watchProperty("Range");
}

void RissetTonesForm::watchedPropertiesChanged(int group)
{
    VL_ASSERT_MSG(group == 0, "groupId == 0");
    requiredOscillatorsLabel->setText(rissetRequiredCountText(range_.value(), spacing_.value()));
}
