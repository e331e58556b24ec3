#pragma once

#include "Portable/Application/Document/AutomationChannelViewCollection.h"
#include "Portable/Foundation/Notifier.h"
#include "Qt/SharedUI/AutomationMenuActions.h"

#include <QtCore/QList>
#include <QtWidgets/QWidget>

#include <memory>
#include <string>

class AutomationChannelView;
class GuiThreadTransportState;
class PatchLockExtendedBreakpointsServices;
class QAction;
class RhythmicUnitPool;
class RhythmicUnitTimelineQuantizer;
class VLAutomationChannelPanel;
class VLDocument;
class VLTimelineChannelContainer;
class VLViewSelection;

// The content of the main window's automation dock: the document's
// time-signature lane, the ruler and one lane per automated parameter, in
// the order of the document's lanes. It builds, removes and moves lanes as
// the document's lane views come, go and move; keeps the snap unit and the
// grid in the settings section "AutomationView"; fills the window's
// snap-resolution actions; keeps the timeline's position, loop and
// selection in step with the transport and the document's automation
// selection both ways; and lets armed lanes' record buttons blink. The
// document and the actions outlive the panel. GUI thread.
class AutomationPanelWidget : public QWidget
{
    Q_OBJECT

public:
    AutomationPanelWidget(VLDocument& document, const AutomationMenuActions& actions,
                          QWidget* parent = nullptr);
    // Saves the settings and lets go of everything it listens to.
    ~AutomationPanelWidget() override;

    AutomationPanelWidget(const AutomationPanelWidget&) = delete;
    AutomationPanelWidget& operator=(const AutomationPanelWidget&) = delete;

    // Every lane's record button shows the record picture.
    void updateRecordButtonIcons();
    // Nothing unless widget is an automation panel. Lit: as
    // updateRecordButtonIcons; unlit: the armed lanes (modes 2, 4 and 5)
    // show the blank picture, the others keep theirs.
    static void setArmedRecordButtonsLit(QWidget* widget, bool lit);

    // ---- Parts, for the owner and tests.
    VLTimelineChannelContainer* container() const { return container_; }
    RhythmicUnitTimelineQuantizer* quantizer() const { return quantizer_.get(); }
    // The snap unit as the settings keep it ("x-visible-grid", "x-bars",
    // "x-beats" or the unit's text).
    const std::string& snapResolution() const { return snapResolution_; }
    QAction* otherSnapAction() const { return otherSnapAction_; }
    VLAutomationChannelPanel* channelPanel(int index) const;

protected:
    void moveEvent(QMoveEvent* event) override;

protected slots:
    void updateAutomationSnapResolutionActions();
    void editMenuAutomationSnapToActionTriggered(QAction* action);
    void viewMenuScrollAutomationWithPlaybackTriggered(bool checked);
    void viewShowAutomationGridTriggered(bool checked);
    void timelineUserChangedLoop();
    void timelineUserChangedPlaybackTime(double newTime);
    void timelineSelectionChanged();
    void timelineChannelPanelReordered(int fromIndex, int toIndex);
    void channelContainerUserChangedScrollToFollowPlaybackPosition(bool follow);

private:
    using ReorderedNotification = AutomationChannelViewCollection::ChannelViewReorderedNotification;

    void loadSettings();
    void saveSettings();
    void buildSnapResolutionActions();
    void clearSnapActions();
    void resolveSnapResolution();
    void checkChannelPanelIndices() const;
    void listen(bool on);

    void documentChanged(const Notification<VLDocument>& notification);
    void channelViewAdded(const Notification<AutomationChannelView>& notification);
    void channelViewRemoved(const Notification<AutomationChannelView>& notification);
    void channelViewReordered(const ReorderedNotification& notification);
    void transportPositionChanged(const Notification<GuiThreadTransportState>& notification);
    void transportPlayingChanged(const Notification<GuiThreadTransportState>& notification);
    void transportLoopEnabledChanged(const Notification<GuiThreadTransportState>& notification);
    void transportLoopRangeChanged(const Notification<GuiThreadTransportState>& notification);
    void automationSelectionChanged(const Notification<VLViewSelection>& notification);
    void rhythmicUnitPoolChanged(const Notification<RhythmicUnitPool>& notification);

    VLDocument& document_;
    AutomationMenuActions actions_;
    VLTimelineChannelContainer* container_ = nullptr;
    std::unique_ptr<RhythmicUnitTimelineQuantizer> quantizer_;
    std::unique_ptr<PatchLockExtendedBreakpointsServices> timeSignatureServices_;
    std::string snapResolution_;
    QList<QAction*> specialSnapActions_;
    QList<QAction*> documentUnitSnapActions_;
    QList<QAction*> standardUnitSnapActions_;
    QAction* otherSnapAction_ = nullptr;
};

// The panel over the program's document, for the main window's dock.
QWidget* createAutomationPanelWidget(const AutomationMenuActions& actions);

// The main window's blinker, every eighth update: while lanes record, every
// record button shows the record picture; otherwise armed lanes' buttons are
// lit or not as lit.
void blinkAutomationRecordButtons(QWidget* panel, bool recording, bool lit);
