/*
 * Shows a modal form for choosing which stretch of a patch is rendered to a sound file, and keeps
 * its fields consistent while they are edited. The constructor builds the widgets, fills them from
 * the caller's details struct, connects the signals and then runs the mode handler once to settle
 * units and visibility. One flag says whether the pre-roll, duration and tail edits hold bars and
 * beats or seconds; loading, converting, cross-updating and saving branch on it, so it has to
 * agree with what the edits contain. Start and end stay in bar and beat positions in either unit.
 * Export and Cancel both copy the form back into the struct, and Export then refuses an empty
 * range.
 */
#include "Qt/Dialogs/ExportToSoundFileDialog.h"

#include "Portable/Application/ExportToSoundfile.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/ParameterControl/Automation/TimeSignatureTimepoints.h"
#include "Portable/PatchCore/VLClock.h"
#include "Qt/SharedUI/VLQtHelp.h"
#include "Qt/VLMessageBox.h"
#include "Qt/VLQtThemedIcons.h"
#include "Qt/Widgets/VLNumberEdit.h"

#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionButton>
#include <QtWidgets/QVBoxLayout>

#include <cmath>
#include <cstdio>

namespace {

// Unit texts set beside the edits. In bars and beats a pair of edits reads "2 bars and 1 beats";
// in seconds the second edit is hidden and the first is followed by "(seconds)".
const QString kBarsAnd = QStringLiteral("bars and");
const QString kBeats = QStringLiteral("beats");
const QString kSeconds = QStringLiteral("(seconds)");
const QString kBars = QStringLiteral("(bars)");
const QString kBarDotBeat = QStringLiteral("(bar\u00B7beat)");

// Returns the widget with its own type, so creating, naming and assigning it fit in one
// expression.
template <typename T>
T* named(T* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// The range given here is what bounds the field: callers pass a minimum of 1 for bar and beat
// positions, which count from 1, and 0 for lengths.
VLNumberEdit* numberEdit(QWidget* parent, const char* name, double minimum, double maximum)
{
    auto* edit = named(new VLNumberEdit(parent), name);
    edit->setMinimumWidth(78);
    edit->setProperty("autoIncrement", false);
    edit->setRange(minimum, maximum);
    return edit;
}

QLabel* label(QWidget* parent, const char* name, const QString& text)
{
    return named(new QLabel(text, parent), name);
}

QFrame* separator(QWidget* parent, const char* name)
{
    auto* frame = named(new QFrame(parent), name);
    frame->setFrameShape(QFrame::HLine);
    frame->setFrameShadow(QFrame::Sunken);
    return frame;
}

QRadioButton* radio(QWidget* parent, const char* name, const QString& text)
{
    auto* button = named(new QRadioButton(text, parent), name);
    // The radio buttons share the dialog as parent, and Qt's auto-exclusion would treat them as a
    // single set. With it on, checking "No Tail" in buildForm would uncheck "End Time". Exclusion
    // within each set comes from the QButtonGroups made in the constructor.
    button->setAutoExclusive(false);
    return button;
}

// A row of widgets followed by a stretch.
QHBoxLayout* row(const char* name, std::initializer_list<QWidget*> widgets)
{
    // Created without a parent; the grid's addLayout in buildForm takes ownership of it.
    auto* layout = new QHBoxLayout();
    layout->setObjectName(QLatin1String(name));
    for (QWidget* widget : widgets)
        layout->addWidget(widget);
    layout->addStretch();
    return layout;
}

// Ties the enabled state of the widgets to a radio button, so the edits of an unselected choice
// are greyed out.
void enableWith(QRadioButton* button, std::initializer_list<QWidget*> widgets)
{
    for (QWidget* widget : widgets) {
        // toggled fires on changes only, so the present state has to be applied by hand first.
        widget->setEnabled(button->isChecked());
        QObject::connect(button, &QRadioButton::toggled, widget, &QWidget::setEnabled);
    }
}

} // namespace

// The 1e-6 is taken off after scaling to thousandths, so an excess of up to 1e-9 is ignored. For
// example 2.0000000001 becomes 1999.9999991, rounds up to 2000 and gives 2.0, while 1.2341 gives
// 1234.1, then 1235, and so 1.235.
double ExportToSoundFileDialog::roundUpToThousandths(double x)
{
    return std::ceil(x * 1000.0 - 1e-6) / 1000.0;
}

// Keeps both pointers without taking ownership, so the details and the patch must outlive the
// dialog. The details must not be null, as they are read at once. The order of the body matters:
// widgets, then groups and values, then signals, then the mode handler.
ExportToSoundFileDialog::ExportToSoundFileDialog(QWidget* parent, ExportToSoundfileDetails* details,
                                                 VLPatch* patch)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint),
      details_(details), patch_(patch)
{
    ExportToSoundfileDetails& d = *details_;
    setModal(true);
    setWindowModality(Qt::ApplicationModal);
    buildForm();

    modeButtonGroup_ = new QButtonGroup(this);
    // The ids double as Mode values: the stored mode picks the button here, the click handler
    // compares the id with the enum, and storeDetails casts it back. They have to change together
    // with the enum.
    modeButtonGroup_->addButton(clockSynchronisedPatternRadioButton, 0);
    modeButtonGroup_->addButton(timedSegmentRadioButton, 1);
    modeButtonGroup_->addButton(processedSoundInFileRadioButton, 2);
    // button() returns null for an id that is not in the group, in which case no mode is checked
    // here.
    if (QAbstractButton* button = modeButtonGroup_->button(d.mode))
        button->setChecked(true);
    // idClicked reports user clicks, not setChecked, so the selection made above does not run the
    // handler. The call at the end of the constructor does that instead.
    connect(modeButtonGroup_, &QButtonGroup::idClicked, this, &ExportToSoundFileDialog::exportModeButtonClicked);

    // Set before the values are loaded because the branches below use it to choose between the
    // bars and beats fields and the seconds fields of the details.
    timeUnitIsBarsAndBeats_ = d.mode == ExportToSoundfileDetails::CLOCK_SYNCHRONISED_PATTERN;
    // Measured while the second edits of each pair are still shown. Hiding them in the seconds
    // modes would otherwise let the fixed-size layout shrink and the dialog change width on a mode
    // change.
    line_2->setMinimumWidth(layout()->minimumSize().width());

    if (d.soundInFileAvailable) {
        processedSoundInFileRadioButton->setEnabled(true);
        char text[64];
        std::snprintf(text, sizeof text, "%0.2f", d.soundInFileDuration);
        soundInFileDurationLabel->setText(QStringLiteral("SoundIn file duration is ") + QLatin1String(text) +
                                          QStringLiteral(" seconds"));
    } else {
        processedSoundInFileRadioButton->setEnabled(false);
        soundInFileDurationLabel->clear();
    }

    // The first edit of a pair serves both units: it holds bars here and seconds in the other
    // branch, where the second edit is left alone because it will be hidden.
    if (timeUnitIsBarsAndBeats_) {
        preRollNumberEdit1->setValue(d.preRollBars);
        preRollNumberEdit2->setValue(d.preRollBeats);
    } else {
        preRollNumberEdit1->setValue(d.preRollSeconds);
    }
    startTimeBarsNumberEdit->setValue(d.startBar);
    startTimeBeatsNumberEdit->setValue(d.startBeat);

    rangeButtonGroup_ = new QButtonGroup(this);
    // These ids are cast to and from TimeRangeType, under the same rule as the mode ids.
    rangeButtonGroup_->addButton(endTimeRadioButton, 0);
    rangeButtonGroup_->addButton(durationRadioButton, 1);
    if (QAbstractButton* button = rangeButtonGroup_->button(d.exportTimeRangeType))
        button->setChecked(true);
    endTimeBarsNumberEdit->setValue(d.endBar);
    endTimeBeatsNumberEdit->setValue(d.endBeat);
    if (timeUnitIsBarsAndBeats_) {
        durationNumberEdit1->setValue(d.durationBars);
        durationNumberEdit2->setValue(d.durationBeats);
    } else {
        durationNumberEdit1->setValue(d.durationSeconds);
    }
    useAutomationLoopPointsCheckBox->setChecked(d.useAutomationLoopPoints);

    // Starting values for the tail choices that are not selected. The branch for the stored tail
    // type below overwrites its own edits, so the maximum of 32, in whichever unit is current,
    // remains unless the automatic tail was chosen.
    fixedTailDurationNumberEdit1->setValue(0);
    fixedTailDurationNumberEdit2->setValue(0);
    maximumAutomaticTailDurationNumberEdit->setValue(32);
    tailButtonGroup_ = new QButtonGroup(this);
    // These ids are cast to and from TailType.
    tailButtonGroup_->addButton(noTailRadioButton, 0);
    tailButtonGroup_->addButton(fixedTailDurationRadioButton, 1);
    tailButtonGroup_->addButton(automaticTailDurationRadioButton, 2);
    if (QAbstractButton* button = tailButtonGroup_->button(d.tailType))
        button->setChecked(true);
    if (d.tailType == ExportToSoundfileDetails::FIXED_TAIL) {
        if (timeUnitIsBarsAndBeats_) {
            fixedTailDurationNumberEdit1->setValue(d.tailBars);
            fixedTailDurationNumberEdit2->setValue(d.tailBeats);
        } else {
            fixedTailDurationNumberEdit1->setValue(d.tailSeconds);
        }
    } else if (d.tailType == ExportToSoundfileDetails::AUTOMATIC_TAIL) {
        // The automatic limit has a single edit, so in bars it carries no beats part.
        maximumAutomaticTailDurationNumberEdit->setValue(timeUnitIsBarsAndBeats_ ? d.tailBars : d.tailSeconds);
    }

    // Looks for an exact match in SAMPLE_RATES. A stored rate that is not in the table leaves -1,
    // which shows the combo box with nothing selected, and storeDetails then writes 44100.
    int rateIndex = -1;
    for (int i = 0; i < 8; ++i) {
        if (SAMPLE_RATES[i] == d.sampleRate) {
            rateIndex = i;
            break;
        }
    }
    sampleRateComboBox->setCurrentIndex(rateIndex);

    QPushButton* help = buttonBox->button(QDialogButtonBox::Help);
    help->setIcon(themedIcon(":images/help.png"));
    help->setShortcut(QKeySequence(tr("F1")));
    connect(buttonBox, &QDialogButtonBox::helpRequested, this, &ExportToSoundFileDialog::helpButtonClicked);
    buttonBox->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&Export"));

    // Connected after the fields are filled. Otherwise loading the start time could recompute the
    // duration or end from edits that had not been loaded yet.
    connect(startTimeBarsNumberEdit, &VLNumberEdit::valueChanged, this,
            &ExportToSoundFileDialog::startTimeBarsNumberEditValueChanged);
    connect(startTimeBeatsNumberEdit, &VLNumberEdit::valueChanged, this,
            &ExportToSoundFileDialog::startTimeBeatsNumberEditValueChanged);
    connect(endTimeBarsNumberEdit, &VLNumberEdit::valueChanged, this,
            &ExportToSoundFileDialog::endTimeBarsNumberEditValueChanged);
    connect(endTimeBeatsNumberEdit, &VLNumberEdit::valueChanged, this,
            &ExportToSoundFileDialog::endTimeBeatsNumberEditValueChanged);
    connect(durationNumberEdit1, &VLNumberEdit::valueChanged, this,
            &ExportToSoundFileDialog::durationNumberEdit1ValueChanged);
    connect(durationNumberEdit2, &VLNumberEdit::valueChanged, this,
            &ExportToSoundFileDialog::durationNumberEdit2ValueChanged);

    // Brings visibility, unit labels and the range choice in line with the loaded mode. No
    // conversion happens, because the flag was set from the same mode and the values were loaded
    // in that unit.
    exportModeButtonClicked(d.mode);
}

ExportToSoundFileDialog::~ExportToSoundFileDialog() = default;

// Creates the widgets as children of the dialog, so Qt deletes them with it. Column 0 of the grid
// holds captions and the range buttons, column 1 the fields. Needs to run before anything else
// touches the public widget pointers, which are null until then.
void ExportToSoundFileDialog::buildForm()
{
    setObjectName(QStringLiteral("ExportToSoundFileDialog"));
    setWindowTitle(QStringLiteral("Export to Sound File"));
    auto* vbox = named(new QVBoxLayout(this), "vboxLayout");
    // Keeps the dialog at its layout's size hint, so the user cannot resize it and it follows
    // widgets being shown or hidden.
    vbox->setSizeConstraint(QLayout::SetFixedSize);
    auto* grid = new QGridLayout();
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSizeConstraint(QLayout::SetFixedSize);
    vbox->addLayout(grid);

    grid->addWidget(label(this, "exportLabel", QStringLiteral("Export:")), 0, 0);
    clockSynchronisedPatternRadioButton =
        radio(this, "clockSynchronisedPatternRadioButton", QStringLiteral("&Clock Synchronised Pattern"));
    grid->addWidget(clockSynchronisedPatternRadioButton, 0, 1);
    timedSegmentRadioButton = radio(this, "timedSegmentRadioButton", QStringLiteral("&Timed Segment"));
    grid->addWidget(timedSegmentRadioButton, 1, 1);
    processedSoundInFileRadioButton =
        radio(this, "processedSoundInFileRadioButton", QStringLiteral("&Processed SoundIn File"));
    grid->addWidget(processedSoundInFileRadioButton, 2, 1);
    // The text is a placeholder that the constructor replaces with the real duration or clears.
    soundInFileDurationLabel =
        label(this, "soundInFileDurationLabel", QStringLiteral("SoundIn file duration is X Second"));
    soundInFileDurationLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(soundInFileDurationLabel, 3, 1);
    line = separator(this, "line");
    grid->addWidget(line, 4, 0, 1, 2);

    grid->addWidget(label(this, "preRollLabel", QStringLiteral("Pre-roll:")), 5, 0);
    preRollNumberEdit1 = numberEdit(this, "preRollNumberEdit1", 0, 1000);
    preRollUnitsLabel1 = label(this, "preRollUnitsLabel1", kBarsAnd);
    preRollNumberEdit2 = numberEdit(this, "preRollNumberEdit2", 0, 1000);
    preRollUnitsLabel2 = label(this, "preRollUnitsLabel2", kBeats);
    grid->addLayout(row("hboxLayout", {preRollNumberEdit1, preRollUnitsLabel1, preRollNumberEdit2, preRollUnitsLabel2}),
                    5, 1);

    grid->addWidget(label(this, "startTimeLabel", QStringLiteral("Start Time:")), 6, 0);
    startTimeBarsNumberEdit = numberEdit(this, "startTimeBarsNumberEdit", 1, 10000);
    startTimeBeatsNumberEdit = numberEdit(this, "startTimeBeatsNumberEdit", 1, 10000);
    grid->addLayout(row("hboxLayout1", {startTimeBarsNumberEdit, label(this, "startTimeUnitsLabel1", QStringLiteral("\u00B7")),
                                        startTimeBeatsNumberEdit, label(this, "startTimeUnitsLabel2", kBarDotBeat)}),
                    6, 1);

    endTimeRadioButton = radio(this, "endTimeRadioButton", QStringLiteral("&End Time:"));
    // A default for the time before the group exists. The constructor then checks the button of
    // the stored range type, and the group unchecks this one if they differ.
    endTimeRadioButton->setChecked(true);
    grid->addWidget(endTimeRadioButton, 7, 0);
    endTimeBarsNumberEdit = numberEdit(this, "endTimeBarsNumberEdit", 1, 10000);
    endTimeUnitsLabel1 = label(this, "endTimeUnitsLabel1", QStringLiteral("\u00B7"));
    endTimeBeatsNumberEdit = numberEdit(this, "endTimeBeatsNumberEdit", 1, 10000);
    endTimeUnitsLabel2 = label(this, "endTimeUnitsLabel2", kBarDotBeat);
    grid->addLayout(
        row("hboxLayout2", {endTimeBarsNumberEdit, endTimeUnitsLabel1, endTimeBeatsNumberEdit, endTimeUnitsLabel2}), 7,
        1);

    durationRadioButton = radio(this, "durationRadioButton", QStringLiteral("&Duration:"));
    grid->addWidget(durationRadioButton, 8, 0);
    durationNumberEdit1 = numberEdit(this, "durationNumberEdit1", 0, 10000);
    durationUnitsLabel1 = label(this, "durationUnitsLabel1", kBarsAnd);
    durationNumberEdit2 = numberEdit(this, "durationNumberEdit2", 0, 10000);
    durationUnitsLabel2 = label(this, "durationUnitsLabel2", kBeats);
    grid->addLayout(
        row("hboxLayout3", {durationNumberEdit1, durationUnitsLabel1, durationNumberEdit2, durationUnitsLabel2}), 8, 1);

    useAutomationLoopPointsCheckBox =
        named(new QCheckBox(QStringLiteral("&Use Automation Loop Points"), this), "useAutomationLoopPointsCheckBox");
    grid->addWidget(useAutomationLoopPointsCheckBox, 9, 1);
    line_2 = separator(this, "line_2");
    grid->addWidget(line_2, 10, 0, 1, 2);

    grid->addWidget(label(this, "tailLabel", QStringLiteral("Tail:")), 11, 0);
    noTailRadioButton = radio(this, "noTailRadioButton", QStringLiteral("&No Tail"));
    noTailRadioButton->setChecked(true);
    grid->addWidget(noTailRadioButton, 11, 1);
    fixedTailDurationRadioButton = radio(this, "fixedTailDurationRadioButton", QStringLiteral("&Fixed Duration:"));
    fixedTailDurationNumberEdit1 = numberEdit(this, "fixedTailDurationNumberEdit1", 0, 1000);
    fixedTailDurationUnitsLabel1 = label(this, "fixedTailDurationUnitsLabel1", kBarsAnd);
    fixedTailDurationNumberEdit2 = numberEdit(this, "fixedTailDurationNumberEdit2", 0, 1000);
    fixedTailDurationUnitsLabel2 = label(this, "fixedTailDurationUnitsLabel2", kBeats);
    grid->addLayout(row("hboxLayout4", {fixedTailDurationRadioButton, fixedTailDurationNumberEdit1,
                                        fixedTailDurationUnitsLabel1, fixedTailDurationNumberEdit2,
                                        fixedTailDurationUnitsLabel2}),
                    12, 1);
    automaticTailDurationRadioButton = radio(this, "automaticTailDurationRadioButton",
                                             QStringLiteral("&Automatic. Maximum Duration:"));
    maximumAutomaticTailDurationNumberEdit = numberEdit(this, "maximumAutomaticTailDurationNumberEdit", 0, 1000);
    maximumAutomaticTailDurationUnitsLabel = label(this, "maximumAutomaticTailDurationUnitsLabel", kSeconds);
    grid->addLayout(row("hboxLayout5", {automaticTailDurationRadioButton, maximumAutomaticTailDurationNumberEdit,
                                        maximumAutomaticTailDurationUnitsLabel}),
                    13, 1);
    grid->addWidget(separator(this, "line_3"), 14, 0, 1, 2);

    grid->addWidget(label(this, "sampleRateLabel", QStringLiteral("Sample Rate:")), 15, 0);
    sampleRateComboBox = named(new QComboBox(this), "sampleRateComboBox");
    sampleRateComboBox->setMinimumWidth(78);
    // The order must match SAMPLE_RATES entry by entry, since the combo index is used directly as
    // the index into that table. Adding a rate means changing both, along with the bound of 8 in
    // the constructor and in storeDetails.
    sampleRateComboBox->addItems({QStringLiteral("22.05 kHz"), QStringLiteral("32 kHz"), QStringLiteral("44.1 kHz"),
                                  QStringLiteral("48 kHz"), QStringLiteral("64 kHz"), QStringLiteral("88.2 kHz"),
                                  QStringLiteral("96 kHz"), QStringLiteral("192 kHz")});
    grid->addLayout(row("hboxLayout6", {sampleRateComboBox}), 15, 1);
    grid->addWidget(separator(this, "line_4"), 16, 0, 1, 2);

    buttonBox = named(new QDialogButtonBox(Qt::Horizontal, this), "buttonBox");
    buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help);
    vbox->addWidget(buttonBox);
    // accept and reject are overridden here, so both buttons pass through storeDetails before the
    // dialog closes.
    connect(buttonBox, &QDialogButtonBox::accepted, this, &ExportToSoundFileDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &ExportToSoundFileDialog::reject);

    // Done last, when the widgets exist and the default choices are checked, because enableWith
    // copies each button's present state.
    enableWith(endTimeRadioButton, {endTimeBarsNumberEdit, endTimeUnitsLabel1, endTimeBeatsNumberEdit, endTimeUnitsLabel2});
    enableWith(durationRadioButton, {durationNumberEdit1, durationUnitsLabel1, durationNumberEdit2, durationUnitsLabel2});
    enableWith(fixedTailDurationRadioButton, {fixedTailDurationNumberEdit1, fixedTailDurationUnitsLabel1,
                                              fixedTailDurationNumberEdit2, fixedTailDurationUnitsLabel2});
    enableWith(automaticTailDurationRadioButton,
               {maximumAutomaticTailDurationNumberEdit, maximumAutomaticTailDurationUnitsLabel});
}

// Turns both positions into clock times first and measures between those, so tempo and metre
// changes inside the span are accounted for.
double ExportToSoundFileDialog::intervalSeconds(double fromBar, double fromBeat, double toBar, double toBeat) const
{
    return barsAndBeatsIntervalSeconds(*patch_, clockFromBarsAndBeats(*patch_, fromBar, fromBeat),
                                       clockFromBarsAndBeats(*patch_, toBar, toBeat));
}

// For example a difference of 2 bars and -5 beats in a metre of 4 becomes 1 bar and -1 beat, then
// 0 bars and 3 beats. A difference with less than one bar is returned unchanged, as there is no
// bar to lend.
BarsAndBeats ExportToSoundFileDialog::withoutNegativeBeats(BarsAndBeats difference, double bar, double beat) const
{
    // The differences are taken bar by bar and beat by beat, so a span that
    // crosses a bar line (beat 4 to the next bar's beat 1) has negative
    // beats; the beats edits cannot show them, so a bar is lent to them in
    // the metre of the position.
    if (difference.beats >= -1e-9 || difference.bars < 1.0)
        return difference;
    // Takes the metre in force at the given position, and 4 beats to the bar if there is no
    // signature there.
    const TimeSignatureRef signature =
        stepValueAtTime(patch_->clock().timeSignatures(), clockFromBarsAndBeats(*patch_, bar, beat));
    const double beatsPerBar = signature ? signature->basicPulseCount() : 4.0;
    // The 1e-9 tolerance keeps a rounding error just below zero from costing a whole bar.
    while (difference.beats < -1e-9 && difference.bars >= 1.0) {
        difference.bars -= 1.0;
        difference.beats += beatsPerBar;
    }
    return difference;
}

// Reads the edits as seconds and rewrites them as bars and beats. The same number of seconds
// covers different bars at different tempos, so each length is measured where it applies: pre-roll
// backwards from the start, duration forwards from the start, tails forwards from the end. Call it
// only while the edits hold seconds, or the numbers are converted twice.
void ExportToSoundFileDialog::convertToBarsAndBeats()
{
    const double startBar = startTimeBarsNumberEdit->value();
    const double startBeat = startTimeBeatsNumberEdit->value();
    // The end is read before any edit is written, so the tails are measured from this position
    // even if writing the duration moves the end edits.
    const double endBar = endTimeBarsNumberEdit->value();
    const double endBeat = endTimeBeatsNumberEdit->value();
    BarsAndBeats b = withoutNegativeBeats(barsAndBeatsBefore(*patch_, startBar, startBeat, preRollNumberEdit1->value()),
                                          startBar, startBeat);
    preRollNumberEdit1->setValue(b.bars);
    // Beats are rounded up so that the shown length does not fall short of the seconds it came
    // from.
    preRollNumberEdit2->setValue(roundUpToThousandths(b.beats));
    b = withoutNegativeBeats(barsAndBeatsAfter(*patch_, startBar, startBeat, durationNumberEdit1->value()), startBar,
                             startBeat);
    durationNumberEdit1->setValue(b.bars);
    durationNumberEdit2->setValue(roundUpToThousandths(b.beats));
    b = withoutNegativeBeats(barsAndBeatsAfter(*patch_, endBar, endBeat, fixedTailDurationNumberEdit1->value()), endBar,
                             endBeat);
    fixedTailDurationNumberEdit1->setValue(b.bars);
    fixedTailDurationNumberEdit2->setValue(roundUpToThousandths(b.beats));
    // Only the bars of this result are used, as the automatic limit has no beats edit.
    b = barsAndBeatsAfter(*patch_, endBar, endBeat, maximumAutomaticTailDurationNumberEdit->value());
    maximumAutomaticTailDurationNumberEdit->setValue(b.bars);
    timeUnitIsBarsAndBeats_ = true;
}

// The reverse conversion, to be called only while the edits hold bars and beats. Each length is
// added to or taken from its anchor position and the span is measured in seconds: a pre-roll of 1
// bar before 3·1 is the time from 2·1 to 3·1.
void ExportToSoundFileDialog::convertToSeconds()
{
    const double startBar = startTimeBarsNumberEdit->value();
    const double startBeat = startTimeBeatsNumberEdit->value();
    const double endBar = endTimeBarsNumberEdit->value();
    const double endBeat = endTimeBeatsNumberEdit->value();
    preRollNumberEdit1->setValue(intervalSeconds(startBar - preRollNumberEdit1->value(),
                                                 startBeat - preRollNumberEdit2->value(), startBar, startBeat));
    durationNumberEdit1->setValue(intervalSeconds(startBar, startBeat, startBar + durationNumberEdit1->value(),
                                                  startBeat + durationNumberEdit2->value()));
    fixedTailDurationNumberEdit1->setValue(intervalSeconds(endBar, endBeat,
                                                           endBar + fixedTailDurationNumberEdit1->value(),
                                                           endBeat + fixedTailDurationNumberEdit2->value()));
    // The limit is in whole-field bars without beats, so the end beat is the same on both sides.
    maximumAutomaticTailDurationNumberEdit->setValue(
        intervalSeconds(endBar, endBeat, endBar + maximumAutomaticTailDurationNumberEdit->value(), endBeat));
    timeUnitIsBarsAndBeats_ = false;
}

// Takes a mode button id, from a click or from the constructor. It converts the lengths only when
// the unit changes, so moving between the two seconds modes leaves the numbers as they are.
void ExportToSoundFileDialog::exportModeButtonClicked(int id)
{
    if (id == ExportToSoundfileDetails::CLOCK_SYNCHRONISED_PATTERN) {
        if (!timeUnitIsBarsAndBeats_)
            convertToBarsAndBeats();
    } else {
        if (timeUnitIsBarsAndBeats_)
            convertToSeconds();
        // Both seconds modes work from a duration, so that choice is selected here, also when the
        // dialog opens in one of them.
        durationRadioButton->setChecked(true);
        endTimeRadioButton->setChecked(false);
        if (id == ExportToSoundfileDetails::PROCESSED_SOUND_IN_FILE) {
            // The range is made to cover the whole SoundIn file: a file of 2.3456 seconds gives a
            // duration of 2.346, and the end time is then derived from the start plus that
            // duration.
            durationNumberEdit1->setValue(roundUpToThousandths(details_->soundInFileDuration));
            const BarsAndBeats end = offsetBarsAndBeats(*patch_, startTimeBarsNumberEdit->value(),
                                                        startTimeBeatsNumberEdit->value(),
                                                        durationNumberEdit1->value());
            endTimeBarsNumberEdit->setValue(end.bars);
            endTimeBeatsNumberEdit->setValue(end.beats);
        }
    }
    const bool barsAndBeats = timeUnitIsBarsAndBeats_;
    // Seconds need one number, so the beats edits and their labels are hidden rather than cleared.
    for (QWidget* widget : {static_cast<QWidget*>(preRollNumberEdit2), static_cast<QWidget*>(preRollUnitsLabel2),
                            static_cast<QWidget*>(durationNumberEdit2), static_cast<QWidget*>(durationUnitsLabel2),
                            static_cast<QWidget*>(fixedTailDurationNumberEdit2),
                            static_cast<QWidget*>(fixedTailDurationUnitsLabel2)})
        widget->setVisible(barsAndBeats);
    const QString first = barsAndBeats ? kBarsAnd : kSeconds;
    preRollUnitsLabel1->setText(first);
    durationUnitsLabel1->setText(first);
    fixedTailDurationUnitsLabel1->setText(first);
    if (barsAndBeats) {
        preRollUnitsLabel2->setText(kBeats);
        durationUnitsLabel2->setText(kBeats);
        fixedTailDurationUnitsLabel2->setText(kBeats);
    }
    maximumAutomaticTailDurationUnitsLabel->setText(barsAndBeats ? kBars : kSeconds);
}

// In bars and beats the two parts are subtracted separately: from 1·1 to 5·3 gives 4 bars and 2
// beats. In seconds the span is measured through the patch clock.
void ExportToSoundFileDialog::updateDurationFromEndTime()
{
    if (timeUnitIsBarsAndBeats_) {
        durationNumberEdit1->setValue(endTimeBarsNumberEdit->value() - startTimeBarsNumberEdit->value());
        durationNumberEdit2->setValue(endTimeBeatsNumberEdit->value() - startTimeBeatsNumberEdit->value());
    } else {
        durationNumberEdit1->setValue(intervalSeconds(startTimeBarsNumberEdit->value(),
                                                      startTimeBeatsNumberEdit->value(), endTimeBarsNumberEdit->value(),
                                                      endTimeBeatsNumberEdit->value()));
    }
}

// In bars and beats the parts are added without carrying beats into bars: 1·3 plus 3 beats gives
// 1·6. In seconds the end position is found by moving the start through the patch clock.
void ExportToSoundFileDialog::updateEndTimeFromDuration()
{
    if (timeUnitIsBarsAndBeats_) {
        endTimeBarsNumberEdit->setValue(startTimeBarsNumberEdit->value() + durationNumberEdit1->value());
        endTimeBeatsNumberEdit->setValue(startTimeBeatsNumberEdit->value() + durationNumberEdit2->value());
    } else {
        const BarsAndBeats end = offsetBarsAndBeats(*patch_, startTimeBarsNumberEdit->value(),
                                                    startTimeBeatsNumberEdit->value(), durationNumberEdit1->value());
        endTimeBarsNumberEdit->setValue(end.bars);
        endTimeBeatsNumberEdit->setValue(end.beats);
    }
}

// The selected range button decides what stays put when the start moves. Moving it from bar 1 to
// bar 2 with the end at bar 5 shortens a 4 bar duration to 3 if End Time is selected; with
// Duration selected the end moves to bar 6.
void ExportToSoundFileDialog::updateFromStartTime()
{
    if (endTimeRadioButton->isChecked())
        updateDurationFromEndTime();
    else if (durationRadioButton->isChecked())
        updateEndTimeFromDuration();
}

void ExportToSoundFileDialog::startTimeBarsNumberEditValueChanged(double)
{
    updateFromStartTime();
}

void ExportToSoundFileDialog::startTimeBeatsNumberEditValueChanged(double)
{
    updateFromStartTime();
}

void ExportToSoundFileDialog::endTimeBarsNumberEditValueChanged(double)
{
    updateDurationFromEndTime();
}

void ExportToSoundFileDialog::endTimeBeatsNumberEditValueChanged(double)
{
    updateDurationFromEndTime();
}

void ExportToSoundFileDialog::durationNumberEdit1ValueChanged(double)
{
    updateEndTimeFromDuration();
}

void ExportToSoundFileDialog::durationNumberEdit2ValueChanged(double)
{
    updateEndTimeFromDuration();
}

// Writes only the length fields of the current unit, so those of the other unit keep their earlier
// values in the details.
void ExportToSoundFileDialog::storeDetails()
{
    ExportToSoundfileDetails& d = *details_;
    const bool barsAndBeats = timeUnitIsBarsAndBeats_;
    // checkedId is -1 when no button is checked; the stored choice is then kept instead of casting
    // -1 to the enum. The range and tail groups below are treated the same way.
    if (modeButtonGroup_->checkedId() >= 0)
        d.mode = static_cast<ExportToSoundfileDetails::Mode>(modeButtonGroup_->checkedId());
    if (barsAndBeats) {
        d.preRollBars = preRollNumberEdit1->value();
        d.preRollBeats = preRollNumberEdit2->value();
    } else {
        d.preRollSeconds = preRollNumberEdit1->value();
    }
    d.startBar = startTimeBarsNumberEdit->value();
    d.startBeat = startTimeBeatsNumberEdit->value();
    if (rangeButtonGroup_->checkedId() >= 0)
        d.exportTimeRangeType = static_cast<ExportToSoundfileDetails::TimeRangeType>(rangeButtonGroup_->checkedId());
    d.endBar = endTimeBarsNumberEdit->value();
    d.endBeat = endTimeBeatsNumberEdit->value();
    if (barsAndBeats) {
        d.durationBars = durationNumberEdit1->value();
        d.durationBeats = durationNumberEdit2->value();
    } else {
        d.durationSeconds = durationNumberEdit1->value();
    }
    d.useAutomationLoopPoints = useAutomationLoopPointsCheckBox->isChecked();
    if (tailButtonGroup_->checkedId() >= 0)
        d.tailType = static_cast<ExportToSoundfileDetails::TailType>(tailButtonGroup_->checkedId());
    // Uses the tail type just stored. Fixed and automatic tails share the same fields, and with no
    // tail the previous length is left in place.
    if (d.tailType == ExportToSoundfileDetails::FIXED_TAIL) {
        if (barsAndBeats) {
            d.tailBars = fixedTailDurationNumberEdit1->value();
            d.tailBeats = fixedTailDurationNumberEdit2->value();
        } else {
            d.tailSeconds = fixedTailDurationNumberEdit1->value();
        }
    } else if (d.tailType == ExportToSoundfileDetails::AUTOMATIC_TAIL) {
        if (barsAndBeats)
            d.tailBars = maximumAutomaticTailDurationNumberEdit->value();
        else
            d.tailSeconds = maximumAutomaticTailDurationNumberEdit->value();
    }
    const int rate = sampleRateComboBox->currentIndex();
    // With no rate selected the index is -1, which must not reach the table, so 44100 is used.
    d.sampleRate = rate >= 0 && rate < 8 ? SAMPLE_RATES[rate] : 44100.0;
}

// The form is stored first because the checks read the details, so the choices are kept even when
// the range is refused.
void ExportToSoundFileDialog::accept()
{
    storeDetails();
    const ExportToSoundfileDetails& d = *details_;
    // One positive part is enough in bars and beats: 0 bars and 2 beats is a valid length.
    bool nonEmpty =
        timeUnitIsBarsAndBeats_ ? (d.durationBars > 0.0 || d.durationBeats > 0.0) : d.durationSeconds > 0.0;
    // The duration edits stop at zero: an end before the start shows as
    // some beats there, yet the export would write nothing.
    if (d.exportTimeRangeType == ExportToSoundfileDetails::START_END_TIME_RANGE &&
        !(clockFromBarsAndBeats(*patch_, d.endBar, d.endBeat) >
          clockFromBarsAndBeats(*patch_, d.startBar, d.startBeat)))
        nonEmpty = false;
    if (!nonEmpty) {
        VLMessageBox::critical(this, QString::fromLatin1(kEmptyRangeText));
        // Returning without calling QDialog::accept keeps the dialog open, so the user can correct
        // the range.
        return;
    }
    QDialog::accept();
}

// Besides the Cancel button, QDialog also sends Escape and the window's close button here, so
// those paths store the form as well.
void ExportToSoundFileDialog::reject()
{
    storeDetails();
    QDialog::reject();
}

void ExportToSoundFileDialog::helpButtonClicked()
{
    displayHelpTopic("topics/export.htm");
}

// Measured on showing, when the button has its laid-out geometry and style. The left edge of the
// contents is the space taken by the radio indicator, which differs between styles and so cannot
// be a fixed number.
void ExportToSoundFileDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The duration text starts under the radio button's text.
    QStyleOptionButton option;
    option.initFrom(processedSoundInFileRadioButton);
    const QRect contents =
        style()->subElementRect(QStyle::SE_RadioButtonContents, &option, processedSoundInFileRadioButton);
    soundInFileDurationLabel->setIndent(contents.left());
}
