#pragma once

// A contraption of the program's document with its editor built through the
// editor registry, inside a frame shown offscreen; every box the editor
// shows is recorded and answered OK.

#include "Portable/Application/Document/ContraptionViewCollection.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/Factory.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Qt/ContraptionEditors/ParameterWidgetBinding.h"
#include "Qt/ContraptionEditors/VLContraptionEditorContentWidget.h"
#include "Qt/VLMessageBox.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace generatortest {

class EditorFixture : public ::testing::Test
{
protected:
    void SetUp() override { document_ = VLDocument::createSingleton(); }
    void TearDown() override
    {
        frames_.clear();
        VLDocument::deleteSingleton();
    }

    SignalProcessor* make(const char* type)
    {
        SignalProcessor* contraption =
            document_->patch().createContraption(Factory<SignalProcessor>::indexOf(type));
        EXPECT_NE(contraption, nullptr) << type;
        return contraption;
    }

    // The editor registered under the contraption's type name, polished and
    // shown at the size its layout asks for.
    VLContraptionEditorContentWidget* open(SignalProcessor* contraption, const char* type)
    {
        frames_.push_back(std::make_unique<QWidget>());
        QWidget* frame = frames_.back().get();
        VLContraptionEditorContentWidget* editor =
            Factory<VLContraptionEditorContentWidget>::builderNamed(type)->constructor->create(
                frame, document_->contraptionViews().viewOf(contraption));
        EXPECT_NE(editor, nullptr) << type;
        editor->ensurePolished();
        editor->adjustSize();
        frame->resize(editor->size());
        frame->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(frame));
        editor->updateUi();
        return editor;
    }

    static Property& property(SignalProcessor* contraption, const char* name)
    {
        Property* found = contraption->propertyTable().rep().findProperty(name);
        EXPECT_NE(found, nullptr) << name;
        return *found;
    }

    std::vector<VLMessageBox::Request> boxes_;
    VLMessageBox::ScopedAnswerer answerer_{[this](const VLMessageBox::Request& request) {
        boxes_.push_back(request);
        return QMessageBox::Ok;
    }};
    VLDocument* document_ = nullptr;
    std::vector<std::unique_ptr<QWidget>> frames_;
};

template <class W>
W* childOf(QWidget* editor, const char* name)
{
    W* widget = editor->findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

} // namespace generatortest
