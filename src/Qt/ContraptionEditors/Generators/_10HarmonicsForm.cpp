/*
 * Previews one period of the sound that ten harmonic amplitudes make. A change of amplitude marks
 * the stored period as stale and asks for a repaint. The frame's paint event, caught by the event
 * filter, then recomputes the period if needed and draws it. Drawing relies on the stored samples
 * and their peak, which are replaced together.
 */
#include "Qt/ContraptionEditors/Generators/_10HarmonicsForm.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Portable/dsp/TenHarmonicsOscillator.h"
#include "Qt/AppearanceColours.h"

#include <QtCore/QEvent>
#include <QtCore/QPointF>
#include <QtGui/QPainter>
#include <QtGui/QPolygonF>

#include <string>

namespace {

Property* amplitudeProperty(const VLContraptionEditorContentWidget& form, int harmonic)
{
    const std::string name = "Amp_" + std::to_string(harmonic);
    return form.contraption().propertyTable().rep().findProperty(name);
}

// Contents narrower than this leave no room for a period (the plot's bands
// take 8 pixels).
constexpr int kBandWidths = 8;

} // namespace

_10HarmonicsForm::_10HarmonicsForm(QWidget* parent, ContraptionView* view)
    : VLContraptionUiContentWidgetT(parent, view),
      harmonicAmplitudes_{
          PropertyRef<double>(amplitudeProperty(*this, 1)), PropertyRef<double>(amplitudeProperty(*this, 2)),
          PropertyRef<double>(amplitudeProperty(*this, 3)), PropertyRef<double>(amplitudeProperty(*this, 4)),
          PropertyRef<double>(amplitudeProperty(*this, 5)), PropertyRef<double>(amplitudeProperty(*this, 6)),
          PropertyRef<double>(amplitudeProperty(*this, 7)), PropertyRef<double>(amplitudeProperty(*this, 8)),
          PropertyRef<double>(amplitudeProperty(*this, 9)), PropertyRef<double>(amplitudeProperty(*this, 10))}
{
    // Property names count harmonics from 1, while the array and the oscillator count from 0, so
    // "Amp_1" is element 0.
    for (int harmonic = 1; harmonic <= kHarmonicCount; ++harmonic)
        watchProperty(("Amp_" + std::to_string(harmonic)).c_str());
    waveformFrame->installEventFilter(this);
}

void _10HarmonicsForm::watchedPropertiesChanged(int group)
{
    VL_ASSERT_MSG(group == 0, "groupId == 0");
    // Nothing is computed here. Qt merges pending updates, so several amplitude changes before the
    // next paint cost one computation.
    waveformValid_ = false;
    waveformFrame->update();
}

bool _10HarmonicsForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == waveformFrame && event->type() == QEvent::Paint) {
        // Qt lets a widget be painted only during its paint event. The painter must also be gone
        // before the frame paints itself, which the end of this block ensures.
        QPainter painter(waveformFrame);
        drawWaveform(painter);
    }
    // The frame's own painting (its sunken border) follows the preview.
    return VLContraptionUiContentWidgetT::eventFilter(watched, event);
}

void _10HarmonicsForm::computeWaveform(int sampleCount)
{
    // The contraption's kernel, so the preview is what it plays: one period
    // in sampleCount steps, the amplitudes in force at once.
    TenHarmonicsOscillator oscillator;
    // A frequency of 1 at a rate of sampleCount makes the period exactly sampleCount samples long.
    oscillator.setFrequency(1.0, double(sampleCount));
    // The gain is fixed at 1, so the preview shows the shape of the wave whatever gain the
    // contraption has.
    oscillator.setAmplitudeImmediately(TenHarmonicsOscillator::gainSmoother_, 1.0f);
    for (int harmonic = 0; harmonic < kHarmonicCount; ++harmonic)
        oscillator.setAmplitudeImmediately(
            harmonic, static_cast<float>(harmonicAmplitudes_[std::size_t(harmonic)].value()));
    const auto n = static_cast<std::size_t>(sampleCount);
    std::vector<float> steps(n);
    oscillator.render(sampleCount, steps.data());
    // The kernel steps before it sounds, so its samples are phases 1 to N;
    // phase N is phase 0 of the next period.
    waveform_.assign(n + 1, 0.0f);
    // With n = 4 the kernel gives phases 1, 2, 3, 4 in steps[0] to steps[3]; the stored period
    // becomes steps[3], steps[0], steps[1], steps[2], and then steps[3] again as the closing
    // sample.
    waveform_[0] = steps[n - 1];
    for (std::size_t i = 1; i < n; ++i)
        waveform_[i] = steps[i - 1];
    // Only samples above zero raise the peak. It stays 0 for a period without any, a case
    // drawWaveform handles before dividing.
    waveformPeak_ = 0.0f;
    for (std::size_t i = 0; i < n; ++i)
        waveformPeak_ = std::max(waveformPeak_, waveform_[i]);
    waveform_[n] = waveform_[0];
    waveformValid_ = true;
}

void _10HarmonicsForm::drawWaveform(QPainter& painter)
{
    const QRect cr = waveformFrame->contentsRect();
    // QRect::right() is left + width - 1, so this is the contents width less 8: a frame with 108
    // pixels inside gets 100 samples, one per pixel.
    const int sampleCount = cr.right() - cr.left() - (kBandWidths - 1);
    // No oscillator at a rate of 0 or below: a frame this narrow keeps the
    // period it has, and shows none.
    if (!waveformValid_ && sampleCount > 0)
        computeWaveform(sampleCount);

    const AppearanceColours* colours = appearanceColoursForWidget(this);
    painter.fillRect(cr, colours->colour("NonActiveSchematicBase"));
    painter.setRenderHint(QPainter::Antialiasing, true);

    const int x0 = cr.left() + 5;
    const int x1 = cr.right() - 3;
    const int w = x1 - x0;
    const int y0 = cr.top() + 5;
    const int y1 = cr.bottom() - 3;
    const int h = y1 - y0;
    const QColor grid = colours->colour("SchematicGrid");
    auto fill = [&](int left, int top, int right, int bottom) {
        // A QRect made from two points includes both corners, which is why the top and left bands
        // end at y0 - 1 and x0 - 1.
        painter.fillRect(QRect(QPoint(left, top), QPoint(right, bottom)), grid);
    };
    fill(cr.left(), y1, cr.right(), cr.bottom());
    fill(x1, cr.top(), cr.right(), cr.bottom());
    fill(cr.left(), cr.top(), cr.right(), y0 - 1);
    fill(cr.left(), cr.top(), x0 - 1, cr.bottom());
    if (sampleCount <= 0)
        return;
    const int ym = y0 + h / 2;
    fill(x0 + w / 2, cr.top(), x0 + w / 2, cr.bottom());
    fill(x0, ym, x0 + w - 1, ym);

    painter.setPen(colours->colour("SchematicLine"));
    // The axis fills pixel row ym, whose centre lies at ym + 0.5.
    const float yc = float(ym) + 0.5f;
    const float peak = waveformPeak_ == 0.0f ? 10000.0f : waveformPeak_;
    // Two pixels are kept free above the crest: with h = 100 it rises 48 pixels. Widget y grows
    // downwards, so samples are subtracted from yc below.
    const float scale = (float(h) * 0.5f - 2.0f) / peak;
    QPolygonF line;
    line.reserve(static_cast<qsizetype>(waveform_.size()));
    for (std::size_t i = 0; i < waveform_.size(); ++i)
        line.append(QPointF(double(x0) + double(i), double(yc - waveform_[i] * scale)));
    painter.drawPolyline(line);
}
