#pragma once

#include "Portable/Interfaces/XmlPersistentState.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QRect>

#include <string>

class QAction;
class QWidget;
class WidgetVisibilityManagerOwner;

// Owns one tool window (notes, document switcher, ...): makes it when it is
// to be shown, makes it go when it is hidden, and remembers where it was and
// whether it was shown. GUI thread.
class WidgetVisibilityManager
{
public:
    // Reads the remembered state and asks the owner to show the window when it
    // was shown.
    virtual void restoreState() = 0;
    // Once at shutdown, before the manager is deleted.
    virtual void applicationClosing() = 0;
    virtual ~WidgetVisibilityManager() = default;
    // True while the window exists.
    virtual bool isWidgetShown() const = 0;
    virtual QWidget* widget() const = 0;
    virtual QWidget* shownWidget() const = 0;
    virtual void showWidget(QWidget* parent) = 0;
    virtual void hideWidget() = 0;

    WidgetVisibilityManagerOwner* owner() const { return owner_; }
    void setOwner(WidgetVisibilityManagerOwner* owner) { owner_ = owner; }

protected:
    WidgetVisibilityManagerOwner* owner_ = nullptr;
};

// What keeps a manager's window in step with the rest of the program (its
// View action).
class WidgetVisibilityManagerOwner
{
public:
    virtual ~WidgetVisibilityManagerOwner() = default;
    // The window is to be considered shown.
    virtual void widgetShown() = 0;
    // The window is to be considered hidden.
    virtual void widgetHidden() = 0;
    // The window was closed or destroyed from outside.
    virtual void widgetClosed() = 0;
};

// Ties a manager to a checkable action: checking shows the window, unchecking
// hides it, and the manager keeps the check mark in step when the window comes
// or goes by other means. Owns the manager; the action is not owned. The
// parent object is the adapter's parent and, when it is a widget, the
// window's.
class ActionToggledWidgetVisibilityAdapter : public QObject, public WidgetVisibilityManagerOwner
{
    Q_OBJECT

public:
    ActionToggledWidgetVisibilityAdapter(WidgetVisibilityManager* manager, QObject* parent, QAction* action);
    // applicationClosing on the manager, then deletes it.
    ~ActionToggledWidgetVisibilityAdapter() override;

    WidgetVisibilityManager* manager() const { return manager_; }
    QAction* action() const { return action_; }

    void widgetShown() override;
    void widgetHidden() override;
    void widgetClosed() override;

public slots:
    void actionToggled(bool isVisible);

private:
    WidgetVisibilityManager* manager_;
    QObject* parentObject_;
    QPointer<QAction> action_;
};

// While a switch started from the document switcher window runs, that window:
// the windows a document brings along are shown behind it. Null otherwise.
void setActiveSwitcherWindow(QWidget* window);
QWidget* activeSwitcherWindow();

// Shows a tool window: behind the active switcher window while there is a
// visible one (through a show far off-screen, the switcher raised, then the
// move back), else shown, raised and activated.
void showToolWindow(QWidget* window);

// A manager whose state lives in the document, as one element inside its
// "application-view". Showing, hiding, moving or resizing the window tells the
// document (which marks itself modified). Subclasses build the window
// (delete-on-close) and may keep more state through the four hooks, calling
// the base first.
class DocumentPersistentWidgetVisibilityManager : public WidgetVisibilityManager,
                                                  public XmlPersistentState,
                                                  public QObject
{
public:
    // alignment: Qt::AlignRight, AlignHCenter, AlignBottom, AlignVCenter
    // (anything else is left or top) of the default placement against the
    // reference window's frame.
    DocumentPersistentWidgetVisibilityManager(int alignment, int defaultWidth, QWidget* referenceWindow,
                                              int defaultHeight);
    ~DocumentPersistentWidgetVisibilityManager() override;

    void restoreState() override {}
    void applicationClosing() override;
    bool isWidgetShown() const override { return widget_ != nullptr; }
    QWidget* widget() const override { return widget_; }
    QWidget* shownWidget() const override { return widget_; }
    void showWidget(QWidget* parent) override;
    void hideWidget() override;

    virtual QWidget* createWidget(QWidget* parent) = 0;
    virtual void readGeometry(const InstancePtr<DOM::Element>& element);
    virtual void writeState(XmlWriter& writer);
    virtual void applyGeometry();
    virtual void captureGeometry();

    void setChangeListener(XmlPersistentStateChangeListener* listener) override { changeListener_ = listener; }
    void clearChangeListener() override { changeListener_ = nullptr; }
    XmlPersistentStateChangeListener* changeListener() const { return changeListener_; }
    void resetToDefault() override;
    void readXml(const InstancePtr<DOM::Element>& element) override;
    void writeXml(XmlWriter& writer) override;

    // The remembered frame rectangle (right and bottom inclusive).
    QRect rect() const { return rect_; }
    // Where a new document puts the window.
    QRect defaultPlacement() const;
    // True only while showWidget shows the window.
    bool isShowing() const { return showing_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void notifyChanged();

private:
    QWidget* referenceWindow_;
    int alignment_;
    int defaultWidth_;
    int defaultHeight_;
    QWidget* widget_ = nullptr;
    QRect rect_;
    bool showing_ = false;
    XmlPersistentStateChangeListener* changeListener_ = nullptr;
};

// A manager whose state lives in the settings store, in a section of its own
// ("Left", "Top", "Width", "Height", "Visible"), so the window comes back at
// the next start whatever document is open. Nothing is written before a
// rectangle is known, and nothing after applicationClosing; a stored
// rectangle the window system cannot take is not used.
class PersistentWidgetVisibilityManager : public QObject, public WidgetVisibilityManager
{
    Q_OBJECT

public:
    explicit PersistentWidgetVisibilityManager(std::string sectionName);
    ~PersistentWidgetVisibilityManager() override;

    void restoreState() override;
    void applicationClosing() override;
    bool isWidgetShown() const override { return widget_ != nullptr; }
    QWidget* widget() const override { return widget_; }
    QWidget* shownWidget() const override { return widget_; }
    void showWidget(QWidget* parent) override;
    void hideWidget() override;

    virtual QWidget* createWidget(QWidget* parent) = 0;

    const std::string& sectionName() const { return sectionName_; }
    QRect rect() const { return rect_; }

public slots:
    void widgetDestroyed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void save(bool visible);

    std::string sectionName_;
    QWidget* widget_ = nullptr;
    QRect rect_;
    bool closing_ = false;
};
