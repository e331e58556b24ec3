/*
 * Checks how VLViewSelection brackets changes with an about-to-change and a changed notification,
 * and how a batch merges them. A listener writes 'A' and 'C' to a log while change() writes 'x'
 * between the two calls, so the tests compare the exact order as one string.
 */
#include "Portable/Interfaces/VLViewSelection.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class SelectionListener
{
public:
    explicit SelectionListener(VLViewSelection& selection) : selection_(selection)
    {
        selection_.aboutToChangeNotifier().addListener(this, &SelectionListener::aboutToChange);
        selection_.changedNotifier().addListener(this, &SelectionListener::changed);
    }

    // Removes both registrations, as they hold a pointer to this listener; the selection must
    // therefore still exist here.
    ~SelectionListener()
    {
        selection_.aboutToChangeNotifier().removeListener(this, &SelectionListener::aboutToChange);
        selection_.changedNotifier().removeListener(this, &SelectionListener::changed);
    }

    void aboutToChange(const Notification<VLViewSelection>& n)
    {
        EXPECT_EQ(n.subject(), &selection_);
        log_ += 'A';
    }

    void changed(const Notification<VLViewSelection>& n)
    {
        EXPECT_EQ(n.subject(), &selection_);
        log_ += 'C';
    }

    std::string log_;

private:
    VLViewSelection& selection_;
};

// One change as a derived selection makes it: about-to-change, the change
// ('x' in the log), changed.
void change(VLViewSelection& selection, SelectionListener& listener)
{
    selection.notifyAboutToChange();
    listener.log_ += 'x';
    selection.notifyChanged();
}

class VLViewSelectionTest : public ::testing::Test
{
protected:
    VLViewSelection selection_;
    // Declared after the selection, so it is built later and destroyed earlier, which its
    // constructor and destructor both rely on.
    SelectionListener listener_{selection_};
};

TEST_F(VLViewSelectionTest, ChangeOutsideABatchNotifiesAtOnce)
{
    change(selection_, listener_);
    change(selection_, listener_);
    EXPECT_EQ(listener_.log_, "AxCAxC");
}

TEST_F(VLViewSelectionTest, BatchSendsOneAboutToChangeAndOneChangedAtTheEnd)
{
    selection_.beginMultipleChanges();
    change(selection_, listener_);
    change(selection_, listener_);
    change(selection_, listener_);
    // The 'A' came with the first change, not with beginMultipleChanges; the 'C' is held back
    // until the batch ends.
    EXPECT_EQ(listener_.log_, "Axxx");
    selection_.endMultipleChanges();
    EXPECT_EQ(listener_.log_, "AxxxC");
}

TEST_F(VLViewSelectionTest, BatchWithoutChangeSendsNothing)
{
    selection_.beginMultipleChanges();
    selection_.endMultipleChanges();
    EXPECT_EQ(listener_.log_, "");
}

TEST_F(VLViewSelectionTest, OnlyTheOutermostEndSends)
{
    selection_.beginMultipleChanges();
    change(selection_, listener_);
    selection_.beginMultipleChanges();
    change(selection_, listener_);
    // The inner end takes the nesting from 2 to 1, so nothing is sent yet.
    selection_.endMultipleChanges();
    EXPECT_EQ(listener_.log_, "Axx");
    selection_.endMultipleChanges();
    EXPECT_EQ(listener_.log_, "AxxC");

    // The next batch starts afresh: its first change is announced again.
    selection_.beginMultipleChanges();
    change(selection_, listener_);
    selection_.endMultipleChanges();
    EXPECT_EQ(listener_.log_, "AxxCAxC");
}

TEST_F(VLViewSelectionTest, EndWithoutBeginIsAProgrammingError)
{
    // The count must be above zero on entry, so an unmatched end asserts.
    EXPECT_DEATH(selection_.endMultipleChanges(), "beginMultipleChangesCount_ > 0");
}

} // namespace
