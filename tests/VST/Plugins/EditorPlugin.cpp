// A test plug-in for the host's editor: its shape (parameters, programs,
// whether it has an editor of its own) is set before an instance is made
// through the exported velmoraEditorPluginConfigure, and its texts per
// instance through vendor-specific calls. Its own editor is an X11 window
// it makes with a connection of its own inside the window the host hands
// effEditOpen, filled with one colour, and it reads that connection's
// events in effEditIdle.
//
// Vendor-specific calls (effVendorSpecific, the command in index, the
// parameter in value, a text at ptr):
//   1: set the parameter's name          2: set its display text
//   3: set its unit label                4: set its properties label
//   5: the editor rectangle, value = width << 16 | height
//   6: the rectangle after effEditOpen, value as 5 (0: unchanged)
//   7: ask the host for an editor of value's size (audioMasterSizeWindow),
//      answering the host's answer
//   8: resize the plug-in's own window to value's size
//   9: answer how many key presses reached the plug-in's window
//  10: answer the plug-in's window id (0 while closed)
//  11: answer the last value setParameter gave parameter value, times 1000
//  12: answer how many effEditIdle calls arrived
//  13: set program value's name to the text
// Without a display text set, a parameter shows its value as "%.3f".

#include "VST/Plugins/TestPlugin.h"

#include <xcb/xcb.h>

#include <atomic>

namespace {

std::atomic<int32_t> shapeParameters{3};
std::atomic<int32_t> shapePrograms{1};
std::atomic<int32_t> shapeFlags{0};

std::vector<std::string> namesFor(int32_t count)
{
    std::vector<std::string> names;
    for (int32_t k = 0; k < count; ++k)
        names.push_back("Param " + std::to_string(k + 1));
    return names;
}

class EditorPlugin final : public testplugin::Plugin
{
public:
    explicit EditorPlugin(AudioMasterCallback host)
        : Plugin(host, 0x45444931, 2, 2, shapeFlags.load(), namesFor(shapeParameters.load())),
          displays_(parameterNames_.size()), labels_(parameterNames_.size()),
          propertyLabels_(parameterNames_.size()), lastSet_(parameterNames_.size(), -1.0F)
    {
        effect_.numPrograms = shapePrograms.load();
        for (int32_t p = 0; p < effect_.numPrograms; ++p)
            programNames_.push_back("Preset " + std::to_string(p));
        originalSetParameter_ = effect_.setParameter;
        effect_.setParameter = &recordingSetParameter;
    }
    ~EditorPlugin() override { closeEditor(); }

protected:
    void processBlock(float** inputs, float** outputs, int32_t frames) override
    {
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t i = 0; i < frames; ++i)
                outputs[c][i] = inputs[c][i];
    }

    intptr_t dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override
    {
        const bool validIndex = index >= 0 && index < effect_.numParams;
        switch (opcode) {
        case effGetParamDisplay:
            if (validIndex && ptr != nullptr) {
                const std::string& text = displays_[static_cast<std::size_t>(index)];
                if (text.empty())
                    std::snprintf(static_cast<char*>(ptr), 64, "%.3f", static_cast<double>(this->value(index)));
                else
                    std::strncpy(static_cast<char*>(ptr), text.c_str(), 255);
            }
            return 0;
        case effGetParamLabel:
            if (validIndex && ptr != nullptr)
                std::strncpy(static_cast<char*>(ptr), labels_[static_cast<std::size_t>(index)].c_str(), 255);
            return 0;
        case effGetParameterProperties:
            if (validIndex && ptr != nullptr && !propertyLabels_[static_cast<std::size_t>(index)].empty()) {
                auto* properties = static_cast<VstParameterProperties*>(ptr);
                std::strncpy(properties->label, propertyLabels_[static_cast<std::size_t>(index)].c_str(),
                             VstParameterProperties::labelLength - 1);
                return 1;
            }
            return 0;
        case effSetProgram:
            if (value >= 0 && value < effect_.numPrograms)
                program_ = static_cast<int32_t>(value);
            return 0;
        case effGetProgram:
            return program_;
        case effGetProgramName:
            if (ptr != nullptr && program_ < effect_.numPrograms)
                std::strcpy(static_cast<char*>(ptr), programNames_[static_cast<std::size_t>(program_)].c_str());
            return 0;
        case effSetProgramName:
            if (ptr != nullptr && program_ < effect_.numPrograms)
                programNames_[static_cast<std::size_t>(program_)] = static_cast<const char*>(ptr);
            return 0;
        case effGetProgramNameIndexed:
            if (ptr != nullptr && index >= 0 && index < effect_.numPrograms) {
                std::strcpy(static_cast<char*>(ptr), programNames_[static_cast<std::size_t>(index)].c_str());
                return 1;
            }
            return 0;
        case effEditGetRect:
            if (ptr != nullptr && (effect_.flags & effFlagsHasEditor) != 0) {
                rect_.top = 0;
                rect_.left = 0;
                rect_.bottom = static_cast<int16_t>(window_ != 0 && grownHeight_ > 0 ? grownHeight_ : height_);
                rect_.right = static_cast<int16_t>(window_ != 0 && grownWidth_ > 0 ? grownWidth_ : width_);
                *static_cast<ERect**>(ptr) = &rect_;
                return 1;
            }
            return 0;
        case effEditOpen:
            return openEditor(static_cast<xcb_window_t>(reinterpret_cast<uintptr_t>(ptr)));
        case effEditClose:
            closeEditor();
            return 1;
        case effEditIdle:
            ++idleCalls_;
            readEvents();
            return 1;
        case effVendorSpecific:
            return vendorSpecific(index, value, ptr);
        default:
            return Plugin::dispatch(opcode, index, value, ptr, opt);
        }
    }

private:
    intptr_t vendorSpecific(int32_t command, intptr_t value, void* ptr)
    {
        const char* text = static_cast<const char*>(ptr);
        const bool validParameter = value >= 0 && value < effect_.numParams;
        const auto parameter = static_cast<std::size_t>(value);
        switch (command) {
        case 1:
            if (validParameter && text != nullptr)
                parameterNames_[parameter] = text;
            return 1;
        case 2:
            if (validParameter && text != nullptr)
                displays_[parameter] = text;
            return 1;
        case 3:
            if (validParameter && text != nullptr)
                labels_[parameter] = text;
            return 1;
        case 4:
            if (validParameter && text != nullptr)
                propertyLabels_[parameter] = text;
            return 1;
        case 5:
            width_ = static_cast<int32_t>(value >> 16);
            height_ = static_cast<int32_t>(value & 0xFFFF);
            return 1;
        case 6:
            grownWidth_ = static_cast<int32_t>(value >> 16);
            grownHeight_ = static_cast<int32_t>(value & 0xFFFF);
            return 1;
        case 7:
            return callHost(audioMasterSizeWindow, static_cast<int32_t>(value >> 16), value & 0xFFFF);
        case 8:
            if (connection_ != nullptr && window_ != 0) {
                const uint32_t size[2] = {static_cast<uint32_t>(value >> 16), static_cast<uint32_t>(value & 0xFFFF)};
                xcb_configure_window(connection_, window_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                                     size);
                xcb_flush(connection_);
            }
            return 1;
        case 9:
            readEvents();
            return keyPresses_;
        case 10:
            return window_;
        case 11:
            return validParameter ? static_cast<intptr_t>(lastSet_[parameter] * 1000.0F + 0.5F) : -1;
        case 12:
            return idleCalls_;
        case 13:
            if (value >= 0 && value < effect_.numPrograms && text != nullptr)
                programNames_[static_cast<std::size_t>(value)] = text;
            return 1;
        default:
            return 0;
        }
    }

    intptr_t openEditor(xcb_window_t parent)
    {
        if ((effect_.flags & effFlagsHasEditor) == 0 || parent == 0)
            return 0;
        closeEditor();
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_) != 0) {
            xcb_disconnect(connection_);
            connection_ = nullptr;
            return 0;
        }
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        const uint32_t values[2] = {screen->white_pixel ^ 0x3366CC,
                                    XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_EXPOSURE};
        const int32_t width = grownWidth_ > 0 ? grownWidth_ : width_;
        const int32_t height = grownHeight_ > 0 ? grownHeight_ : height_;
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, parent, 0, 0, static_cast<uint16_t>(width),
                          static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        xcb_map_window(connection_, window_);
        xcb_flush(connection_);
        return 1;
    }

    void closeEditor()
    {
        if (connection_ == nullptr)
            return;
        xcb_destroy_window(connection_, window_);
        xcb_flush(connection_);
        xcb_disconnect(connection_);
        connection_ = nullptr;
        window_ = 0;
    }

    void readEvents()
    {
        if (connection_ == nullptr)
            return;
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            if ((event->response_type & 0x7F) == XCB_KEY_PRESS)
                ++keyPresses_;
            free(event);
        }
    }

    static void recordingSetParameter(AEffect* effect, int32_t index, float value)
    {
        auto* self = static_cast<EditorPlugin*>(Plugin::of(effect));
        if (index >= 0 && index < effect->numParams)
            self->lastSet_[static_cast<std::size_t>(index)] = value;
        self->originalSetParameter_(effect, index, value);
    }

    std::vector<std::string> displays_;
    std::vector<std::string> labels_;
    std::vector<std::string> propertyLabels_;
    std::vector<float> lastSet_;
    std::vector<std::string> programNames_;
    int32_t program_ = 0;
    int32_t width_ = 320;
    int32_t height_ = 200;
    int32_t grownWidth_ = 0;
    int32_t grownHeight_ = 0;
    ERect rect_{};
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
    intptr_t keyPresses_ = 0;
    intptr_t idleCalls_ = 0;
    VstSetParameterProc originalSetParameter_ = nullptr;
};

} // namespace

VELMORA_TEST_PLUGIN_EXPORTS

// The shape of the instances made from now on; flags are added to the
// plug-in's own (effFlagsHasEditor gives it an editor).
extern "C" [[gnu::visibility("default")]] void velmoraEditorPluginConfigure(int32_t parameters, int32_t programs,
                                                                            int32_t flags)
{
    shapeParameters.store(parameters);
    shapePrograms.store(programs);
    shapeFlags.store(flags);
}

extern "C" [[gnu::visibility("default")]] AEffect* VSTPluginMain(AudioMasterCallback host)
{
    return testplugin::makeInstance<EditorPlugin>(host);
}
