// The main window's own settings ("Main Window": placement, tool bars and
// docks, status bar, patcher display options, central pane) and which of its
// meters show ("Meters"), read once while the window is built and written
// when a close is accepted.
#include "Qt/MainWindow/VLMainWindow.h"

#include "Portable/Interfaces/PersistentSettingsStore.h"
#include "Portable/Interfaces/PersistentSettingsStoreException.h"
#include "Portable/Settings/AudioMetersSettings.h"
#include "Qt/MainWindow/MainWindowActions.h"
#include "Qt/PersistentWindowGeometry.h"
#include "Qt/Startup/VLQtSplashScreen.h"
#include "Win32/DialogDirectories.h"

#include <QtGui/QAction>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QToolBar>

#include <iostream>
#include <limits>
#include <memory>

namespace {

const char* const mainWindowSection = "Main Window";
const char* const metersSection = "Meters";

// The settings dialog's view of the meters: one flag per meter action.
class MetersSettingsSource final : public SettingsSourceInterface<AudioMetersSettings>
{
public:
    // The two action arrays are kept by reference and must outlive this object, while the tool bar
    // pointers are copied and must already be valid when it is made.
    MetersSettingsSource(const std::array<QAction*, VLMainWindow::meterCount>& inputs,
                         const std::array<QAction*, VLMainWindow::meterCount>& outputs,
                         std::array<QToolBar*, 2> toolBars)
        : inputs_(inputs), outputs_(outputs), toolBars_(toolBars)
    {
    }

    // Allocates a snapshot that the caller owns until it is given back through releaseSettings.
    // The action's own flag is asked, not a meter widget's, so a hidden tool bar or a window not
    // yet shown does not make its meters read as hidden.
    AudioMetersSettings* currentSettings() override
    {
        auto* settings = new AudioMetersSettings();
        for (int i = 0; i < VLMainWindow::meterCount; ++i) {
            settings->setInputMeterVisible(i, inputs_.at(static_cast<std::size_t>(i))->isVisible());
            settings->setOutputMeterVisible(i, outputs_.at(static_cast<std::size_t>(i))->isVisible());
        }
        return settings;
    }

    void releaseSettings(AudioMetersSettings* settings) override { delete settings; }

    // Takes a fresh snapshot, compares each side by its text form, and sets a whole side when one
    // of its flags differs. If output 3 alone has changed, all the outputs are set again and the
    // inputs get no call.
    void applySettings(const AudioMetersSettings& settings) override
    {
        // Must be taken before the first setVisible below, or the comparison would see the new
        // state. The unique_ptr deletes it just as releaseSettings would.
        std::unique_ptr<AudioMetersSettings> current(currentSettings());
        for (QToolBar* bar : toolBars_)
            bar->setUpdatesEnabled(false);
        // An unchanged side is left alone, so that the dialog's OK does not
        // relayout meters it did not touch.
        if (settings.inputMetersVisibleText() != current->inputMetersVisibleText()) {
            for (int i = 0; i < VLMainWindow::meterCount; ++i)
                inputs_.at(static_cast<std::size_t>(i))->setVisible(settings.inputMeterVisible(i));
        }
        if (settings.outputMetersVisibleText() != current->outputMetersVisibleText()) {
            for (int i = 0; i < VLMainWindow::meterCount; ++i)
                outputs_.at(static_cast<std::size_t>(i))->setVisible(settings.outputMeterVisible(i));
        }
        // With updates back on the bars repaint once, instead of once for each meter that came or
        // went.
        for (QToolBar* bar : toolBars_)
            bar->setUpdatesEnabled(true);
    }

private:
    const std::array<QAction*, VLMainWindow::meterCount>& inputs_;
    const std::array<QAction*, VLMainWindow::meterCount>& outputs_;
    std::array<QToolBar*, 2> toolBars_;
};

} // namespace

void VLMainWindow::createMetersSettingsSource()
{
    // The tool bars must exist by now because their pointers are copied. readSettings and
    // writeSettings both dereference metersSource_, so this has to run before either.
    metersSource_ = std::make_unique<MetersSettingsSource>(inputMeterActions_, outputMeterActions_,
                                                           std::array<QToolBar*, 2>{inputMetersToolBar_,
                                                                                    outputMetersToolBar_});
}

// Sets defaults, then lays the stored values over them. Whichever way it returns, the window has
// been shown: maximized without a store or a main window section, otherwise as stored. The docks,
// tool bars, central pane and metersSource_ must exist before the call.
void VLMainWindow::readSettings()
{
    DialogDirectories::loadAll();
    MainWindowActions& a = *actions_;
    // These values stay for whatever the store does not hold, also on the early returns below.
    a.viewShowContraptionInputOutputInfo->setChecked(true);
    a.viewShowContraptionInputOutputActivityIndicators->setChecked(false);
    a.viewStatusBar->setChecked(true);
    statusBar()->setVisible(true);

    std::unique_ptr<PersistentSettingsStore> store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
    if (store == nullptr) {
        showMaximized();
        return;
    }

    // The meters come before the main window's section, so that a missing "Main Window" section,
    // which returns early, does not lose them.
    if (store->openSectionForReading(metersSection)) {
        SettingsSourceInterface<AudioMetersSettings>& source = *metersSource_;
        AudioMetersSettings* settings = source.currentSettings();
        settings->setInputMetersVisibleFromText(store->readString("InputMetersVisibilities", "1"));
        settings->setOutputMetersVisibleFromText(store->readString("OutputMetersVisibilities", "1"));
        source.applySettings(*settings);
        source.releaseSettings(settings);
    }

    if (!store->openSectionForReading(mainWindowSection)) {
        showMaximized();
        return;
    }

    // The found flag tells a stored false from an absent entry. An absent one leaves the action at
    // the default set above.
    const auto applyIfPresent = [&store](const char* name, QAction* action) {
        bool found = false;
        const bool value = store->readBool(name, false, &found);
        if (found)
            action->setChecked(value);
    };
    applyIfPresent("StatusBar", a.viewStatusBar);
    // Set directly from the action, which may not have changed: setChecked with the value it
    // already has emits no toggled signal.
    statusBar()->setVisible(a.viewStatusBar->isChecked());
    applyIfPresent("ShowContraptionInputOutputInfo", a.viewShowContraptionInputOutputInfo);
    applyIfPresent("ShowContraptionInputOutputActivityIndicators", a.viewShowContraptionInputOutputActivityIndicators);

    // The placement counts only when all five entries are there; one missing entry drops the whole
    // rectangle.
    bool hasHeight = false;
    bool hasWidth = false;
    bool hasTop = false;
    bool hasLeft = false;
    bool hasMaximized = false;
    const int height = store->readInt("Height", 0, &hasHeight);
    const int width = store->readInt("Width", 0, &hasWidth);
    const int top = store->readInt("Top", 0, &hasTop);
    const int left = store->readInt("Left", 0, &hasLeft);
    const bool maximized = store->readBool("Maximized", false, &hasMaximized);
    // The values come from a file anyone can edit: a rectangle without an
    // area, or whose far edges lie beyond the coordinates, is no placement.
    const qint64 right = qint64(left) + width - 1;
    const qint64 bottom = qint64(top) + height - 1;
    // Left 100 and width 800 give right 899, the last column inside, as QRect counts. Left
    // 2147483000 and width 1000 give 2147483999, above the int limit of 2147483647, so the
    // placement is refused. No lower limit is checked, since with a positive size the far edge is
    // not below the near one.
    const bool placed = hasHeight && hasWidth && hasTop && hasLeft && hasMaximized && width > 0 && height > 0 &&
                        right <= std::numeric_limits<int>::max() && bottom <= std::numeric_limits<int>::max();
    // The narrowing casts are evaluated only when placed is true, which has already proved that
    // both edges fit an int.
    const WindowGeometry placement{
        placed ? QRect(QPoint(left, top), QPoint(static_cast<int>(right), static_cast<int>(bottom))) : QRect(),
        maximized};
    if (placed)
        restoreWindowGeometry(this, placement);

    // Holds back repainting while the pane, the window state and the docks change; the calls at
    // the end turn it on again.
    setUpdatesEnabled(false);
    propertiesPaneWidth_ = store->readInt("PropertiesPaneWidth", 0);
    propertiesPaneHeight_ = store->readInt("PropertiesPaneHeight", 0);
    bool hasPane = false;
    const bool pane = store->readBool("PropertiesPane", false, &hasPane);
    if (hasPane) {
        // With the action's signals blocked nothing connected to it runs, so the central pane is
        // shown or hidden here by hand. Without a stored entry both stay as they were built.
        QSignalBlocker quiet(a.viewProperties);
        a.viewProperties->setChecked(pane);
        if (centralWidget() != nullptr)
            centralWidget()->setVisible(pane);
    }

    // The start-up splash stays open until the window has shown; it takes
    // no room over the window meanwhile.
    if (VLQtSplashScreen* splash = VLQtSplashScreen::current()) {
        splash->setMinimumSize(0, 0);
        splash->setMaximumSize(0, 0);
    }

    // The flag is used even when the rectangle was refused. An absent flag reads as false, so the
    // window then shows normally with the geometry it already had.
    if (maximized)
        showMaximized();
    else
        showNormal();
    // Only a shown window knows its frame; the placement stored is the
    // frame's, so it is applied again now that the frame can be measured.
    if (placed)
        restoreWindowGeometry(this, placement);

    // restoreState finds docks and tool bars by their object names and accepts only the version
    // number given to saveState, 0 in both places. Renaming an object or changing one of the
    // numbers loses the stored layout.
    const std::string state = store->readString("ToolBarsAndPanelsState", std::string());
    if (!state.empty())
        restoreState(QByteArray::fromBase64(QByteArray::fromStdString(state)), 0);

    // Enabling a widget does not reach children that are windows themselves. A dock or tool bar
    // that restoreState left floating is such a window, so each gets its own call, or it could
    // stay unpainted.
    setUpdatesEnabled(true);
    patcherDock_->setUpdatesEnabled(true);
    automationDock_->setUpdatesEnabled(true);
    for (QToolBar* bar : toolBars_)
        bar->setUpdatesEnabled(true);
}

// Does nothing without a store. A store exception ends in the handler below, so the caller's
// closing goes on.
void VLMainWindow::writeSettings()
{
    std::unique_ptr<PersistentSettingsStore> store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
    if (store == nullptr)
        return;
    MainWindowActions& a = *actions_;
    // One try covers both sections: if writing the main window's section throws, the meters are
    // not written either.
    try {
        if (store->openSectionForWriting(mainWindowSection, true)) {
            const WindowGeometry geometry = captureWindowGeometry(this);
            store->beginTransaction();
            // The entry names are repeated as literals in readSettings and must match there.
            // Dropping one of the five placement entries makes the next start ignore the other
            // four.
            store->writeBool("Maximized", geometry.maximized);
            store->writeInt("Left", geometry.rect.left());
            store->writeInt("Top", geometry.rect.top());
            store->writeInt("Width", geometry.rect.width());
            store->writeInt("Height", geometry.rect.height());
            store->writeBool("StatusBar", a.viewStatusBar->isChecked());
            store->writeBool("ShowContraptionInputOutputInfo", a.viewShowContraptionInputOutputInfo->isChecked());
            store->writeBool("ShowContraptionInputOutputActivityIndicators",
                             a.viewShowContraptionInputOutputActivityIndicators->isChecked());
            // The saved state is binary, so it is stored as base64 text, which readSettings
            // decodes again.
            store->writeString("ToolBarsAndPanelsState", saveState(0).toBase64().toStdString());
            store->writeBool("PropertiesPane", a.viewProperties->isChecked());
            store->writeInt("PropertiesPaneWidth", propertiesPaneWidth_);
            store->writeInt("PropertiesPaneHeight", propertiesPaneHeight_);
            store->commitTransaction();
        }

        // Both texts are copied out and the snapshot released before the store is used again, so
        // an exception from the store cannot leak it.
        SettingsSourceInterface<AudioMetersSettings>& source = *metersSource_;
        AudioMetersSettings* settings = source.currentSettings();
        const std::string inputs = settings->inputMetersVisibleText();
        const std::string outputs = settings->outputMetersVisibleText();
        source.releaseSettings(settings);
        if (store->openSectionForWriting(metersSection, true)) {
            store->beginTransaction();
            store->writeString("InputMetersVisibilities", inputs);
            store->writeString("OutputMetersVisibilities", outputs);
            store->commitTransaction();
        }
    } catch (const PersistentSettingsStoreException& problem) {
        // The window closes all the same; the next start has the old layout.
        std::cerr << "velmora: the main window's settings were not saved: " << problem.what() << '\n';
    }
}
