#pragma once

#include "Portable/PatchCore/SignalProcessor.h"
#include "Qt/ContraptionEditors/VLContraptionEditorContentWidget.h"
#include "Qt/SharedUI/VLItemsAndWidgetsTableView.h"

#include <QtCore/QAbstractTableModel>
#include <QtCore/QAbstractNativeEventFilter>
#include <QtCore/QStringList>

#include <cstdint>
#include <functional>
#include <vector>

class QActionGroup;
class QAction;
class QFileDialog;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class VLSlider;
class VstForm;
class VstSP;
struct VstBankResult;

// The rows of a plug-in's generic editor: name (tool tip: the longer name
// when it differs), a slider column without data, the display text and the
// unit label. Each setter announces only the one cell it changed. GUI thread.
class GenericVstEditorTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    GenericVstEditorTableModel(int rows, QObject* parent);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void setName(int row, const QString& text);
    void setToolTipName(int row, const QString& text);
    void setDisplayText(int row, const QString& text);
    void setLabel(int row, const QString& text);

    const QString& name(int row) const { return names_[row]; }
    const QString& label(int row) const { return labels_[row]; }

private:
    void setText(QStringList& texts, int row, int column, const QString& text);

    QStringList names_;
    QStringList toolTipNames_;
    QStringList displayTexts_;
    QStringList labels_;
};

// The table view of the generic editor: its row widgets (one slider a row)
// are made and refreshed by the form that owns it.
class GenericVstEditorTableView : public VLItemsAndWidgetsTableView
{
    Q_OBJECT

public:
    explicit GenericVstEditorTableView(VstForm* form);

protected:
    void createRowWidgets(QWidget** widgets, int widgetCount, QWidget* parent, int row, int column, int width,
                          int height) override;
    void updateRowWidgets(QWidget** widgets, int widgetCount, int row, int column) override;
    void refreshRows(int firstRow, int endRow) override;

private:
    VstForm* form() const;
};

// The editor of every plug-in contraption: the plug-in's own editor embedded
// as a native X11 child window (only on the xcb platform), or the generic
// table of its parameters; the "VST Programs" submenu with bank files on the
// editor's context menu; and a crash banner once the plug-in has crashed.
// Every call into the plug-in is guarded. GUI thread.
class VstForm : public VLContraptionEditorContentWidget
{
    Q_OBJECT

public:
    // The native window the plug-in's editor draws into. Its X window id is
    // what effEditOpen gets. It is a native window of its own without making
    // its ancestors native, so the editors pane stays a non-native canvas.
    class Win32EditorParentWidget : public QWidget
    {
    public:
        explicit Win32EditorParentWidget(VstForm* form);
        ~Win32EditorParentWidget() override;

        uint32_t windowHandle() const { return handle_; }
        // Whether the X input focus is this window or a window inside it.
        bool holdsInputFocus() const;
        // A child (the plug-in's window) changed its size.
        void childConfigured();
        // A button went down while the pointer was inside the window.
        void pressedInside();

        QPaintEngine* paintEngine() const override;

    protected:
        bool event(QEvent* event) override;

    private:
        VstForm* form_;
        uint32_t handle_ = 0;
    };

    VstForm(QWidget* parent, ContraptionView* view);
    ~VstForm() override;

    QSize preferredSize() const override;
    void uiUpdated() override;
    ParameterAtPosition parameterAtPosition(QContextMenuEvent* event) override;
    ParameterAtPosition parameterForWidget(QWidget* widget, QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    void showCustomEditor();
    void closeCustomEditor();
    void showGenericEditor();
    // A size no window can have is ignored.
    void setCustomEditorSize(int width, int height);
    bool customEditorRect(int& width, int& height);
    void updateCrashBanner();

    // Generic table.
    void refreshAllParameters();
    void fitGenericColumns();
    VLSlider* createParameterSlider(QWidget* parent, int row);
    void updateParameterSlider(VLSlider* slider, int row);
    void refreshParameterDisplays(int first, int end);

    // Programs.
    void buildProgramMenu(QMenu* menu);
    void rebuildProgramItems();
    void addProgramActions(int first, int end, QMenu* menu);

    // What the tests and the gallery look at.
    VstSP& vstSP() const { return *vstSP_; }
    bool isCustomEditorMode() const { return customEditorMode_; }
    bool isCrashBannerShown() const { return crashBannerShown_; }
    GenericVstEditorTableView* tableView() const { return tableView_; }
    GenericVstEditorTableModel* tableModel() const { return tableModel_; }
    Win32EditorParentWidget* customEditorParentWidget() const { return customEditorParentWidget_; }
    QAction* genericEditorAction() const { return genericEditorAction_; }
    QAction* customEditorAction() const { return customEditorAction_; }
    QAction* programsAction() const { return programsAction_; }
    QPushButton* crashInfoButton() const { return crashInfoButton_; }
    QLabel* crashLabel() const { return crashLabel_; }
    bool isIdleTimerRunning() const { return idleTimerId_ != -1; }

    // Whether the platform can embed a plug-in's own editor (xcb only).
    static bool canEmbedCustomEditors();

    // The bank file dialogs run through this: the default runs them modally;
    // tests open the real dialog, drive it and answer. The answer is the
    // dialog's result code.
    using FileDialogRunner = std::function<int(QFileDialog& dialog)>;
    static FileDialogRunner setFileDialogRunner(FileDialogRunner runner);

    // The text the user is told when a bank could not be loaded or saved;
    // empty for success.
    static QString bankFailureText(const VstBankResult& result, bool loading, const QString& fileName);

public slots:
    void sliderValueChanged(double value);
    void showCrashInfo();
    void switchToEmbeddedCustomEditor();
    void switchToGenericEditor();
    void updateCurrentVstProgramTick();
    void changeVstProgram();
    void loadFxb();
    void saveFxb();
    void showMacFloatingVstEditor();
    void notifyWin32ContentWidgetResized();

protected:
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct ParameterEntry
    {
        DoubleProperty* property = nullptr;
        int32_t lastSeenChangeCount = 0;
    };

    void dynamicPropertyNamesChanged(const SignalProcessor::DynamicPropertyNamesChangedNotification& notification);
    // The toolkit does not carry a native window along when a non-native
    // ancestor moves: the ancestors' moves and resizes place it again, with
    // the clipping to what of it is in sight.
    void watchAncestors(bool watch);
    void placeNativeEditorWindow();
    void startIdleTimer();
    void stopIdleTimer();
    void setNameListener(bool registered);
    // Whether the row's property changed since the row was last brought up
    // to date; notes that it now is.
    bool takeParameterChange(int row);
    QString askBankFile(bool saving, const QString& caption, const QString& start);
    int parameterCount() const;
    int programCount() const;

    VstSP* vstSP_;
    QVBoxLayout* innerLayout_ = nullptr;
    QHBoxLayout* outerLayout_ = nullptr;
    bool customEditorMode_ = false;
    GenericVstEditorTableView* tableView_ = nullptr;
    GenericVstEditorTableModel* tableModel_ = nullptr;
    Win32EditorParentWidget* customEditorParentWidget_ = nullptr;
    int32_t idleTimerId_ = -1;
    bool crashBannerShown_ = false;
    QAction* genericEditorAction_ = nullptr;
    QAction* customEditorAction_ = nullptr;
    QAction* programsAction_ = nullptr;
    QActionGroup* programActionGroup_ = nullptr;
    std::vector<ParameterEntry> parameterEntries_;
    bool nameListenerRegistered_ = false;
    std::vector<QWidget*> watchedAncestors_;
    QLabel* crashLabel_ = nullptr;
    QPushButton* crashInfoButton_ = nullptr;
};

// The size a plug-in asks for (audioMasterSizeWindow): 1 when an open editor
// form of the contraption took it, else 0 (also for a size no window can
// have: empty, negative or beyond what the X server places).
intptr_t resizeVstEditorOfContraption(VstSP& contraption, int width, int height);

// The trimmed text of a plug-in's text buffer: cut after its 32nd
// character, leading and trailing spaces removed.
QString trimParameterText(const char* buffer);

// Registers an editor builder (this form) for every plug-in the registry
// finds, and routes the plug-ins' size requests to their open forms.
// Installed once, before the application core starts.
void installVstEditorBuilders();
