/*
 * Connects the widgets of a form to one sound-file or sample property. The updateWidget methods
 * read the property afresh; the path label, the status label and the file button first compare its
 * change counter and the file's display state with what they last showed, while the duration label
 * compares its two numbers. Clicks and drops run the other way: they call the sound-file
 * utilities, which replace the property's file, and a later update shows the result. Property,
 * contraption and widget are held as plain pointers, so they must outlive the binding.
 */
#include "Qt/ContraptionEditors/SoundfilePropertyBindings.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/Property/PropertyRef.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Utility/FormatValues.h"
#include "Qt/ContraptionEditors/SoundfilePropertyUiUtils.h"
#include "Qt/VLQtElision.h"
#include "Qt/VLQtThemedIcons.h"

#include <QtWidgets/QAbstractButton>
#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

namespace {

// Checked in the constructors because a property of another type would not fail later by itself:
// propertySoundfile gives the null file for it, and it would look like a property without a file.
bool isSoundfileOrSample(const Property& property)
{
    return property.typeCode() == soundfilePropertyType || property.typeCode() == samplePropertyType;
}

// The file's path shortened to fit width in font; empty without a file.
QString shownPath(const Property& property, const QFont& font, int width)
{
    const Soundfile soundfile = propertySoundfile(property);
    if (soundfile.isNull())
        return QString();
    // The label has no buddy, so it draws the elision's doubled ampersands
    // as they are.
    return unescapeAmpersands(elidePath(soundfile.path(), font, width));
}

} // namespace

// ---- path label ----

SampleOrSoundflePropertyPathQLabelBinding::SampleOrSoundflePropertyPathQLabelBinding(Property& property,
                                                                                     QLabel* label)
    : property_(&property), lastSeen_(property.changeCounter() - 1),
      shownState_(propertySoundfileDisplayState(property)), label_(label)
{
    VL_ASSERT_MSG(isSoundfileOrSample(property), "property_.isSample() || property_.isSoundfile()");
    // A file may be named "<b>x.wav": the path is shown as it is written.
    label_->setTextFormat(Qt::PlainText);
    // The text stays empty until the first update. lastSeen_ starts one behind the counter, so
    // that update gets past the early return even without force.
    label_->setText(QString());
}

void SampleOrSoundflePropertyPathQLabelBinding::updateWidget(bool force)
{
    const int state = propertySoundfileDisplayState(*property_);
    const int32_t counter = property_->changeCounter();
    // The state comes from the file, not from the property, so it is compared as well: a file
    // going from loading (3) to ready (4) is noticed even if the counter stands still.
    if (!force && counter == lastSeen_ && state == shownState_)
        return;
    // The elision needs the label's real width, so text is made only while the label is visible. A
    // hidden label without force records nothing, which leaves the difference standing for the
    // next call. With force the counter is set one back: at counter 7, lastSeen_ becomes 6, and
    // the next plain update fills the label.
    if (label_->isVisible()) {
        lastSeen_ = counter;
        shownState_ = state;
        label_->setText(shownPath(*property_, label_->font(), label_->width()));
    } else if (force) {
        // Filled when the label is next refreshed while visible.
        lastSeen_ = counter - 1;
    }
}

QWidget* SampleOrSoundflePropertyPathQLabelBinding::widget() const
{
    return label_;
}

// ---- duration and location label ----

SampleOrSoundflePropertyDurationAndLocationQLabelBinding::SampleOrSoundflePropertyDurationAndLocationQLabelBinding(
    Property& property, Property& location, QLabel* label)
    : property_(&property), location_(&location), label_(label)
{
    VL_ASSERT_MSG(isSoundfileOrSample(property),
                  "soundfileOrSampleProperty_.isSample() || soundfileOrSampleProperty_.isSoundfile()");
    // updateWidget reads the location through PropertyRef<double>, which relies on this type.
    VL_ASSERT_MSG(location.typeCode() == doublePropertyType, "a double \"Location\" property");
    label_->setText(QString());
}

// Takes no notice of force: only a changed duration or location rewrites the label. Both shown
// values start at -1, so the first call with duration 0 and location 0 still writes the text.
void SampleOrSoundflePropertyDurationAndLocationQLabelBinding::updateWidget(bool)
{
    const double duration = soundfileDurationSeconds(propertySoundfile(*property_));
    const double location = PropertyRef<double>(location_).value();
    if (duration == shownDuration_ && location == shownLocation_)
        return;
    // The tooltip depends on the duration alone and is left as it is while only the location
    // moves, as it does during playing. A duration of 0 means no file or one that is not ready,
    // and clears it; from 3600 seconds on the tooltip names hours too.
    if (duration != shownDuration_) {
        if (duration <= 0.0)
            label_->setToolTip(QString());
        else if (duration >= 3600.0)
            label_->setToolTip(QStringLiteral("elapsed / total (HH:MM:SS.sss)"));
        else
            label_->setToolTip(QStringLiteral("elapsed / total (MM:SS.sss)"));
    }
    shownDuration_ = duration;
    shownLocation_ = location;
    // The location is in milliseconds and the duration in seconds: a location of 1500 is passed as
    // 1.5.
    label_->setText(QString::fromStdString(formatElapsedAndTotalTime(location * 0.001, duration)));
}

QWidget* SampleOrSoundflePropertyDurationAndLocationQLabelBinding::widget() const
{
    return label_;
}

// ---- status label ----

SampleOrSoundflePropertyStatusQLabelBinding::SampleOrSoundflePropertyStatusQLabelBinding(Property& property,
                                                                                         QLabel* label)
    : property_(&property), lastSeen_(property.changeCounter() - 1), label_(label)
{
    VL_ASSERT_MSG(isSoundfileOrSample(property), "property_.isSample() || property_.isSoundfile()");
}

void SampleOrSoundflePropertyStatusQLabelBinding::updateWidget(bool force)
{
    const int state = propertySoundfileDisplayState(*property_);
    const int32_t counter = property_->changeCounter();
    if (!force && counter == lastSeen_ && state == shownState_)
        return;
    lastSeen_ = counter;
    // Force leads past the first test but not past this one, so an unchanged state never sets the
    // pixmap again. shownState_ starts at 0, which soundfileDisplayState does not return, and so
    // the first update sets one.
    if (state == shownState_)
        return;
    label_->setPixmap(soundfileStatePixmap(state));
    shownState_ = state;
}

QWidget* SampleOrSoundflePropertyStatusQLabelBinding::widget() const
{
    return label_;
}

// The pixmap was rendered from the earlier icon and does not follow the palette by itself. It is
// made again from the state last shown, without asking the property.
void SampleOrSoundflePropertyStatusQLabelBinding::paletteChanged()
{
    label_->setPixmap(soundfileStatePixmap(shownState_));
}

// ---- open button ----

SampleOrSoundflePropertyOpenButtonBinding::SampleOrSoundflePropertyOpenButtonBinding(SignalProcessor& contraption,
                                                                                     Property& property,
                                                                                     bool forRecording,
                                                                                     QAbstractButton* button)
    : contraption_(&contraption), property_(&property), forRecording_(forRecording), button_(button)
{
    VL_ASSERT_MSG(isSoundfileOrSample(property), "property_.isSample() || property_.isSoundfile()");
    button_->setIcon(openIcon());
    button_->setToolTip(QStringLiteral("Select Sound File"));
}

QWidget* SampleOrSoundflePropertyOpenButtonBinding::widget() const
{
    return button_;
}

void SampleOrSoundflePropertyOpenButtonBinding::paletteChanged()
{
    button_->setIcon(openIcon());
}

bool SampleOrSoundflePropertyOpenButtonBinding::buttonClicked()
{
    // The recording dialog gets 2 twice: a new file is created with two channels, and an existing
    // one must have two.
    if (forRecording_)
        return chooseRecordingSoundfileForProperty(button_, *contraption_, *property_, 2, 2);
    return setSoundfileProperty(button_, *contraption_, *property_);
}

// ---- close button ----

SampleOrSoundflePropertyCloseButtonBinding::SampleOrSoundflePropertyCloseButtonBinding(
    SignalProcessor& contraption, Property& property, QAbstractButton* button)
    : contraption_(&contraption), property_(&property), button_(button)
{
    VL_ASSERT_MSG(isSoundfileOrSample(property), "property_.isSample() || property_.isSoundfile()");
    button_->setIcon(closeIcon());
    button_->setToolTip(QStringLiteral("Close Sound File"));
}

QWidget* SampleOrSoundflePropertyCloseButtonBinding::widget() const
{
    return button_;
}

void SampleOrSoundflePropertyCloseButtonBinding::paletteChanged()
{
    button_->setIcon(closeIcon());
}

// ---- file button ----

SampleOrSoundflePropertyFileButtonBinding::SampleOrSoundflePropertyFileButtonBinding(SignalProcessor& contraption,
                                                                                     Property& property,
                                                                                     QAbstractButton* button)
    : contraption_(&contraption), property_(&property), lastSeen_(property.changeCounter() - 1),
      shownState_(propertySoundfileDisplayState(property)), button_(button)
{
    VL_ASSERT_MSG(isSoundfileOrSample(property), "property_.isSample() || property_.isSoundfile()");
    button_->setText(QString());
    // The button is the parent of both actions and deletes them; the binding only keeps the
    // pointers to recognise the sender in buttonClicked.
    selectAction_ = new QAction(QStringLiteral("Select Sound File"), button_);
    closeAction_ = new QAction(QStringLiteral("Close Sound File"), button_);
    button_->addAction(selectAction_);
    button_->addAction(closeAction_);
    // With this policy Qt builds the button's context menu from the actions added above.
    button_->setContextMenuPolicy(Qt::ActionsContextMenu);
}

void SampleOrSoundflePropertyFileButtonBinding::updateWidget(bool force)
{
    const int state = propertySoundfileDisplayState(*property_);
    const int32_t counter = property_->changeCounter();
    if (!force && counter == lastSeen_ && state == shownState_)
        return;
    // As with the path label, a hidden button is not recorded as up to date, because the path is
    // shortened to the button's current width.
    if (button_->isVisible()) {
        lastSeen_ = counter;
        shownState_ = state;
        if (propertySoundfile(*property_).isNull()) {
            button_->setText(QStringLiteral("Click to select..."));
        } else {
            const QString path = shownPath(*property_, button_->font(), button_->width());
            // State 5 is a file that could not be opened or has become unreadable; its path gets a
            // leading "!". The mark is added after the path was fitted to the width.
            button_->setText(state == 5 ? QStringLiteral("!") + path : path);
        }
    } else if (force) {
        lastSeen_ = counter - 1;
    }
}

QWidget* SampleOrSoundflePropertyFileButtonBinding::widget() const
{
    return button_;
}

// The open waits in a local event loop, in which the form may go away, so nothing here touches the
// binding after the call. The button's text follows at the next update.
void SampleOrSoundflePropertyFileButtonBinding::dropSoundfile(const QByteArray& path)
{
    openDroppedSoundfileForPlaying(button_, *contraption_, *property_, path);
}

// A plain click on the button or the select action opens the dialog; the close action, or a click
// on the button with a modifier key held, removes the file. Another sender changes nothing and
// gives false.
bool SampleOrSoundflePropertyFileButtonBinding::buttonClicked(QObject* sender)
{
    bool changed = false;
    // The modifiers count only for the button itself: the select action still selects while Shift
    // is held.
    if ((sender == button_ && QApplication::keyboardModifiers() != Qt::NoModifier) || sender == closeAction_)
        changed = closeSoundfileProperty(*property_, *contraption_);
    else if (sender == button_ || sender == selectAction_) {
        // The dialog runs events, and a document switch among them may close
        // the editor and delete this binding with it.
        const QPointer<QObject> alive(lifetimeToken_.get());
        changed = setSoundfileProperty(button_, *contraption_, *property_);
        if (alive.isNull())
            return false;
    }
    // Shows the new file at once. This reads members, so it must stay behind the test of the
    // lifetime token.
    updateWidget(false);
    return changed;
}

// ---- drop area ----

SampleOrSoundflePropertyDropQWidgetBinding::SampleOrSoundflePropertyDropQWidgetBinding(SignalProcessor& contraption,
                                                                                       Property& property,
                                                                                       QWidget* widget,
                                                                                       bool forRecording)
    : contraption_(&contraption), property_(&property), widget_(widget), forRecording_(forRecording)
{
    VL_ASSERT_MSG(isSoundfileOrSample(property), "property_.isSample() || property_.isSoundfile()");
}

QWidget* SampleOrSoundflePropertyDropQWidgetBinding::widget() const
{
    return widget_;
}

void SampleOrSoundflePropertyDropQWidgetBinding::dropSoundfile(const QByteArray& path)
{
    // The recording path refuses files that are in use elsewhere or do not fit the engine's rate
    // and two channels; the playing path makes none of these checks.
    if (forRecording_)
        openDroppedSoundfileForRecording(widget_, *contraption_, *property_, path);
    else
        openDroppedSoundfileForPlaying(widget_, *contraption_, *property_, path);
}
