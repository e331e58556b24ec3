#pragma once

// Editor frames on an editors pane of the test's own, with the program's
// document and the test contraptions.

#include "EditorTestSupport.h"

#include "Qt/ContraptionEditors/VLContraptionEditorFrame.h"
#include "Qt/ContraptionEditors/VLContraptionEditorsPane.h"
#include "Qt/Widgets/VLToolButton.h"

#include <QtCore/QCoreApplication>

#include <memory>
#include <vector>

namespace editortest {

// The fixture of the frame and pane tests: a pane of the test's own, made
// after the program's document and gone (with its frames) before it.
class EditorDeskFixture : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        pane_ = std::make_unique<VLContraptionEditorsPane>();
        pane_->resize(900, 700);
        pane_->show();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        pane_.reset();
        flushDeletes();
        EditorFixture::TearDown();
    }

    static void flushDeletes()
    {
        // Queued closes first, then the deletions they post.
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }

    VLContraptionEditorFrame* open(SignalProcessor& contraption, bool scrollIntoView = true)
    {
        pane_->openContraptionEditor(viewOf(contraption), scrollIntoView);
        return pane_->findContraptionEditorFrame(viewOf(contraption));
    }

    std::vector<VLContraptionEditorFrame*> frames() const
    {
        std::vector<VLContraptionEditorFrame*> found;
        for (QObject* child : pane_->canvas()->children()) {
            if (auto* frame = qobject_cast<VLContraptionEditorFrame*>(child))
                found.push_back(frame);
        }
        return found;
    }

    std::unique_ptr<VLContraptionEditorsPane> pane_;
};

} // namespace editortest
