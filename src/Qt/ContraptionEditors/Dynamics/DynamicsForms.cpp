/*
 * Paints the meter panels of the compressor, limiter and noise gate editors and keeps them moving
 * with the audio. A form binds its parameters by name when it is built and puts an event filter on
 * the frame that holds the panel. uiUpdated refreshes the level records and schedules a repaint if
 * they call for one; the frame's paint event then comes through eventFilter to paintMeters. There
 * the panel goes down first, since it fills the background, then the compressor's curve, then the
 * markers, which need the pen and brush set by beginDynamicsMeterMarkers.
 */
#include "Qt/ContraptionEditors/Dynamics/CompressorForm.h"
#include "Qt/ContraptionEditors/Dynamics/LimiterForm.h"
#include "Qt/ContraptionEditors/Dynamics/NoiseGateForm.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Portable/dsp/CompressorCurve.h"
#include "Qt/AppearanceColours.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

namespace {

// The caller picks T to suit the property: "Threshold" is a double for the compressor and limiter
// but a Range for the noise gate.
template <class T>
PropertyRef<T> parameter(SignalProcessor& contraption, const char* name)
{
    return PropertyRef<T>(contraption.propertyTable().rep().findProperty(name));
}

// Paints the panel from the frame's paint event, under the frame's border.
template <class Form>
void paintOnFramePaint(Form* form, QObject* watched, QEvent* event, QWidget* frame)
{
    // Qt lets a widget be painted only during its own paint event, so the forms never paint
    // directly but call update() and wait for this.
    if (watched == frame && event->type() == QEvent::Paint) {
        QPainter painter(frame);
        form->paintMeters(painter);
        // Ended before the event travels on, since the frame opens its own painter for the border
        // and a widget takes one active painter at a time.
        painter.end();
    }
}

} // namespace

// ---- CompressorForm -----------------------------------------------------------

CompressorForm::CompressorForm(QWidget* parent, ContraptionView* view)
    : VLContraptionUiContentWidgetT<Ui_CompressorForm>(parent, view),
      compressionRatio_(parameter<double>(contraption(), "CompressionRatio")),
      threshold_(parameter<double>(contraption(), "Threshold")),
      kneeWidth_(parameter<double>(contraption(), "KneeWidth")),
      meters_(contraption(), "KeyLevel_", true)
{
    // These three shape the curve. They are watched without naming a group, and
    // watchedPropertiesChanged asserts that it is called for group 0.
    watchProperty("CompressionRatio");
    watchProperty("Threshold");
    watchProperty("KneeWidth");
    compressionCurveFrame->installEventFilter(this);
}

CompressorForm::~CompressorForm() = default;

bool CompressorForm::eventFilter(QObject* watched, QEvent* event)
{
    paintOnFramePaint(this, watched, event, compressionCurveFrame);
    // The base class decides whether the event is consumed; painting the panel does not stop it
    // here.
    return VLContraptionUiContentWidgetT<Ui_CompressorForm>::eventFilter(watched, event);
}

void CompressorForm::watchedPropertiesChanged(int group)
{
    VL_ASSERT_MSG(group == 0, "groupId == 0");
    // update() only schedules a paint, so several changes in a row end in one repaint.
    compressionCurveFrame->update();
}

void CompressorForm::uiUpdated()
{
    // True on each call while audio runs and once after it stops, so an idle editor is not
    // repainted.
    if (meters_.refresh(dynamicsAudioIsActive()))
        compressionCurveFrame->update();
}

void CompressorForm::paintMeters(QPainter& painter)
{
    const DynamicsMeterGeometry g = DynamicsMeterGeometry::of(compressionCurveFrame, true);
    paintDynamicsMeterPanel(painter, compressionCurveFrame, g, meters_, "Key");
    // The threshold is a linear gain and the knee width is in dB. A threshold of 0.1 (-20 dB) with
    // a width of 10 gives a knee from -25 to -15 dB.
    const double t = threshold_.value();
    const double w = kneeWidth_.value();
    const double kneeStart = 20.0 * std::log10(t) - w / 2.0;
    const double kneeEnd = 20.0 * std::log10(t) + w / 2.0;
    paintCurve(painter, g, kneeStart, kneeEnd);
    beginDynamicsMeterMarkers(painter, compressionCurveFrame);
    drawDynamicsMeterMarkerLeft(painter, g.top, g.bottom, g.left, static_cast<float>(t));
    // The span takes linear gains, so the knee's limits are turned back from dB: -25 and -15 dB
    // become about 0.056 and 0.178.
    drawDynamicsMeterSpan(painter, g.top, g.bottom, g.left + 6, static_cast<float>(std::pow(10.0, kneeStart / 20.0)),
                          static_cast<float>(std::pow(10.0, kneeEnd / 20.0)));
}

void CompressorForm::paintCurve(QPainter& painter, const DynamicsMeterGeometry& g, double kneeStart, double kneeEnd)
{
    const AppearanceColours* colours = appearanceColoursForWidget(compressionCurveFrame);
    const int x0 = g.plotX;
    const int p = g.plotSize;
    const int q = g.q;
    const int top = g.top;
    const int bottom = top + p;

    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(colours->colour("SchematicGrid"), 1.0));
    painter.setBrush(Qt::NoBrush);
    // The plot is 5q pixels wide and stands for 100 dB, so the six lines each way are 20 dB apart.
    for (int k = 0; k <= 5; ++k) {
        painter.drawLine(x0, top + k * q, x0 + p, top + k * q);
        painter.drawLine(x0 + k * q, top, x0 + k * q, bottom);
    }

    painter.setRenderHint(QPainter::Antialiasing, true);
    const double t = threshold_.value();
    const double w = kneeWidth_.value();
    const CompressorKneeBand knee = compressorKneeBand(x0, p, t, w);
    QColor band = colours->colour("SchematicGrid");
    // About half opaque and in the grid's own colour, so the grid lines already drawn still show
    // through the band.
    band.setAlpha(128);
    painter.fillRect(QRectF(knee.left, top + 1, knee.right - knee.left, bottom - top - 1), band);

    // Keeps the curve and the wide trace off the plot's border lines. The clip must be lifted at
    // the end, or the markers drawn next, outside the plot, would be cut away.
    painter.setClipRect(QRect(QPoint(x0 + 1, top + 1), QPoint(x0 + p - 1, bottom - 1)), Qt::ReplaceClip);
    CompressorCurve curve;
    curve.setup(1.0, 1.0 / compressionRatio_.value(), kneeStart, kneeEnd);
    painter.setPen(QPen(colours->colour("SchematicLine"), 1.0));
    const int n = p + 1;
    // Sized from the frame's width and only ever grown, so repaints at the same size allocate
    // nothing. Entries from n on are not part of the curve.
    const size_t wanted = static_cast<size_t>(std::max(compressionCurveFrame->contentsRect().width() + 1, n));
    if (curvePoints_.size() < wanted)
        curvePoints_.resize(wanted);
    for (int k = 0; k <= p; ++k) {
        // One point per pixel column: k = 0 is -100 dB and k = p falls just short of 0 dB. With p
        // = 200 (n = 201), k = 100 gives -50.25 dB; where output equals input, y is top + n - k,
        // here top + 101.
        const double in = 100.0 * k / n - 100.0;
        const double out = curve.evaluate(in);
        curvePoints_[static_cast<size_t>(k)] = QPointF(x0 + k, top + (-out / 100.0) * n);
    }
    painter.drawPolyline(curvePoints_.data(), n);

    QColor trace = colours->colour("ValueIndicatorMaximum");
    trace.setAlpha(128);
    QPen tracePen(trace, 4.0);
    // The default square cap would lengthen a line by half the pen's width at both ends, which
    // would swell the short peak segment.
    tracePen.setCapStyle(Qt::FlatCap);
    painter.setPen(tracePen);
    for (int i = 0; i < meters_.channels(); ++i) {
        const DynamicsMeterLevel& key = meters_.overlay()[i];
        // The level becomes a count of curve points: 0.5 with n = 201 gives k1 = 100, and points 0
        // to 100 are traced. Zero is skipped because a line needs two points.
        const int k1 = static_cast<int>(key.level * n);
        if (k1 > 0)
            painter.drawPolyline(curvePoints_.data(), std::min(n - 1, k1 + 1));
        // The peak is a single segment of the curve: k2 = 150 joins points 148 and 149. Requiring
        // k2 above 1 keeps the first index from going negative.
        const int k2 = static_cast<int>(key.peak * n);
        if (k2 > 1 && k2 < n)
            painter.drawPolyline(curvePoints_.data() + (k2 - 2), 2);
    }
    painter.setClipping(false);
}

// ---- LimiterForm ----------------------------------------------------------------

LimiterForm::LimiterForm(QWidget* parent, ContraptionView* view)
    : VLContraptionUiContentWidgetT<Ui_LimiterForm>(parent, view),
      threshold_(parameter<double>(contraption(), "Threshold")),
      ceiling_(parameter<double>(contraption(), "Ceiling")),
      meters_(contraption(), "InputLevel_", false)
{
    metersFrame->installEventFilter(this);
}

bool LimiterForm::eventFilter(QObject* watched, QEvent* event)
{
    paintOnFramePaint(this, watched, event, metersFrame);
    return VLContraptionUiContentWidgetT<Ui_LimiterForm>::eventFilter(watched, event);
}

void LimiterForm::uiUpdated()
{
    if (meters_.refresh(dynamicsAudioIsActive()))
        metersFrame->update();
}

void LimiterForm::paintMeters(QPainter& painter)
{
    const DynamicsMeterGeometry g = DynamicsMeterGeometry::of(metersFrame, false);
    paintDynamicsMeterPanel(painter, metersFrame, g, meters_, "In");
    beginDynamicsMeterMarkers(painter, metersFrame);
    drawDynamicsMeterMarkerLeft(painter, g.top, g.bottom, g.left, static_cast<float>(threshold_.value()));
    // 44 is the distance from left to column3 in DynamicsMeterGeometry::of without a plot, which
    // puts the ceiling's marker at the output column. The two must change together.
    drawDynamicsMeterMarkerLeft(painter, g.top, g.bottom, g.left + 44, static_cast<float>(ceiling_.value()));
}

// ---- NoiseGateForm --------------------------------------------------------------

NoiseGateForm::NoiseGateForm(QWidget* parent, ContraptionView* view)
    : VLContraptionUiContentWidgetT<Ui_NoiseGateForm>(parent, view),
      threshold_(parameter<Range>(contraption(), "Threshold")),
      range_(parameter<double>(contraption(), "Range")),
      meters_(contraption(), "KeyLevel_", false)
{
    metersFrame->installEventFilter(this);
}

bool NoiseGateForm::eventFilter(QObject* watched, QEvent* event)
{
    paintOnFramePaint(this, watched, event, metersFrame);
    return VLContraptionUiContentWidgetT<Ui_NoiseGateForm>::eventFilter(watched, event);
}

void NoiseGateForm::uiUpdated()
{
    if (meters_.refresh(dynamicsAudioIsActive()))
        metersFrame->update();
}

void NoiseGateForm::paintMeters(QPainter& painter)
{
    const DynamicsMeterGeometry g = DynamicsMeterGeometry::of(metersFrame, false);
    paintDynamicsMeterPanel(painter, metersFrame, g, meters_, "Key");
    beginDynamicsMeterMarkers(painter, metersFrame);
    // Read once, so both markers come from the same value: the high threshold points at the key
    // column from the left, the low one from the right.
    const Range threshold = threshold_.value();
    drawDynamicsMeterMarkerLeft(painter, g.top, g.bottom, g.left, threshold.high);
    drawDynamicsMeterMarkerRight(painter, g.top, g.bottom, g.left + 6, threshold.low);
    // left + 28 is the right edge of the gain reduction column. The span runs from unity gain at
    // the top down to the range, a linear gain.
    drawDynamicsMeterSpan(painter, g.top, g.bottom, g.left + 28, 1.0f, static_cast<float>(range_.value()));
}
