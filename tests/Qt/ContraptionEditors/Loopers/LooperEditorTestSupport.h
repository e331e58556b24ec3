/*
 * Builds a looper and its editor on a fresh document for each test and tears them down in reverse.
 * A test fixture picks the looper and form types and supplies typeName, which keys both the
 * contraption and its editor. Tests queue replies in answers_ before a gesture that asks, then
 * inspect questions_.
 */
#pragma once

// A looper of the program's document with its editor built through the
// editor registry, inside a frame shown offscreen; every question the editor
// asks is recorded and answered from the test's queue.

#include "Portable/Application/Document/ContraptionViewCollection.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Contraptions/Loopers/AsyncMemoryAllocator.h"
#include "Portable/Foundation/Factory.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Qt/ContraptionEditors/ParameterWidgetBinding.h"
#include "Qt/ContraptionEditors/VLContraptionEditorContentWidget.h"
#include "Qt/VLMessageBox.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

namespace loopertest {

template <class Looper, class Form>
class LooperEditorFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AsyncMemoryAllocator::initialise();
        document_ = VLDocument::createSingleton();
        looper_ = dynamic_cast<Looper*>(
            document_->patch().createContraption(Factory<SignalProcessor>::indexOf(typeName())));
        // A fatal failure here leaves SetUp early, so the test body does not run on null pointers.
        ASSERT_NE(looper_, nullptr);
        frame_ = std::make_unique<QWidget>();
        editor_ = Factory<VLContraptionEditorContentWidget>::builderNamed(typeName())
                      ->constructor->create(frame_.get(), document_->contraptionViews().viewOf(looper_));
        form_ = dynamic_cast<Form*>(editor_);
        ASSERT_NE(form_, nullptr);
        editor_->ensurePolished();
    }
    void TearDown() override
    {
        // The editor works on a view from the document, so the frame goes before the document.
        frame_.reset();
        VLDocument::deleteSingleton();
        AsyncMemoryAllocator::terminate();
    }

    // Each instantiation defines this itself; the name must be registered in both factories.
    static const char* typeName();

    void show()
    {
        editor_->adjustSize();
        frame_->resize(editor_->size());
        frame_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame_.get()));
    }

    // A missing widget fails the test but still returns null, so callers must check before
    // dereferencing.
    template <class W>
    W* child(const QString& name)
    {
        W* widget = editor_->findChild<W*>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }

    std::vector<VLMessageBox::Request> questions_;
    std::deque<QMessageBox::StandardButton> answers_;
    // Runs while a question is open, after it is recorded and before its answer is taken, so it
    // can still queue that answer.
    std::function<void()> whileAsking_;
    // Declared after the members its lambda uses, so it is destroyed before them.
    VLMessageBox::ScopedAnswerer answerer_{[this](const VLMessageBox::Request& request) {
        questions_.push_back(request);
        if (whileAsking_)
            whileAsking_();
        // With the queue empty the reply is Ok; with Yes and No queued, a third question gets Ok.
        if (answers_.empty())
            return QMessageBox::Ok;
        const QMessageBox::StandardButton answer = answers_.front();
        answers_.pop_front();
        return answer;
    }};
    VLDocument* document_ = nullptr;
    Looper* looper_ = nullptr;
    std::unique_ptr<QWidget> frame_;
    VLContraptionEditorContentWidget* editor_ = nullptr;
    Form* form_ = nullptr;
};

// The pixels of an image as one comparable value.
inline bool sameImage(const QImage& a, const QImage& b)
{
    return a.convertToFormat(QImage::Format_ARGB32) == b.convertToFormat(QImage::Format_ARGB32);
}

} // namespace loopertest
