#pragma once

// An effect of the program's document with its editor built through the
// editor registry, shown offscreen in a frame of its own; every box the
// editor shows is recorded and answered OK.

#include "Portable/Application/Document/ContraptionViewCollection.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/Factory.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Qt/ContraptionEditors/EditorFrameSupport.h"
#include "Qt/ContraptionEditors/ParameterWidgetBinding.h"
#include "Qt/ContraptionEditors/VLContraptionEditorContentWidget.h"
#include "Qt/VLMessageBox.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace effecttest {

// The twelve effects with editors, in registration order.
inline const std::vector<std::string>& effectTypes()
{
    static const std::vector<std::string> types = {"VERoduvuzire", "Flanger",          "Phaser", "DigiGrunge",
                                                   "NastyReverb",  "FrequencyShifter", "SDelay", "RingAM",
                                                   "PulseComb",    "SChorus",          "SSpat",  "Shaper"};
    return types;
}

// The form description of an effect's editor.
inline std::string formFileOf(const std::string& type)
{
    std::string path = VELMORA_EFFECT_FORMS_DIR;
    path.append("/").append(type).append("Form.ui");
    return path;
}

// The object names of a form description's widgets that the binder takes
// ("p" or "m", at most one qualifier, "_"), read with Python's xml.etree.
inline std::vector<std::string> boundNamesOf(const std::string& type)
{
    const std::string command = "/usr/bin/python3 -c \"import re,sys,xml.etree.ElementTree as E\n"
                                "for w in E.parse(sys.argv[1]).getroot().iter('widget'):\n"
                                "    n=w.get('name')\n"
                                "    if re.match(r'^[pm].?_.+', n): print(n)\" '" +
                                formFileOf(type) + "'";
    std::vector<std::string> names;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return names;
    char line[256];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string name(line);
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
            name.pop_back();
        names.push_back(name);
    }
    EXPECT_EQ(pclose(pipe), 0) << command;
    return names;
}

class EffectFixture : public ::testing::Test
{
public:
    void SetUp() override { document_ = VLDocument::createSingleton(); }
    void TearDown() override
    {
        frames_.clear();
        VLDocument::deleteSingleton();
    }
    void TestBody() override {}

    SignalProcessor* make(const char* type)
    {
        SignalProcessor* contraption =
            document_->patch().createContraption(Factory<SignalProcessor>::indexOf(type));
        EXPECT_NE(contraption, nullptr) << type;
        return contraption;
    }

    // The editor registered under the type, polished, shown at the size its
    // layout asks for, and refreshed once.
    template <class Form = VLContraptionEditorContentWidget>
    Form* open(SignalProcessor* contraption, const char* type)
    {
        frames_.emplace_back();
        auto* form = editortest::openInFrame<Form>(frames_.back(),
                                                   document_->contraptionViews().viewOf(contraption), type);
        if (form != nullptr)
            form->updateUi();
        return form;
    }

    static Property& property(SignalProcessor* contraption, const char* name)
    {
        Property* found = contraption->propertyTable().rep().findProperty(name);
        EXPECT_NE(found, nullptr) << name;
        return *found;
    }
    template <class P>
    static P& typed(SignalProcessor* contraption, const char* name)
    {
        return dynamic_cast<P&>(property(contraption, name));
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
W* childOf(QWidget* editor, const std::string& name)
{
    W* widget = editor->findChild<W*>(QString::fromStdString(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

} // namespace effecttest
