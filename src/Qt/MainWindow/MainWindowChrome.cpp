// The main window's chrome: its tool bars (with the transport widgets and the
// 256 level meters), its menus, its status bar, the View commands that show
// and hide its parts, and the meters' names, which follow the patch's device
// endpoints.
#include "Qt/MainWindow/VLMainWindow.h"

#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/GuiThreadTransportState.h"
#include "Portable/Application/VLIOPool.h"
#include "Portable/Application/VLPatch.h"
#include "Qt/MainWindow/DebugScreenshots.h"
#include "Qt/MainWindow/MainWindowActions.h"
#include "Qt/MainWindow/QtRecentFilesList.h"
#include "Qt/MainWindow/StatusBarWidgets.h"
#include "Qt/VLQtElision.h"
#include "Qt/VLQtThemedIcons.h"
#include "Qt/Widgets/VLLevelMeter.h"
#include "Qt/Widgets/VLNumberEdit.h"

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtGui/QAction>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QToolBar>

#include <cassert>

namespace {

// Key of the dynamic property that keeps a meter's built-in text, such as "AuxIn2".
// attachMeterToEndpoint writes it once per meter; updateMeterName and restoreDefaultMeterName read
// it to get back from an endpoint's name.
const char* const defaultMeterTextProperty = "vlDefaultLevelMeterText";

// The menus and tool bars list their actions with null for a separator.
void addActionsWithSeparators(QWidget* to, std::initializer_list<QAction*> actions)
{
    for (QAction* action : actions) {
        if (action == nullptr) {
            // QWidget has addAction but no addSeparator, so the target's real type has to be
            // found. For a widget that is neither a menu nor a tool bar a null entry adds nothing.
            if (auto* menu = qobject_cast<QMenu*>(to))
                menu->addSeparator();
            else if (auto* bar = qobject_cast<QToolBar*>(to))
                bar->addSeparator();
        } else {
            to->addAction(action);
        }
    }
}

// Text and tool tip change together here, so a meter never shows one name and explains another.
void setMeterText(VLLevelMeter* meter, const QString& text, const QString& toolTip)
{
    meter->setText(text);
    meter->setToolTip(plainToolTip(toolTip));
}

} // namespace

// The menu's enable check and the launcher both take the name from here, so the command is enabled
// for the same program that it starts.
QString VLMainWindow::volumeControlProgram()
{
    return QStringLiteral("pavucontrol");
}

// Needs actions_ to exist. The order of the makeToolBar calls matters: each call appends to
// toolBars_, and the loop at the end pairs that list with the View actions by position.
void VLMainWindow::createToolBars()
{
    MainWindowActions& a = *actions_;
    const auto makeToolBar = [this](const QString& title, const char* objectName) {
        QToolBar* bar = addToolBar(title);
        // QMainWindow::saveState and restoreState recognise a tool bar by its object name, so the
        // name must be unique and stay the same between runs.
        bar->setObjectName(QString::fromLatin1(objectName));
        bar->setFloatable(false);
        bar->setAllowedAreas(Qt::TopToolBarArea | Qt::BottomToolBarArea);
        bar->setBackgroundRole(QPalette::Window);
        bar->setIconSize(QSize(16, 16));
        toolBars_.append(bar);
        return bar;
    };

    QToolBar* standard = makeToolBar(tr("Standard"), "standardToolBar");
    addActionsWithSeparators(standard, {a.fileNew, a.fileOpen, a.fileSave, nullptr, a.editCut, a.editCopy, a.editPaste,
                                        nullptr, a.editUndo, a.editRedo});

    QToolBar* transportBar = makeToolBar(tr("Transport"), "transportToolBar");
    // Unlike NoContextMenu, this policy does not pass the right click on to the parent, so the
    // main window's own popup menu does not open from this bar.
    transportBar->setContextMenuPolicy(Qt::PreventContextMenu);
    addActionsWithSeparators(transportBar,
                             {a.controlPlayFromStart, a.controlPlay, a.controlStop, nullptr,
                              a.controlEnableAutomationRecording, nullptr, a.controlGoToStart, a.controlGoToEnd,
                              nullptr, a.controlEnableAutomationLoop, nullptr});
    positionLabel_ = new QLabel(QStringLiteral(" 1 . 1 "), this);
    positionLabel_->setObjectName(QStringLiteral("positionLabel"));
    positionLabel_->setTextFormat(Qt::PlainText);
    QFont bold = font();
    bold.setWeight(QFont::Bold);
    positionLabel_->setFont(bold);
    positionLabel_->setAlignment(Qt::AlignCenter);
    // The fixed size keeps the widgets to the right from shifting when the position text gets
    // longer or shorter.
    positionLabel_->setFixedSize(54, 15);
    transportBar->addWidget(positionLabel_);
    transportBar->addSeparator();
    tempoIconLabel_ = new QLabel(this);
    tempoIconLabel_->setPixmap(themedIconForToolBar(":/images/tempo.png").pixmap(16, 16));
    tempoIconLabel_->setContentsMargins(2, 0, 0, 0);
    transportBar->addWidget(tempoIconLabel_);
    tempoEdit_ = new VLNumberEdit(this);
    tempoEdit_->setObjectName(QStringLiteral("tempoEdit"));
    tempoEdit_->setToolTip(tr("Tempo"));
    // Range and starting value are set before valueChanged is connected. The other way round, a
    // signal from this setup could reach tempoNumberEditValueChanged and mark the document
    // modified.
    tempoEdit_->setRange(1.0, 500.0);
    tempoEdit_->setValue(120.0);
    tempoEdit_->setAutoIncrement(false);
    tempoEdit_->setIncrement(1.0);
    tempoEdit_->setMinimumSize(75, 21);
    connect(tempoEdit_, &VLNumberEdit::valueChanged, this, &VLMainWindow::tempoNumberEditValueChanged);
    transportBar->addWidget(tempoEdit_);
    addActionsWithSeparators(transportBar, {nullptr, a.controlEnableAudio, a.controlEnableMidi});

    QToolBar* views = makeToolBar(tr("Views"), "viewsToolBar");
    addActionsWithSeparators(views, {a.viewPatcher, a.viewProperties, a.viewAutomation, nullptr, a.viewMetasurface,
                                     a.viewParameterControl, a.viewNotes, nullptr, a.viewDocumentSwitcher, nullptr,
                                     a.helpVelmoraHelp});

    // Builds one bar with meterCount meters. Index 0 is the sound meter and the rest are numbered
    // from 1, so for the inputs i = 0 gives "SoundIn" and i = 3 gives "AuxIn3". The same index is
    // the endpoint number in inputEndpointCreated and outputEndpointCreated.
    const auto makeMeters = [&](const QString& title, const char* objectName, const QString& soundName,
                                const QString& auxName, std::array<VLLevelMeter*, meterCount>& meters,
                                std::array<QAction*, meterCount>& meterActions) {
        QToolBar* bar = makeToolBar(title, objectName);
        for (int i = 0; i < meterCount; ++i) {
            auto* meter = new VLLevelMeter(this);
            const QString name = i == 0 ? soundName : auxName + QString::number(i);
            meter->setObjectName(name);
            // This first text is what attachMeterToEndpoint later records as the meter's default,
            // so it has to be set before any endpoint attaches.
            setMeterText(meter, name, name);
            meter->setMinimumSize(128, 22);
            meter->setOrientation(Qt::Horizontal);
            meters[static_cast<std::size_t>(i)] = meter;
            // addWidget makes the bar the meter's parent, which layOutMeters relies on when it
            // searches the bar's children. The returned action is kept because a widget in a
            // QToolBar is shown and hidden through its action, not by its own setVisible.
            meterActions[static_cast<std::size_t>(i)] = bar->addWidget(meter);
            // Only the sound meter starts visible; the auxiliary meters exist from the start but
            // take no room.
            if (i > 0)
                meterActions[static_cast<std::size_t>(i)]->setVisible(false);
        }
        connect(bar, &QToolBar::orientationChanged, this, &VLMainWindow::metersToolbarOrientationChanged);
        bar->installEventFilter(this);
        return bar;
    };
    inputMetersToolBar_ = makeMeters(tr("Input Meters"), "inputMetersToolBar", QStringLiteral("SoundIn"),
                                     QStringLiteral("AuxIn"), inputMeters_, inputMeterActions_);
    outputMetersToolBar_ = makeMeters(tr("Output Meters"), "outputMetersToolBar", QStringLiteral("SoundOut"),
                                      QStringLiteral("AuxOut"), outputMeters_, outputMeterActions_);

    // Must list the View actions in the order in which the bars were made above. The loop runs
    // over toolBars_ and indexes this array, so a new bar needs its entry at the same position.
    QAction* const viewActions[] = {a.viewStandardToolBar, a.viewTransportToolBar, a.viewViewsToolBar,
                                    a.viewInputMetersToolBar, a.viewOutputMetersToolBar};
    for (int i = 0; i < toolBars_.size(); ++i) {
        QToolBar* bar = toolBars_.at(i);
        QAction* view = viewActions[i];
        view->setChecked(true);
        // The two connections keep bar and action in step in both directions. They do not loop,
        // since setChecked emits toggled only on a change: unchecking the View action hides the
        // bar, the bar's own action unchecks, and setting the already unchecked View action again
        // ends it.
        connect(bar->toggleViewAction(), &QAction::toggled, view, &QAction::setChecked);
        connect(view, &QAction::toggled, bar, &QWidget::setVisible);
    }
}

// Places the same QAction objects that the tool bars use, so a command's enabled and checked state
// shows alike in both. Like createToolBars it needs actions_ first.
void VLMainWindow::createMenus()
{
    MainWindowActions& a = *actions_;

    QMenu* file = menuBar()->addMenu(tr("&File"));
    file->setObjectName(QStringLiteral("fileMenu"));
    // aboutToShow comes before the menu opens, so the slot can bring the entries up to date first.
    // The Edit and View menus are connected the same way.
    connect(file, &QMenu::aboutToShow, this, &VLMainWindow::fileMenuAboutToShow);
    addActionsWithSeparators(file, {a.fileNew, a.fileOpen, a.fileReopen, a.fileRevert, nullptr, a.fileSave,
                                    a.fileSaveAs, a.fileSaveACopy, a.fileSaveACopyWithSoundFiles, nullptr,
                                    a.fileExportToSoundFile, nullptr, a.fileExit});
    createReopenMenu();

    QMenu* edit = menuBar()->addMenu(tr("&Edit"));
    edit->setObjectName(QStringLiteral("editMenu"));
    connect(edit, &QMenu::aboutToShow, this, &VLMainWindow::editMenuAboutToShow);
    addActionsWithSeparators(edit, {a.editUndo, a.editRedo, nullptr, a.editCut, a.editCopy, a.editPaste, nullptr,
                                    a.editClear, a.editSelectAll, nullptr, a.editInsertTime, a.editDeleteTime,
                                    nullptr});
    // A submenu cannot go through addActionsWithSeparators, which takes actions only, so the list
    // above ends with a separator and the rest is added by hand in display order. The submenu is
    // still empty here; its pointer is kept in the window.
    snapResolutionMenu_ = edit->addMenu(tr("Automation Snap Resolution"));
    edit->addSeparator();
    edit->addAction(a.editSettings);

    QMenu* view = menuBar()->addMenu(tr("&View"));
    view->setObjectName(QStringLiteral("viewMenu"));
    connect(view, &QMenu::aboutToShow, this, &VLMainWindow::viewMenuAboutToShow);
    QMenu* toolbars = view->addMenu(tr("&Toolbars"));
    addActionsWithSeparators(toolbars, {a.viewStandardToolBar, a.viewTransportToolBar, a.viewViewsToolBar,
                                        a.viewInputMetersToolBar, a.viewOutputMetersToolBar});
    addActionsWithSeparators(view, {a.viewStatusBar, nullptr, a.viewPatcher, a.viewProperties, a.viewAutomation,
                                    nullptr, a.viewMetasurface, a.viewParameterControl, a.viewNotes, nullptr,
                                    a.viewDocumentSwitcher, nullptr, a.viewShowContraptionInputOutputInfo,
                                    a.viewShowContraptionInputOutputActivityIndicators, nullptr,
                                    a.viewScrollAutomationWithPlayback, a.viewShowAutomationGrid, nullptr,
                                    a.viewVolumeControl});

    QMenu* control = menuBar()->addMenu(tr("&Control"));
    control->setObjectName(QStringLiteral("controlMenu"));
    addActionsWithSeparators(control, {a.controlEnableAudio, a.controlEnableMidi, nullptr, a.controlPlayFromStart,
                                       a.controlPlay, a.controlTogglePlayback, a.controlStop,
                                       a.controlEnableAutomationRecording, a.controlGoToStart, a.controlGoToEnd,
                                       a.controlEnableAutomationLoop, nullptr, a.controlChaseMidiSync,
                                       a.controlGenerateMidiSync, nullptr, a.controlChaseNetworkSync,
                                       a.controlGenerateNetworkSync});

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    help->setObjectName(QStringLiteral("helpMenu"));
    addActionsWithSeparators(help, {a.helpVelmoraHelp, a.helpWhatsNewInThisVersion, nullptr, a.helpCheckForUpdates,
                                    a.helpVelmoraWebSite, nullptr, a.helpAboutVelmora});
}

// Makes a fixed set of QtRecentFilesList::maxFileCount entries, all connected to the one slot
// fileReopen. Their text "x" is a placeholder; no file is assigned here.
void VLMainWindow::createReopenMenu()
{
    // The window is the parent because QAction::setMenu does not take ownership of the menu.
    auto* reopen = new QMenu(this);
    for (int i = 0; i < QtRecentFilesList::maxFileCount; ++i) {
        QAction* entry = reopen->addAction(QStringLiteral("x"));
        connect(entry, &QAction::triggered, this, &VLMainWindow::fileReopen);
    }
    actions_->fileReopen->setMenu(reopen);
}

void VLMainWindow::createStatusBar()
{
    const auto makeLabel = [this](const char* objectName, const char* widestText) {
        auto* label = new QLabel(this);
        label->setObjectName(QString::fromLatin1(objectName));
        label->setIndent(5);
        // The minimum width is measured in the label's own font from a sample of long text, plus
        // 10 pixels, so changing numbers do not make the layout jump. A null sample sets no
        // minimum.
        if (widestText != nullptr)
            label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QString::fromLatin1(widestText)) + 10);
        // Permanent widgets are not covered by the status bar's temporary messages. All have
        // stretch 1, so those without a maximum width share the spare room.
        statusBar()->addPermanentWidget(label, 1);
        return label;
    };
    cpuLabel_ = makeLabel("cpuLabel", "CPU load: 999.99");
    // Setting the maximum to the minimum just computed fixes the width of the CPU label. The
    // progress bar is fixed at 110 in the same way, which leaves the spare width to the other
    // labels.
    cpuLabel_->setMaximumWidth(cpuLabel_->minimumSize().width());
    memoryLabel_ = makeLabel("memoryLabel", "Samples: 524288 kB, streaming buffers: 2024288 kB");
    diskLabel_ = makeLabel("diskLabel", "Disk read: 524288 kB/sec, write: 524288 kB/sec");
    loadProgressBar_ = new SampleLoadProgressBar(this);
    loadProgressBar_->setObjectName(QStringLiteral("loadProgressBar"));
    loadProgressBar_->setTextVisible(false);
    loadProgressBar_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    loadProgressBar_->setMinimumWidth(110);
    loadProgressBar_->setMaximumWidth(110);
    loadProgressBar_->setMinimumHeight(0);
    statusBar()->addPermanentWidget(loadProgressBar_, 1);
    spareStatusLabel_ = makeLabel("spareStatusLabel", nullptr);

    // Taken from a finished label, so this must follow the creation of cpuLabel_. The alert
    // palette differs only in its red text roles, and showStatusTexts swaps the two on the disk
    // label.
    normalStatusPalette_ = cpuLabel_->palette();
    alertStatusPalette_ = normalStatusPalette_;
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        alertStatusPalette_.setColor(role, Qt::red);
}

// Both docks must exist before this runs, as their toggleViewAction is used at once.
void VLMainWindow::createActionConnections()
{
    MainWindowActions& a = *actions_;
    connect(a.viewStatusBar, &QAction::toggled, this, &VLMainWindow::viewStatusBar);
    connect(a.viewProperties, &QAction::toggled, this, &VLMainWindow::viewProperties);
    connect(a.viewVolumeControl, &QAction::triggered, this, &VLMainWindow::viewWindowsVolumeControl);
    connect(patcherDock_->toggleViewAction(), &QAction::toggled, this, &VLMainWindow::patcherDockWidgetViewToggled);
    connect(automationDock_->toggleViewAction(), &QAction::toggled, this,
            &VLMainWindow::automationDockWidgetViewToggled);
}

// Called after each slow update and whenever a device changes: the texts of
// the last update and why audio does not play, if it does not.
void VLMainWindow::showStatusTexts()
{
    // The status widgets are made together in createStatusBar, so one null check covers them all
    // when an update arrives before the status bar is built.
    if (cpuLabel_ == nullptr)
        return;
    cpuLabel_->setText(statusTexts_.cpu);
    memoryLabel_->setText(statusTexts_.memory);
    diskLabel_->setText(statusTexts_.disk);
    // The palette is set on every update, so the red goes away with the first update that has no
    // disk alert.
    diskLabel_->setPalette(statusTexts_.diskAlert ? alertStatusPalette_ : normalStatusPalette_);
    loadProgressBar_->setValue(loadProgressValue_);
}

void VLMainWindow::debugCaptureScreenshots()
{
    captureScreenshots(this, *actions_);
}

// ---- View commands

void VLMainWindow::viewMenuAboutToShow()
{
    // Searched for each time the menu opens, so a program installed or removed while the window
    // runs is noticed.
    actions_->viewVolumeControl->setEnabled(!QStandardPaths::findExecutable(volumeControlProgram()).isEmpty());
}

void VLMainWindow::viewStatusBar(bool show)
{
    statusBar()->setVisible(show);
}

void VLMainWindow::viewWindowsVolumeControl()
{
    // Looked up again because the program may have gone since the menu was opened; an empty path
    // then does nothing. The detached process keeps running after this program ends.
    const QString program = QStandardPaths::findExecutable(volumeControlProgram());
    if (!program.isEmpty())
        QProcess::startDetached(program, {});
}

void VLMainWindow::patcherDockWidgetViewToggled(bool visible)
{
    // Minimising hides the docks; their actions keep the user's choice.
    if (!isMinimized())
        actions_->viewPatcher->setChecked(visible);
}

void VLMainWindow::automationDockWidgetViewToggled(bool visible)
{
    // As with the patcher dock, a hide caused by minimising must not uncheck the action, or the
    // user's choice would be lost.
    if (!isMinimized())
        actions_->viewAutomation->setChecked(visible);
}

// Shows or hides the central pane. Hiding records the pane's size where a dock borders it, and
// showing imposes that size for a moment through the minimum size.
void VLMainWindow::viewProperties(bool show)
{
    QWidget* pane = centralWidget();
    if (pane == nullptr)
        return;
    if (show) {
        // The minimums make the layout give the pane its former size back.
        pane->setMinimumSize(propertiesPaneWidth_, propertiesPaneHeight_);
        pane->setVisible(true);
        // The minimum is dropped again at once; if it stayed, the user could not make the pane
        // smaller than its stored size.
        pane->setMinimumSize(0, 0);
        return;
    }
    // A pane that is already hidden keeps the size recorded when it was hidden. isHidden is true
    // only for an explicit hide, so a pane that is invisible merely because its window is not
    // shown still goes on.
    if (pane->isHidden())
        return;
    const QRect paneRect = pane->geometry();
    for (QDockWidget* dock : {patcherDock_, automationDock_}) {
        // Hidden and floating docks take no room beside the pane, and a floating dock's geometry
        // is in screen coordinates, which cannot be compared with the pane's.
        if (!dock->isVisible() || dock->isFloating())
            continue;
        const QRect dockRect = dock->geometry();
        // Records the width only if the dock lies wholly to the left or right, and below the
        // height only if it lies wholly above or under. With the pane at x 300 to 899 and a dock
        // ending at x 295, 295 < 300 stores width 600; if both span the same rows, the stored
        // height stays as it was.
        if (dockRect.right() < paneRect.x() || paneRect.right() < dockRect.x())
            propertiesPaneWidth_ = paneRect.width();
        if (dockRect.bottom() < paneRect.y() || paneRect.bottom() < dockRect.y())
            propertiesPaneHeight_ = paneRect.height();
    }
    pane->setVisible(false);
}

// Every valueChanged of the edit ends here, including one caused by code, so setting the edit from
// elsewhere marks the document modified unless its signals are blocked.
void VLMainWindow::tempoNumberEditValueChanged(double tempo)
{
    transport().setTempo(tempo);
    VLDocument::singleton()->setModified();
}

void VLMainWindow::metersToolbarOrientationChanged(Qt::Orientation orientation)
{
    // One slot serves both meter bars, and sender() tells which one turned. It is null in a direct
    // call, which then does nothing.
    auto* bar = qobject_cast<QToolBar*>(sender());
    if (bar == nullptr)
        return;
    layOutMeters(bar, bar->isFloating() ? Qt::Vertical : orientation);
}

void VLMainWindow::layOutMeters(QToolBar* toolBar, Qt::Orientation orientation)
{
    // The search goes by parent, not by visibility, so hidden auxiliary meters are turned too and
    // have the right shape when they appear.
    for (VLLevelMeter* meter : toolBar->findChildren<VLLevelMeter*>()) {
        if (meter->orientation() != orientation)
            meter->setOrientation(orientation);
        // The minimum size turns with the meter: 128 by 22 lying, 22 by 128 standing.
        meter->setMinimumSize(orientation == Qt::Horizontal ? QSize(128, 22) : QSize(22, 128));
    }
}

// ---- Meter names from the patch's endpoints

void VLMainWindow::addIoPoolListeners()
{
    // The pool belongs to the current document's patch, so a document must exist. The listeners
    // stay with that pool until removeIoPoolListeners takes them off.
    VLIOPool& pool = VLDocument::singleton()->patch().ioPool();
    pool.inputNotifier().addListener(this, &VLMainWindow::inputEndpointCreated);
    pool.outputNotifier().addListener(this, &VLMainWindow::outputEndpointCreated);
}

void VLMainWindow::removeIoPoolListeners()
{
    VLDocument* document = VLDocument::singleton();
    // Without a document there is no pool left to unregister from.
    if (document == nullptr)
        return;
    VLIOPool& pool = document->patch().ioPool();
    pool.inputNotifier().removeListener(this, &VLMainWindow::inputEndpointCreated);
    pool.outputNotifier().removeListener(this, &VLMainWindow::outputEndpointCreated);
    // Every endpoint in the map got exactly these two listeners in attachMeterToEndpoint. They
    // must go before the map is cleared, since its keys are what tells which endpoints to visit.
    for (auto it = endpointMeters_.begin(); it != endpointMeters_.end(); ++it) {
        it.key()->nameChangedNotifier().removeListener(this, &VLMainWindow::endpointRenamed);
        it.key()->deactivatedNotifier().removeListener(this, &VLMainWindow::endpointDeactivated);
    }
    endpointMeters_.clear();
}

void VLMainWindow::inputEndpointCreated(const VLIOPool::IOSignalProcessorCreatedNotification& notification)
{
    const int index = notification.number();
    // The assert catches a wrong number in debug builds. Without asserts, at() throws for it, also
    // for a negative one, which the cast turns into a huge index.
    assert(index >= 0 && index < meterCount);
    attachMeterToEndpoint(notification.contraption(), inputMeters_.at(static_cast<std::size_t>(index)));
}

void VLMainWindow::outputEndpointCreated(const VLIOPool::IOSignalProcessorCreatedNotification& notification)
{
    // Numbers the output meters as for the inputs: 0 is "SoundOut", 1 is "AuxOut1".
    const int index = notification.number();
    assert(index >= 0 && index < meterCount);
    attachMeterToEndpoint(notification.contraption(), outputMeters_.at(static_cast<std::size_t>(index)));
}

// Ties an endpoint to its meter: keeps the meter's default text, listens to the endpoint, then
// shows its name. endpointRenamed keeps the text current and endpointDeactivated undoes the tie.
void VLMainWindow::attachMeterToEndpoint(SignalProcessor* contraption, VLLevelMeter* meter)
{
    assert(meter != nullptr);
    // Only the first attachment records the text, while it is still the built-in one. Later the
    // meter may carry an endpoint's name, which must not become the default.
    if (!meter->property(defaultMeterTextProperty).isValid())
        meter->setProperty(defaultMeterTextProperty, meter->text());
    // An endpoint attached a second time keeps its listeners and gets no duplicates; the insert
    // below then only replaces its meter.
    if (!endpointMeters_.contains(contraption)) {
        contraption->nameChangedNotifier().addListener(this, &VLMainWindow::endpointRenamed);
        contraption->deactivatedNotifier().addListener(this, &VLMainWindow::endpointDeactivated);
    }
    endpointMeters_.insert(contraption, meter);
    updateMeterName(contraption, meter);
}

void VLMainWindow::updateMeterName(SignalProcessor* contraption, VLLevelMeter* meter)
{
    const QString name = QString::fromStdString(contraption->name());
    const QString defaultText = meter->property(defaultMeterTextProperty).toString();
    // An endpoint named "Bass" on meter "AuxIn2" gives the text "Bass" and the tool tip "Bass
    // (AuxIn2)". If the name equals the default, the tool tip does not repeat it.
    if (name != defaultText)
        setMeterText(meter, name, name + QStringLiteral(" (") + defaultText + QStringLiteral(")"));
    else
        restoreDefaultMeterName(meter);
}

void VLMainWindow::restoreDefaultMeterName(VLLevelMeter* meter)
{
    // Relies on the property being set, which holds because the callers reach this only for a
    // meter that has been attached.
    const QString defaultText = meter->property(defaultMeterTextProperty).toString();
    setMeterText(meter, defaultText, defaultText);
}

void VLMainWindow::endpointRenamed(const SignalProcessor::NameChangeNotification& notification)
{
    // value() with a null default looks the endpoint up without adding an entry. An unknown
    // endpoint trips the assert in debug builds and is ignored otherwise.
    VLLevelMeter* meter = endpointMeters_.value(notification.subject(), nullptr);
    assert(meter != nullptr);
    if (meter != nullptr)
        updateMeterName(notification.subject(), meter);
}

void VLMainWindow::endpointDeactivated(const Notification<SignalProcessor>& notification)
{
    SignalProcessor* contraption = notification.subject();
    // take() also removes the entry, so removeIoPoolListeners will not touch this endpoint later.
    // The meter itself stays and gets its default name back, ready for another endpoint.
    VLLevelMeter* meter = endpointMeters_.take(contraption);
    contraption->nameChangedNotifier().removeListener(this, &VLMainWindow::endpointRenamed);
    contraption->deactivatedNotifier().removeListener(this, &VLMainWindow::endpointDeactivated);
    if (meter != nullptr)
        restoreDefaultMeterName(meter);
}
