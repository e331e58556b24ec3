/*
 * Draws a strip of piano keys and turns mouse presses and drags into a selection of them. Resizing
 * derives the key sizes and a table of key offsets from the height; painting and hit testing both
 * work from that table and the pixel scroll offset, so the key drawn at a point is the key found
 * there. The selection is held twice, as a flag per key and as an ascending list, and only
 * selectKey and deselectKey write either. The mouse handlers use the same operations as callers
 * do, then emit selectionChanged themselves.
 */
#include "Qt/Widgets/VLPianoKeyboard.h"

#include "Portable/Foundation/Assert.h"
#include "Qt/BevelPainting.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPolygon>

#include <algorithm>

namespace {

constexpr std::array<bool, 12> kIsNatural = {true, false, true, false, true, true,
                                             false, true, false, true, false, true};
// The natural at or below each semitone of an octave: 1 gives 0, 10 gives 9.
constexpr std::array<int, 12> kNaturalBelow = {0, 0, 2, 2, 4, 5, 5, 7, 7, 9, 9, 11};
constexpr std::array<int, 12> kNaturalIndex = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
constexpr std::array<int, 7> kNaturalSemitone = {0, 2, 4, 5, 7, 9, 11};
constexpr std::array<int, 5> kSharpSemitones = {1, 3, 6, 8, 10};

bool isNatural(int key)
{
    return kIsNatural[static_cast<std::size_t>(key % 12)];
}

// Counts naturals from key 0. A sharp takes the number of the natural below it: 60 and 61 both
// give 35, five octaves of seven.
int naturalNumber(int key)
{
    return kNaturalIndex[static_cast<std::size_t>(key % 12)] + (key / 12) * 7;
}

} // namespace

VLPianoKeyboard::VLPianoKeyboard(QWidget* parent) : VLAbstractMousePressWidget(parent)
{
    // paintEvent fills the whole widget, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    selectKey(1);
}

VLPianoKeyboard::~VLPianoKeyboard() = default;

void VLPianoKeyboard::setSelectionMode(SelectionMode mode)
{
    if (mode == selectionMode_)
        return;
    selectionMode_ = mode;
    if (mode == Momentary) {
        // Each removal shifts the list down, so index 0 holds the next key until none is left.
        while (selectedCount_ > 0)
            deselectKey(selectedKeys_[0]);
    } else if (mode == Single) {
        // Must be read before the loop empties the list.
        const int keep = selectedCount_ > 0 ? selectedKeys_[0] : leftmostKey_;
        while (selectedCount_ > 0)
            deselectKey(selectedKeys_[0]);
        selectKey(keep);
    }
    update();
}

void VLPianoKeyboard::setLeftmostKey(int key)
{
    if (key < 0 || key >= KEY_COUNT)
        return;
    leftmostKey_ = key;
    // Depends on the key width, so resizeEvent calls this again even though the key is unchanged.
    scrollOffset_ = naturalNumber(key) * naturalKeyWidth_;
    // The list ascends, so the loop can stop at the first key that is not below the new edge.
    while (selectedCount_ > 0 && selectedKeys_[0] < key)
        deselectKey(selectedKeys_[0]);
    if (selectionMode_ == Single && selectedCount_ == 0)
        selectKey(key);
    update();
}

void VLPianoKeyboard::setKeyRange(int range)
{
    keyRange_ = range;
    update();
}

int VLPianoKeyboard::selectedKey() const
{
    return selectedCount_ == 1 ? selectedKeys_[0] : -1;
}

void VLPianoKeyboard::setSelectedKey(int key)
{
    if (key < 0 || key >= KEY_COUNT || selectedCount_ > 1)
        return;
    if (selectedCount_ == 1)
        deselectKey(selectedKeys_[0]);
    selectKey(key);
}

void VLPianoKeyboard::selectKey(int key)
{
    if (key < 0 || key >= KEY_COUNT || selected_[static_cast<std::size_t>(key)])
        return;
    selected_[static_cast<std::size_t>(key)] = true;
    int i = selectedCount_;
    // Shifts larger keys up to keep the list ascending. The flag test above bars duplicates, so
    // KEY_COUNT entries are enough.
    while (i > 0 && selectedKeys_[static_cast<std::size_t>(i - 1)] > key) {
        selectedKeys_[static_cast<std::size_t>(i)] = selectedKeys_[static_cast<std::size_t>(i - 1)];
        --i;
    }
    selectedKeys_[static_cast<std::size_t>(i)] = key;
    ++selectedCount_;
    updateKey(key);
}

void VLPianoKeyboard::deselectKey(int key)
{
    if (key < 0 || key >= KEY_COUNT || !selected_[static_cast<std::size_t>(key)])
        return;
    selected_[static_cast<std::size_t>(key)] = false;
    auto* end = selectedKeys_.data() + selectedCount_;
    // Closes the gap: removing 20 from 10, 20, 30 copies 30 over it. The flag test above ensures
    // find succeeds; on a miss, the + 1 would step past the end.
    std::copy(std::find(selectedKeys_.data(), end, key) + 1, end, std::find(selectedKeys_.data(), end, key));
    --selectedCount_;
    updateKey(key);
}

bool VLPianoKeyboard::isKeySelected(int key) const
{
    VL_ASSERT_MSG(key >= 0 && key < KEY_COUNT, "key >= 0 && key < 128");
    return selected_[static_cast<std::size_t>(key)];
}

int VLPianoKeyboard::naturalWidth() const
{
    // Both end keys count, hence the + 1: keys 0 to 64 cover naturals 0 to 37, which is 38 slots.
    return (naturalNumber(leftmostKey_ + keyRange_) - naturalNumber(leftmostKey_) + 1) * naturalKeyWidth_ + 3;
}

QSize VLPianoKeyboard::minimumSizeHint() const
{
    // 11 is the slot width resizeEvent gets from a height of 65: 65 * 0.173 is 11.2, cut to 11.
    return QSize((naturalNumber(leftmostKey_ + keyRange_) - naturalNumber(leftmostKey_) + 1) * 11 + 3, 65);
}

void VLPianoKeyboard::resizeEvent(QResizeEvent* event)
{
    const int h = contentsRect().height();
    const int w = static_cast<int>(h * 0.173);
    naturalKeyWidth_ = w;
    sharpKeyWidth_ = static_cast<int>(w * 0.75);
    // An odd width has a centre column. For h = 100, w is 17 and the sharp width goes from 12 to
    // 13.
    if (sharpKeyWidth_ % 2 == 0)
        ++sharpKeyWidth_;
    sharpKeyHeight_ = static_cast<int>(h * 0.6);

    // Ends the range on a natural: from key 0, a range of 61 becomes 60 and one of 200 becomes
    // 127. The trimmed value replaces the old one, so a later resize does not restore it.
    const int last = leftmostKey_ + keyRange_;
    const int lastNatural = kNaturalBelow[static_cast<std::size_t>(last % 12)] + (last / 12) * 12;
    keyRange_ = std::min(lastNatural + 1, KEY_COUNT) - leftmostKey_ - 1;

    const int f = sharpKeyWidth_ / 2;
    // Sharps straddle the line between two naturals; 8 is centred on it, 1 and 6 sit a pixel to
    // the left, 3 and 10 a pixel to the right.
    keyX_ = {0,         w - f - 1,     w,         2 * w - f + 1, 2 * w,         3 * w,
             4 * w - f - 1, 4 * w,     5 * w - f, 5 * w,         6 * w - f + 1, 6 * w};
    setLeftmostKey(leftmostKey_);
    VLAbstractMousePressWidget::resizeEvent(event);
}

int VLPianoKeyboard::keyPosition(int key) const
{
    return keyX_[static_cast<std::size_t>(key % 12)] + (key / 12) * 7 * naturalKeyWidth_ - scrollOffset_;
}

int VLPianoKeyboard::keyAt(int x, int y) const
{
    if (x < 2 || x > width() - 2 || naturalKeyWidth_ <= 0)
        return -1;
    // Keys are drawn one pixel right of keyPosition; the - 1 undoes that.
    const int p = scrollOffset_ + x - 1;
    const int w = p / naturalKeyWidth_;
    if (w > 127)
        return -1;
    const int octave = w / 7;
    int key = kNaturalSemitone[static_cast<std::size_t>(w % 7)] + octave * 12;
    // At this height a sharp wins over the natural it overlaps. With w = 17 and leftmost key 60, x
    // = 16 gives q = 15, inside 10 to 23, so key 61 replaces 60.
    if (y <= sharpKeyHeight_ + 1) {
        const int q = p - octave * 7 * naturalKeyWidth_;
        for (int b : kSharpSemitones) {
            const int left = keyX_[static_cast<std::size_t>(b)];
            if (left <= q && q <= left + sharpKeyWidth_) {
                key = b + octave * 12;
                break;
            }
        }
    }
    // A point beyond the last key yields that key, and the slot before a sharp leftmost key yields
    // the sharp.
    return std::clamp(key, leftmostKey_, leftmostKey_ + keyRange_);
}

void VLPianoKeyboard::updateKey(int key)
{
    const int x = keyPosition(key);
    if (isNatural(key))
        update(QRect(QPoint(x + 2, 2), QPoint(x + naturalKeyWidth_ - 1, height() - 1)));
    else
        update(QRect(QPoint(x + 1, 2), QPoint(x + sharpKeyWidth_ - 1, sharpKeyHeight_ + 1)));
}

void VLPianoKeyboard::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Set even when the press misses the keys, so a drag can still move onto one.
    setBeingPressed(true);
    const QPoint position = event->position().toPoint();
    const int key = keyAt(position.x(), position.y());
    if (key < 0)
        return;
    if (selectionMode_ == Multiple) {
        if (selected_[static_cast<std::size_t>(key)])
            deselectKey(key);
        else
            selectKey(key);
    } else {
        setSelectedKey(key);
    }
    emit selectionChanged();
}

void VLPianoKeyboard::mouseMoveEvent(QMouseEvent* event)
{
    // In Multiple mode only presses toggle keys; a drag changes nothing.
    if (!beingPressed() || selectionMode_ == Multiple)
        return;
    const QPoint position = event->position().toPoint();
    const int key = keyAt(position.x(), position.y());
    // Skipping the key already selected gives one signal per key entered, not one per mouse move.
    if (key < 0 || selected_[static_cast<std::size_t>(key)])
        return;
    setSelectedKey(key);
    emit selectionChanged();
}

void VLPianoKeyboard::mouseReleaseEvent(QMouseEvent*)
{
    if (!beingPressed())
        return;
    if (selectionMode_ == Momentary && selectedCount_ > 0) {
        deselectKey(selectedKeys_[0]);
        emit selectionChanged();
    }
    setBeingPressed(false);
}

void VLPianoKeyboard::paintNaturalKey(QPainter& painter, int key, int lastKey)
{
    const QPalette& pal = palette();
    const int W = naturalKeyWidth_;
    // The fill spans e to r, with separators at e - 1 and r + 1; the right one falls on the next
    // natural's left one.
    const int e = keyPosition(key) + 2;
    const int r = e + W - 2;
    const int top = 2;
    const int bottom = height() - 3;
    const int notch = sharpKeyHeight_ + 2;
    const int s = key % 12;
    // Semitones 0 and 5 have no sharp to their left, 4 and 11 none to their right. A sharp outside
    // the shown range cuts no notch.
    const bool leftSharp = s != 0 && s != 5 && key - 1 >= leftmostKey_;
    const bool rightSharp = s != 4 && s != 11 && key + 1 <= lastKey;
    const int leftInner = leftSharp ? keyPosition(key - 1) + sharpKeyWidth_ + 1 : e;
    const int rightInner = rightSharp ? keyPosition(key + 1) : r;

    QPolygon outline;
    outline << QPoint(leftInner, top) << QPoint(rightInner, top);
    if (rightSharp)
        outline << QPoint(rightInner, notch) << QPoint(r, notch);
    outline << QPoint(r, bottom) << QPoint(e, bottom);
    if (leftSharp)
        outline << QPoint(e, notch) << QPoint(leftInner, notch);

    painter.setPen(pal.base().color());
    painter.setBrush(selected_[static_cast<std::size_t>(key)] ? pal.highlight() : pal.base());
    painter.drawPolygon(outline);

    painter.setPen(pal.windowText().color());
    // Beside a sharp the separator stops at the notch, just below the sharp's lower edge.
    painter.drawLine(e - 1, bottom, e - 1, leftSharp ? notch : top);
    painter.drawLine(r + 1, bottom, r + 1, rightSharp ? notch : top);
}

void VLPianoKeyboard::paintSharpKey(QPainter& painter, int key)
{
    const QPalette& pal = palette();
    const int x = keyPosition(key);
    const bool selected = selected_[static_cast<std::size_t>(key)];
    painter.setPen(pal.windowText().color());
    painter.setBrush(selected ? pal.highlight() : pal.windowText());
    painter.drawRect(x + 1, 1, sharpKeyWidth_ - 1, sharpKeyHeight_);
    if (selected) {
        painter.setPen(pal.highlightedText().color());
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(x + 2, 2, sharpKeyWidth_ - 3, sharpKeyHeight_ - 2);
    }
}

void VLPianoKeyboard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPalette& pal = palette();
    painter.fillRect(rect(), pal.window());
    if (naturalKeyWidth_ > 0) {
        // A sharp leftmost key shares its slot with the natural below, which is painted too so
        // that the slot is not left blank.
        const int first = isNatural(leftmostKey_) ? leftmostKey_
                                                  : kNaturalBelow[static_cast<std::size_t>(leftmostKey_ % 12)] +
                                                        (leftmostKey_ / 12) * 12;
        // setKeyRange does not limit the range, so it is capped here for paints that come before
        // the next resize.
        const int lastKey = std::min(leftmostKey_ + keyRange_, KEY_COUNT - 1);
        // Starting one below first makes the sharp loop empty if no key gets painted.
        int shownLast = first - 1;
        for (int key = first; key <= lastKey; ++key) {
            if (isNatural(key)) {
                if (keyPosition(key) + 1 > width())
                    break;
                paintNaturalKey(painter, key, lastKey);
            }
            shownLast = key;
        }
        for (int key = std::max(first, leftmostKey_); key <= shownLast; ++key)
            if (!isNatural(key))
                paintSharpKey(painter, key);
    }
    // Drawn last because keys run under the frame: sharps start in row 1, and the last natural may
    // pass the right edge.
    drawSunkenFrameOuterRing(pal, rect(), painter);
    drawSunkenFrameInnerRing(pal, rect().adjusted(1, 1, -1, -1), painter);
}
