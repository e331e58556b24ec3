#pragma once

#include "Portable/Property/PropertyRef.h"
#include "Portable/Property/Range.h"
#include "Qt/ContraptionEditors/VLContraptionEditorContentWidget.h"

#include "ui_RissetFiltersForm.h"
#include "ui_RissetTonesForm.h"

#include <QtCore/QString>

// How many steps of ratio spacing (above 1) span a range from low to high,
// in double precision: an exact power ratio counts its own steps (20 to 80 Hz
// at 2 is 2), a ratio a hair beyond one needs the next. Never below 0.
int rissetRequiredCount(double low, double high, double spacing);
// "(N required)" for the range's bounds and the spacing.
QString rissetRequiredCountText(const Range& range, double spacing);

// The Risset filter bank's editor: its five controls bind by object name;
// beside the maximum filter count it shows how many filters the current
// range and spacing call for, following those two properties from any
// source.
class RissetFiltersForm : public VLContraptionUiContentWidgetT<Ui_RissetFiltersForm>
{
public:
    RissetFiltersForm(QWidget* parent, ContraptionView* view);

    void watchedPropertiesChanged(int group) override;

private:
    PropertyRef<double> spacing_;
    PropertyRef<Range> range_;
};

// The Risset tones generator's editor: as the filter bank's, without the Q,
// counting oscillators.
class RissetTonesForm : public VLContraptionUiContentWidgetT<Ui_RissetTonesForm>
{
public:
    RissetTonesForm(QWidget* parent, ContraptionView* view);

    void watchedPropertiesChanged(int group) override;

private:
    PropertyRef<double> spacing_;
    PropertyRef<Range> range_;
};
