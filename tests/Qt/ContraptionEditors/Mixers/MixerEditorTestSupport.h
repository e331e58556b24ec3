#pragma once

// The editors of this folder and of the dynamics on real contraptions of the
// program's document, built by the program's own registry and shown in a
// frame at the size their layout asks for; every message box (the binder's
// complaints among them) is recorded instead of shown.

#include "Portable/Application/Document/ContraptionViewCollection.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/Factory.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/Property.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Qt/ContraptionEditors/EditorFrameSupport.h"
#include "Qt/ContraptionEditors/ParameterWidgetBinding.h"
#include "Qt/ContraptionEditors/VLContraptionEditorContentWidget.h"
#include "Qt/VLMessageBox.h"
#include "Win32/Settings/Win32Registry.h"

#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace mixertest {

class MixerEditorFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "velmora-mixer-editors-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        settings_ = pattern;
        Win32Registry::setSettingsFolder(settings_);
        document_ = VLDocument::createSingleton();
    }
    void TearDown() override
    {
        frame_.reset();
        VLDocument::deleteSingleton();
        Win32Registry::setSettingsFolder(std::string());
        std::filesystem::remove_all(settings_);
        for (const VLMessageBox::Request& box : boxes_)
            ADD_FAILURE() << box.title.toStdString() << ": " << box.text.toStdString();
    }

    SignalProcessor& make(const char* type)
    {
        SignalProcessor* contraption = document_->patch().createContraption(Factory<SignalProcessor>::indexOf(type));
        EXPECT_NE(contraption, nullptr) << type;
        return *contraption;
    }
    // The editor registered as type on contraption, in a new frame, refreshed
    // once.
    template <class Form = VLContraptionEditorContentWidget>
    Form* open(SignalProcessor& contraption, const char* type)
    {
        Form* form = editortest::openInFrame<Form>(frame_, document_->contraptionViews().viewOf(&contraption), type);
        if (form != nullptr)
            form->updateUi();
        return form;
    }
    static Property& property(SignalProcessor& contraption, const std::string& name)
    {
        Property* found = contraption.propertyTable().rep().findProperty(name);
        EXPECT_TRUE(found != nullptr && found->typeCode() != nullPropertyType) << name;
        return *found;
    }
    // The name of the property a widget's binding stands for ("" when the
    // widget has no binding or stands for no property).
    static std::string boundName(QWidget* widget, SignalProcessor& contraption)
    {
        const ParameterWidgetBinding* binding = bindingOfWidget(widget);
        if (binding == nullptr)
            return std::string();
        const int32_t index = binding->parameterIdentity(&contraption).index();
        if (index < 0 || index >= contraption.propertyTable().rep().propertyCount())
            return std::string();
        return contraption.propertyTable().rep().property(index)->name();
    }

    std::vector<VLMessageBox::Request> boxes_;
    VLMessageBox::ScopedAnswerer answerer_{[this](const VLMessageBox::Request& request) {
        boxes_.push_back(request);
        return QMessageBox::Ok;
    }};
    std::string settings_;
    VLDocument* document_ = nullptr;
    std::unique_ptr<QWidget> frame_;
};

// The pixels of a widget as shown.
inline QImage shot(QWidget* widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace mixertest
