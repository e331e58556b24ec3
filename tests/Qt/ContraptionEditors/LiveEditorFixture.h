#pragma once

// An editor of the program's own registry, opened in a frame on a contraption
// of the running application's document, refreshed by the test as its
// frame's timer would while the engine plays on a private JACK server.

#include "Portable/Application/Document/ContraptionViewCollection.h"
#include "Qt/ContraptionEditors/EditorFrameSupport.h"
#include "Support/LiveApplicationFixture.h"

#include <QtCore/QElapsedTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace editortest {

class LiveEditorFixture : public testsupport::LiveApplicationFixture
{
protected:
    void TearDown() override
    {
        if (engine_ != nullptr && engine_->audioIsActive())
            engine_->stopAudio();
        frame_.reset();
        editor_ = nullptr;
        LiveApplicationFixture::TearDown();
    }

    // The editor registered as `type` on `contraption`, in a new frame in
    // place of the last one; the one pump refreshes from then on.
    template <class Form>
    Form* open(SignalProcessor* contraption, const char* type)
    {
        editor_ = nullptr;
        Form* form = openInFrame<Form>(frame_, document_->contraptionViews().viewOf(contraption), type);
        editor_ = form;
        return form;
    }

    // Refreshes the open editor (if any) as its frame's timer would, every
    // 20 ms, until done holds or ms have passed; whether done held. The
    // engine can reach the awaited state just after a refresh, so one more
    // refresh follows before the caller looks at the editor.
    bool pump(int ms, const std::function<bool()>& done = nullptr)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        bool held = false;
        while (elapsed.elapsed() < ms && !held) {
            refresh();
            held = done && done();
            if (!held)
                QTest::qWait(20);
        }
        refresh();
        return done ? (held || done()) : true;
    }

    std::unique_ptr<QWidget> frame_;
    VLContraptionEditorContentWidget* editor_ = nullptr;

private:
    void refresh()
    {
        if (editor_ != nullptr)
            editor_->updateUi();
        QApplication::processEvents();
    }
};

} // namespace editortest
