/*
 * Runs a one-row strip for working with the current preset of a contraption's bank, together with
 * the numbering and settings helpers it needs. Bank notifications and the timer both lead to
 * showBank, which rewrites number, name, font weight and enabled states together and records what
 * it showed, so that the next poll can tell whether anything moved. The button handlers fetch the
 * bank through bank(), act on it, and some then ask the window to close unless the pin holds it.
 * The listener flag gates all of this: once it drops, bank() yields null and the handlers leave
 * the contraption alone.
 */
#include "Qt/ContraptionEditors/ContraptionPresetsPanel.h"

#include "Portable/Interfaces/PersistentSettingsStore.h"
#include "Portable/Interfaces/PersistentSettingsStoreException.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PresetBank.h"
#include "Qt/VLQtThemedIcons.h"
#include "Qt/Widgets/VLToolButton.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

#include <optional>

namespace {

constexpr const char* kSettingsSection = "ContraptionPresetsPanel";
constexpr const char* kAutoHideValue = "AutoHide";
constexpr int kPollMilliseconds = 100;
// The engine takes a store in its next block, or within one service while
// audio is off: a preset added here shows as current at most this many polls
// before the bank has to agree.
constexpr int kAddedPresetPolls = 10;
constexpr int kButtonSide = 20;

// Read once per run: every panel after the first starts from what the
// last one left.
std::optional<bool>& cachedAutoHide()
{
    // One value shared by all panels in the process; empty means neither a read nor a write has
    // happened since the start or the last reset.
    static std::optional<bool> cached;
    return cached;
}

bool readAutoHide()
{
    std::optional<bool>& cached = cachedAutoHide();
    if (!cached.has_value()) {
        bool autoHide = false;
        try {
            std::unique_ptr<PersistentSettingsStore> store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
            if (store != nullptr && store->openSectionForReading(kSettingsSection))
                autoHide = store->readBool(kAutoHideValue, false);
        } catch (const PersistentSettingsStoreException&) {
            // A settings file that cannot be read keeps the default.
        }
        // A missing section or a failed read is cached as false too, so later panels do not try
        // the settings again.
        cached = autoHide;
    }
    return *cached;
}

void writeAutoHide(bool autoHide)
{
    std::optional<bool>& cached = cachedAutoHide();
    if (cached.has_value() && *cached == autoHide)
        return;
    // Set before the write, so that the next panel in this run follows the pin even when the store
    // refuses the value.
    cached = autoHide;
    try {
        std::unique_ptr<PersistentSettingsStore> store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
        if (store != nullptr && store->openSectionForWriting(kSettingsSection, true))
            store->writeBool(kAutoHideValue, autoHide);
    } catch (const PersistentSettingsStoreException&) {
        // The pin's state is a convenience; a store that refuses loses it.
    }
}

VLToolButton* makeButton(QWidget* parent, const char* text, const QIcon& icon, const char* toolTip)
{
    auto* button = new VLToolButton(parent);
    if (text != nullptr)
        button->setText(QString::fromLatin1(text));
    button->setIcon(icon);
    button->setToolTip(QString::fromLatin1(toolTip));
    button->setFixedSize(kButtonSide, kButtonSide);
    return button;
}

} // namespace

// Gaps are filled before the bank grows: with presets 1, 2 and 4 stored the result is 3, with 1 to
// 4 all stored it is 5, and an empty bank gives 1. The result may lie above the bank's maximum,
// which the caller has to check.
int32_t firstFreePresetNumber(const PresetBank& bank)
{
    const int32_t count = bank.presetCount();
    for (int32_t number = 1; number <= count; ++number)
        if (!bank.indexHasPreset(number))
            return number;
    return count + 1;
}

int32_t steppedPresetNumber(const PresetBank& bank, int32_t from, int direction)
{
    const int32_t count = bank.presetCount();
    int32_t number = from;
    // With count 5, stepping +1 from 5 goes to 6 and wraps to 1; stepping -1 from 0 goes to -1 and
    // wraps to 5, so "none" starts at the near end for either direction. The count-th try lands on
    // the starting number again, so a lone current preset is its own neighbour.
    for (int32_t tried = 0; tried < count; ++tried) {
        number += direction;
        if (number < 1)
            number = count;
        else if (number > count)
            number = 1;
        if (bank.indexHasPreset(number))
            return number;
    }
    return 0;
}

int32_t validCurrentPreset(const PresetBank& bank)
{
    const int32_t number = bank.currentPreset();
    // The range is tested before the slot is looked up: a current number of 7 in a bank of 5 gives
    // 0 without asking about slot 7.
    return number >= 1 && number <= bank.presetCount() && bank.indexHasPreset(number) ? number : 0;
}

void ContraptionPresetsPanel::forgetCachedAutoHide()
{
    cachedAutoHide().reset();
}

ContraptionPresetsPanel::ContraptionPresetsPanel(QWidget* window, SignalProcessor* contraption)
    : QWidget(window), contraption_(contraption)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);

    addButton_ = makeButton(this, "+", themedIcon(":/images/new_preset.png", nullptr, true), "Add New Preset");
    connect(addButton_, &QAbstractButton::clicked, this, &ContraptionPresetsPanel::addNewPresetButtonClicked);
    layout->addWidget(addButton_);

    auto* box = new QFrame(this);
    box->setFrameShape(QFrame::Panel);
    box->setFrameShadow(QFrame::Sunken);
    box->setBackgroundRole(QPalette::Base);
    box->setAutoFillBackground(true);
    auto* boxLayout = new QHBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    boxLayout->setSpacing(0);
    numberLabel_ = new QLabel(QStringLiteral("--"), box);
    numberLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    numberLabel_->setContentsMargins(0, 1, 0, 0);
    // A fixed width with room for three digits keeps the name field from shifting when the text
    // changes between "--", "7" and "128".
    numberLabel_->setFixedWidth(numberLabel_->fontMetrics().horizontalAdvance(QStringLiteral(" 000 ")));
    boxLayout->addWidget(numberLabel_);
    nameField_ = new QLineEdit(box);
    nameField_->setFrame(false);
    nameField_->setPlaceholderText(QStringLiteral("(Untitled)"));
    // textEdited fires for the user's typing only, not for setText or clear, so filling the field
    // in showBank does not write the name back to the bank.
    connect(nameField_, &QLineEdit::textEdited, this, &ContraptionPresetsPanel::currentPresetNameTextEdited);
    boxLayout->addWidget(nameField_);
    layout->addWidget(box);

    recallButton_ = makeButton(this, nullptr, themedIcon(":/images/recall.png", nullptr, true), "Recall");
    connect(recallButton_, &QAbstractButton::clicked, this,
            &ContraptionPresetsPanel::recallCurrentPresetButtonClicked);
    layout->addWidget(recallButton_);
    storeButton_ = makeButton(this, nullptr, themedIcon(":/images/store.png", nullptr, true), "Store");
    connect(storeButton_, &QAbstractButton::clicked, this, &ContraptionPresetsPanel::storeCurrentPresetButtonClicked);
    layout->addWidget(storeButton_);
    clearButton_ = makeButton(this, nullptr, themedIcon(":/images/clear.png", nullptr, true), "Clear");
    connect(clearButton_, &QAbstractButton::clicked, this, &ContraptionPresetsPanel::clearCurrentPresetButtonClicked);
    layout->addWidget(clearButton_);
    previousButton_ =
        makeButton(this, "<", themedIcon(":/images/previous.png", nullptr, true), "Recall Previous");
    connect(previousButton_, &QAbstractButton::clicked, this, &ContraptionPresetsPanel::previousPresetButtonClicked);
    layout->addWidget(previousButton_);
    nextButton_ = makeButton(this, ">", themedIcon(":/images/next.png", nullptr, true), "Recall Next");
    connect(nextButton_, &QAbstractButton::clicked, this, &ContraptionPresetsPanel::nextPresetButtonClicked);
    layout->addWidget(nextButton_);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);

    pinButton_ = makeButton(this, "^", themedIcon(":/images/pin_vertical.png", ":/images/pin_horizontal.png", true),
                            "Auto Hide");
    pinButton_->setCheckable(true);
    // The setting is the inverse of the pin: AutoHide false, the default, gives a checked pin and
    // a window that stays open.
    pinButton_->setChecked(!readAutoHide());
    layout->addWidget(pinButton_);

    contraption_->presetBank().changedNotifier().addListener(this, &ContraptionPresetsPanel::bankChanged);
    contraption_->deactivatedNotifier().addListener(this, &ContraptionPresetsPanel::contraptionDeactivated);
    // Must be set before showBank below, since bank() returns null without it and the panel would
    // open as if there were no bank.
    listenersRegistered_ = true;

    connect(&timer_, &QTimer::timeout, this, &ContraptionPresetsPanel::poll);
    timer_.start(kPollMilliseconds);
    showBank();
}

ContraptionPresetsPanel::~ContraptionPresetsPanel()
{
    // Does nothing if the contraption was deactivated earlier, so the destructor does not reach
    // through contraption_ after that.
    unregisterListeners();
    // The pin button is still alive here: child widgets are deleted by the QWidget base
    // destructor, which runs after this body.
    writeAutoHide(!pinButton_->isChecked());
    timer_.stop();
}

// Called from both the deactivation notice and the destructor; the flag makes the second call
// harmless. A listener added in the constructor needs its removal here.
void ContraptionPresetsPanel::unregisterListeners()
{
    if (!listenersRegistered_)
        return;
    contraption_->presetBank().changedNotifier().removeListener(this, &ContraptionPresetsPanel::bankChanged);
    contraption_->deactivatedNotifier().removeListener(this, &ContraptionPresetsPanel::contraptionDeactivated);
    listenersRegistered_ = false;
}

void ContraptionPresetsPanel::contraptionDeactivated(const Notification<SignalProcessor>&)
{
    unregisterListeners();
}

PresetBank* ContraptionPresetsPanel::bank() const
{
    // Once the contraption has announced its end, nothing of it is touched.
    return listenersRegistered_ ? &contraption_->presetBank() : nullptr;
}

bool ContraptionPresetsPanel::isPinned() const
{
    return pinButton_->isChecked();
}

void ContraptionPresetsPanel::bankChanged(PresetBank*)
{
    showBank();
}

void ContraptionPresetsPanel::poll()
{
    const PresetBank* presets = bank();
    if (presets == nullptr)
        return;
    // Counts only while an added preset is pending. At 100 ms a tick, the tenth tick drops it
    // after about one second, and the bank's own answer is shown from then on.
    if (addedPreset_ != 0 && ++addedPresetPolls_ >= kAddedPresetPolls)
        addedPreset_ = 0;
    bool dirty = true;
    const int32_t number = presetToShow(*presets, dirty);
    if (number != shownPreset_ || dirty != shownDirty_)
        showBank();
}

// Also ends the pending state, so it is more than a query. Suppose 2 was current and "+" stored 5:
// as long as the bank still names 2 and slot 5 is filled, 5 is shown as clean, its settings having
// just been stored. Once the bank names another number, or slot 5 is emptied, the override is
// dropped and the bank decides.
int32_t ContraptionPresetsPanel::presetToShow(const PresetBank& presets, bool& dirty)
{
    if (addedPreset_ != 0) {
        if (presets.currentPreset() == currentBeforeAdd_ && presets.indexHasPreset(addedPreset_)) {
            dirty = false;
            return addedPreset_;
        }
        addedPreset_ = 0;
    }
    const int32_t number = validCurrentPreset(presets);
    dirty = number == 0 || presets.currentPresetIsDirty();
    return number;
}

void ContraptionPresetsPanel::showBank()
{
    PresetBank* presets = bank();
    bool dirty = true;
    const int32_t number = presets != nullptr ? presetToShow(*presets, dirty) : 0;
    shownPreset_ = number;
    shownDirty_ = dirty;
    const bool hasCurrent = number != 0;
    if (hasCurrent) {
        numberLabel_->setText(QString::number(number));
        const QString name = QString::fromLocal8Bit(presets->presetName(number));
        // setText moves the cursor to the end and drops selection and undo history, so a refresh
        // while the user types must leave an equal text untouched.
        if (nameField_->text() != name)
            nameField_->setText(name);
    } else {
        numberLabel_->setText(QStringLiteral("--"));
        nameField_->clear();
    }
    nameField_->setEnabled(hasCurrent);
    recallButton_->setEnabled(hasCurrent);
    storeButton_->setEnabled(hasCurrent);
    clearButton_->setEnabled(hasCurrent);
    // Bold marks a preset that matches the current settings; a dirty one, or none at all, is shown
    // in normal weight.
    for (QWidget* text : {static_cast<QWidget*>(numberLabel_), static_cast<QWidget*>(nameField_)}) {
        QFont font = text->font();
        font.setWeight(dirty ? QFont::Normal : QFont::Bold);
        text->setFont(font);
    }
    // A nonzero count does not promise a stored preset; if all slots are empty, the step finds 0
    // and the click recalls nothing.
    const bool anyPreset = presets != nullptr && presets->presetCount() != 0;
    previousButton_->setEnabled(anyPreset);
    nextButton_->setEnabled(anyPreset);
}

void ContraptionPresetsPanel::closeUnlessPinned()
{
    if (!isPinned())
        emit presetEditorShouldClose();
}

void ContraptionPresetsPanel::releaseNameFieldFocus()
{
    if (nameField_->hasFocus())
        nameField_->clearFocus();
}

void ContraptionPresetsPanel::addNewPresetButtonClicked()
{
    releaseNameFieldFocus();
    PresetBank* presets = bank();
    if (presets == nullptr)
        return;
    const int32_t number = firstFreePresetNumber(*presets);
    if (number > PresetBank::maximumPresetNumber)
        return; // every number is taken
    // Taken before the store, because presetToShow recognises the engine's switch by the bank no
    // longer naming this number.
    const int32_t before = presets->currentPreset();
    // storePreset and deletePreset are given number - 1, whereas recallPreset, indexHasPreset and
    // presetName are given the number itself; keep the two apart when adding calls.
    presets->storePreset(number - 1);
    if (isPinned()) {
        // The engine makes the new preset current in its next block: shown
        // only from the bank until then, the panel would offer the old
        // preset's name (or none, in a disabled field that cannot take the
        // focus) to the name typed for the new one.
        if (presets->indexHasPreset(number) && presets->currentPreset() != number && before != number) {
            addedPreset_ = number;
            currentBeforeAdd_ = before;
            addedPresetPolls_ = 0;
        }
        // Events handled here may include the contraption's end, so presets is not used
        // afterwards; showBank asks bank() afresh.
        QCoreApplication::processEvents();
        showBank();
        // The name is selected after showBank has filled and enabled the field, so that the first
        // key typed replaces it.
        nameField_->selectAll();
        nameField_->setFocus();
    } else {
        emit presetEditorShouldClose();
    }
}

void ContraptionPresetsPanel::recallCurrentPresetButtonClicked()
{
    releaseNameFieldFocus();
    PresetBank* presets = bank();
    if (presets == nullptr)
        return;
    const int32_t number = validCurrentPreset(*presets);
    if (number == 0)
        return;
    presets->recallPreset(number);
    closeUnlessPinned();
}

void ContraptionPresetsPanel::storeCurrentPresetButtonClicked()
{
    releaseNameFieldFocus();
    PresetBank* presets = bank();
    if (presets == nullptr)
        return;
    const int32_t number = validCurrentPreset(*presets);
    if (number == 0)
        return;
    presets->storePreset(number - 1);
    closeUnlessPinned();
}

// Unlike recall and store, clearing leaves the window open whatever the pin says, as do previous
// and next.
void ContraptionPresetsPanel::clearCurrentPresetButtonClicked()
{
    releaseNameFieldFocus();
    PresetBank* presets = bank();
    if (presets == nullptr)
        return;
    const int32_t number = validCurrentPreset(*presets);
    if (number != 0)
        presets->deletePreset(number - 1);
}

void ContraptionPresetsPanel::previousPresetButtonClicked()
{
    releaseNameFieldFocus();
    PresetBank* presets = bank();
    if (presets == nullptr)
        return;
    // A result of 0 means no slot holds a preset and skips the recall. Without a valid current
    // preset the search starts from 0, so this button begins at the highest number and the next
    // button at 1.
    if (const int32_t number = steppedPresetNumber(*presets, validCurrentPreset(*presets), -1))
        presets->recallPreset(number);
}

void ContraptionPresetsPanel::nextPresetButtonClicked()
{
    releaseNameFieldFocus();
    PresetBank* presets = bank();
    if (presets == nullptr)
        return;
    if (const int32_t number = steppedPresetNumber(*presets, validCurrentPreset(*presets), +1))
        presets->recallPreset(number);
}

void ContraptionPresetsPanel::currentPresetNameTextEdited(const QString& text)
{
    PresetBank* presets = bank();
    if (presets == nullptr)
        return;
    // An edit is written only if the bank's current preset is the one on display, so that text
    // typed for one preset cannot rename another that became current since the last refresh.
    const int32_t number = presets->currentPreset();
    if (number != shownPreset_ || number == 0 || !presets->indexHasPreset(number))
        return;
    const std::string name = text.toLocal8Bit().toStdString();
    // Skips the bank call when the name is unchanged. An emptied field stores an empty name, for
    // which the field shows its "(Untitled)" placeholder.
    if (name != presets->presetName(number))
        presets->setPresetName(number, name);
}
