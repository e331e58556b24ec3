#pragma once

// An editor of the program's own registry opened as the editor window opens
// one: built on a contraption's view inside a frame that takes its size.

#include "Portable/Foundation/Factory.h"
#include "Qt/ContraptionEditors/VLContraptionEditorContentWidget.h"

#include <QtTest/QTest>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace editortest {

// The editor registered as `type` on `view`, shown in a new frame put into
// `frame` (in place of the one before); null, and the test failed, when the
// registry builds no Form there.
template <class Form>
Form* openInFrame(std::unique_ptr<QWidget>& frame, ContraptionView* view, const char* type)
{
    frame = std::make_unique<QWidget>();
    auto* form = dynamic_cast<Form*>(
        Factory<VLContraptionEditorContentWidget>::builderNamed(type)->constructor->create(frame.get(), view));
    EXPECT_NE(form, nullptr) << type;
    if (form == nullptr)
        return nullptr;
    form->ensurePolished();
    form->adjustSize();
    frame->resize(form->size());
    frame->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    return form;
}

} // namespace editortest
