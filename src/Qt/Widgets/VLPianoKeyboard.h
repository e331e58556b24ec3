#pragma once

#include "Qt/Widgets/VLAbstractMousePressWidget.h"

#include <array>

// A strip of the MIDI keyboard (keys 0 to 127) whose key sizes follow the
// widget's height. The user selects keys with the mouse: one key held while
// the button is down (Momentary), one key that stays selected (Single), or
// any set of keys toggled by clicks (Multiple). The property writes and
// operations emit nothing; every change the user makes emits
// selectionChanged() once. GUI thread.
class VLPianoKeyboard : public VLAbstractMousePressWidget
{
    Q_OBJECT
    Q_PROPERTY(SelectionMode selectionMode READ selectionMode WRITE setSelectionMode)
    Q_PROPERTY(int leftmostKey READ leftmostKey WRITE setLeftmostKey)
    Q_PROPERTY(int keyRange READ keyRange WRITE setKeyRange)
    Q_PROPERTY(int selectedKey READ selectedKey WRITE setSelectedKey)

public:
    enum SelectionMode
    {
        Momentary = 0,
        Single = 1,
        Multiple = 2,
    };
    Q_ENUM(SelectionMode)

    static constexpr int KEY_COUNT = 128;

    explicit VLPianoKeyboard(QWidget* parent = nullptr);
    ~VLPianoKeyboard() override;

    SelectionMode selectionMode() const { return selectionMode_; }
    // Momentary clears the selection, Single keeps only the first selected
    // key (leftmostKey when none), Multiple keeps it.
    void setSelectionMode(SelectionMode mode);

    int leftmostKey() const { return leftmostKey_; }
    // Keys outside 0 .. 127 are ignored. Selected keys below the new
    // leftmost key are deselected; in Single mode with nothing left selected
    // the leftmost key is.
    void setLeftmostKey(int key);

    // The last key shown is leftmostKey + keyRange; the next resize trims it
    // to a natural key within the keyboard.
    int keyRange() const { return keyRange_; }
    void setKeyRange(int range);

    // The selected key when exactly one is selected, else -1.
    int selectedKey() const;
    // Makes key the only selected one; ignored for keys outside 0 .. 127 and
    // while more than one key is selected.
    void setSelectedKey(int key);

    void selectKey(int key);
    void deselectKey(int key);
    bool isKeySelected(int key) const;
    int selectedCount() const { return selectedCount_; }

    int naturalKeyWidth() const { return naturalKeyWidth_; }
    int sharpKeyWidth() const { return sharpKeyWidth_; }
    int sharpKeyHeight() const { return sharpKeyHeight_; }

    // The width that shows exactly the key range with the current key width.
    int naturalWidth() const;

    // The key under a point of the widget, or -1.
    int keyAt(int x, int y) const;
    // The key's left edge in the widget (natural keys: the edge of their
    // slot, sharp keys: of their raised part).
    int keyPosition(int key) const;

    QSize minimumSizeHint() const override;

signals:
    void selectionChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateKey(int key);
    void paintNaturalKey(QPainter& painter, int key, int lastKey);
    void paintSharpKey(QPainter& painter, int key);

    SelectionMode selectionMode_ = Single;
    int leftmostKey_ = 0;
    int keyRange_ = 64;
    std::array<bool, KEY_COUNT> selected_{};
    std::array<int, KEY_COUNT> selectedKeys_{};
    int selectedCount_ = 0;
    int naturalKeyWidth_ = 0;
    int sharpKeyWidth_ = 0;
    int sharpKeyHeight_ = 0;
    std::array<int, 12> keyX_{};
    int scrollOffset_ = 0;
};
