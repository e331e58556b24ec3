#pragma once

#include "Portable/Property/PropertyRef.h"
#include "Qt/ContraptionEditors/VLContraptionEditorContentWidget.h"

#include <QtWidgets/QFrame>

#include <array>
#include <vector>

class QPainter;

// The ten-harmonics editor's waveform preview; its form paints it.
class _10HarmonicsWaveformFrame : public QFrame
{
    Q_OBJECT
public:
    explicit _10HarmonicsWaveformFrame(QWidget* parent = nullptr) : QFrame(parent) {}
};

#include "ui__10HarmonicsForm.h"

// The ten-harmonics generator's editor: frequency, gain and the ten harmonic
// amplitudes bind by object name; the form previews one period of the
// waveform the amplitudes make, computed with the contraption's own
// oscillator once per amplitude change (a resize alone keeps the period it
// has) and scaled so that its crest nearly fills the plot.
class _10HarmonicsForm : public VLContraptionUiContentWidgetT<Ui__10HarmonicsForm>
{
public:
    static constexpr int kHarmonicCount = 10;

    _10HarmonicsForm(QWidget* parent, ContraptionView* view);

    void watchedPropertiesChanged(int group) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // One period of the last computation and its closing sample; for tests.
    const std::vector<float>& waveform() const { return waveform_; }
    bool isWaveformValid() const { return waveformValid_; }

private:
    void computeWaveform(int sampleCount);
    void drawWaveform(QPainter& painter);

    std::array<PropertyRef<double>, kHarmonicCount> harmonicAmplitudes_;
    bool waveformValid_ = false;
    std::vector<float> waveform_;
    float waveformPeak_ = 0.0f;
};
