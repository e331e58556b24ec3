#include "Qt/Widgets/VLPitchLabel.h"

#include "Portable/Utility/FormatValues.h"
#include "Qt/Widgets/PitchSelectionForm.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <cmath>

namespace {

double noteFrequency(int note)
{
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// The nearest note, for any finite positive frequency; callers limit it.
int nearestNote(double frequencyHz)
{
    const double n = 12.0 * std::log2(frequencyHz / 440.0) + 69.0 + 0.5;
    return static_cast<int>(std::clamp(n, -1.0e6, 1.0e6));
}

} // namespace

VLPitchLabel::VLPitchLabel(QWidget* parent) : QLabel(parent)
{
    setMinimumSize(55, 0);
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
    setAlignment(Qt::AlignCenter);
    buildOffNoteStyleSheet();
    updateText();
}

VLPitchLabel::~VLPitchLabel() = default;

void VLPitchLabel::buildOffNoteStyleSheet()
{
    // The application's palette, not the label's: the style sheet in force
    // colours the label's own.
    offNoteStyleSheet_ =
        "color: " + QApplication::palette(this).color(QPalette::Disabled, QPalette::WindowText).name() + ";";
}

void VLPitchLabel::applyStyleSheet()
{
    const QString wanted = std::abs(cents_) > 1 ? offNoteStyleSheet_ : QString();
    if (styleSheet() != wanted)
        setStyleSheet(wanted);
}

void VLPitchLabel::updateText()
{
    QString text = QString::fromStdString(midiNoteNameWithOffset(midiNote_, cents_));
    text.replace('#', QChar(0x266F));
    setText(text);
    applyStyleSheet();
}

void VLPitchLabel::setFrequency(double frequencyHz)
{
    if (frequencyHz == frequency_)
        return;
    frequency_ = frequencyHz;
    midiNote_ = frequencyToMidiNoteAndCents(frequencyHz, cents_);
    updateText();
    emit valueChanged(frequency_, midiNote_);
}

void VLPitchLabel::setMidiNote(int note)
{
    if (note == midiNote_ && cents_ == 0)
        return;
    midiNote_ = note;
    cents_ = 0;
    frequency_ = noteFrequency(note);
    updateText();
    emit valueChanged(frequency_, midiNote_);
}

void VLPitchLabel::setFrequencyRange(double minimumHz, double maximumHz)
{
    int low = 0;
    if (minimumHz > 0 && std::isfinite(minimumHz)) {
        low = nearestNote(minimumHz);
        if (minimumHz > noteFrequency(low))
            ++low;
    }
    int high = 127;
    if (maximumHz > 0 && std::isfinite(maximumHz)) {
        high = nearestNote(maximumHz);
        if (maximumHz < noteFrequency(high))
            --high;
    } else if (maximumHz <= 0) {
        high = 0;
    }
    minimumNote_ = std::clamp(low, 0, 127);
    maximumNote_ = std::clamp(high, 0, 127);
}

bool VLPitchLabel::event(QEvent* event)
{
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange) {
        buildOffNoteStyleSheet();
        applyStyleSheet();
    }
    return QLabel::event(event);
}

void VLPitchLabel::mousePressEvent(QMouseEvent*)
{
    // The popup answers with the key it holds, however it closes. Given a
    // note it does not offer, it would hold the range's first key (for a
    // note above the last MIDI key) or the unshown note itself (below the
    // range), and closing it would move the frequency octaves away or out of
    // the range: it is given the nearest note offered, which closing snaps to.
    int selected = midiNote_;
    if (minimumNote_ <= maximumNote_)
        selected = std::clamp(midiNote_, minimumNote_, maximumNote_);
    const int result = showPitchSelectionPopup(minimumNote_, selected, mapToGlobal(rect().center()),
                                               maximumNote_ - minimumNote_);
    if (result < 0 || (result == midiNote_ && cents_ == 0))
        return;
    setMidiNote(result);
    emit valueEdited(frequency_, midiNote_);
}
