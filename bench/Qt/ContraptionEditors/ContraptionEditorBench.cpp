// The editors' refresh against bare knobs. An open editor is refreshed 20
// times a second (the frame's 50 ms timer); here 100 editors, each a form of
// 30 knobs bound by object name to 30 log-scale properties of its own
// contraption, see every property change at every tick, and each tick is one
// updateUi per editor followed by the event loop's painting. The peer is the
// least the same screen can cost: 3,000 bare knobs in the same layout given
// their new positions with setValue, then the same painting. The two run in
// the same rounds, interleaved; the figure is the median of the rounds'
// ratios of processor time, with the target of at most 1.5.
//
// Before anything is timed, one tick of each side is checked: every bound
// knob shows its property's new position, every bare knob the value it was
// given, and every knob moved; otherwise the program exits non-zero.

#include "Portable/Application/Document/ContraptionViewCollection.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/Property/StaticPropertyTableRep.h"
#include "Qt/ContraptionEditors/VLContraptionEditorContentWidget.h"
#include "Qt/Widgets/VLKnob.h"
#include "Support/CpuClock.h"
#include "Support/Median.h"
#include "Support/WidgetBenchApplication.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QGridLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kEditors = 100;
constexpr int kKnobsPerEditor = 30;
constexpr int kTicksPerRound = 20;
constexpr int kRounds = 9;
constexpr double kTicksPerSecond = 20.0;
constexpr double kTarget = 1.5;
constexpr double kMinimum = 20.0;
constexpr double kMaximum = 20000.0;

const char* const kKnobNames[kKnobsPerEditor] = {
    "K0",  "K1",  "K2",  "K3",  "K4",  "K5",  "K6",  "K7",  "K8",  "K9",  "K10", "K11", "K12", "K13", "K14",
    "K15", "K16", "K17", "K18", "K19", "K20", "K21", "K22", "K23", "K24", "K25", "K26", "K27", "K28", "K29"};

const LogScale& knobScale()
{
    static const LogScale scale(kMinimum, kMaximum);
    return scale;
}

// Thirty frequency parameters.
class ThirtyKnobsSP : public SignalProcessor
{
public:
    ThirtyKnobsSP(const char* typeName, ContraptionContext* context)
        : SignalProcessor(typeName, context, 1, 1, 0, 0)
    {
        for (DoubleProperty& knob : knobs_)
            knob.initValue(440.0);
    }

    void initPropertyTable() override
    {
        static std::vector<std::unique_ptr<ScalarPropertyTraits>> traits;
        static StaticPropertyTable table;
        table.bindOnce([](StaticPropertyTable& t) {
            for (int i = 0; i < kKnobsPerEditor; ++i) {
                traits.push_back(std::make_unique<ScalarPropertyTraits>(
                    kKnobNames[i], 0, kMinimum, kMaximum, &pitchableFrequencyUnit, &knobScale()));
                t.bindElement<&ThirtyKnobsSP::knobs_>(*traits.back(), i);
            }
        });
        rep_.install(*this, table);
    }

    void process(const ProcessIo&) override {}

    DoubleProperty knobs_[kKnobsPerEditor];
    StaticPropertyTableRep rep_;
};

// The knobs in the grid every editor and the peer use.
void addKnobs(QWidget* parent, std::vector<VLKnob*>& knobs, bool named)
{
    auto* grid = new QGridLayout(parent);
    grid->setSpacing(2);
    grid->setContentsMargins(2, 2, 2, 2);
    for (int i = 0; i < kKnobsPerEditor; ++i) {
        auto* knob = new VLKnob(parent);
        knob->setFixedSize(36, 36);
        if (named)
            knob->setObjectName(QStringLiteral("p_") + QString::fromLatin1(kKnobNames[i]));
        grid->addWidget(knob, i / 6, i % 6);
        knobs.push_back(knob);
    }
}

// A form of 30 knobs named for the properties; the binder ties them at the
// first polish.
class ThirtyKnobsForm : public VLContraptionEditorContentWidget
{
public:
    ThirtyKnobsForm(QWidget* parent, ContraptionView* view) : VLContraptionEditorContentWidget(parent, view)
    {
        addKnobs(this, knobs, true);
    }
    std::vector<VLKnob*> knobs;
};

ContraptionRegistration<ThirtyKnobsSP> contraptionRegistration("Bench.ThirtyKnobs", {1, 1, 0, 0});
ContraptionEditorRegistration<ThirtyKnobsForm> editorRegistration("Bench.ThirtyKnobs");

// The value of a knob's property at a tick: every tick moves every one.
double valueAt(int editor, int knob, int64_t tick)
{
    const double phase = 0.31 * static_cast<double>(tick) + 0.07 * editor + 0.19 * knob;
    return kMinimum * std::pow(kMaximum / kMinimum, 0.5 + 0.45 * std::sin(phase));
}

[[noreturn]] void fail(const std::string& why)
{
    std::fprintf(stderr, "contraption editor bench: check failed: %s\n", why.c_str());
    std::exit(1);
}

class EditorsSide
{
public:
    explicit EditorsSide(VLDocument& document)
    {
        auto* grid = new QGridLayout(&window_);
        grid->setSpacing(1);
        for (int e = 0; e < kEditors; ++e) {
            SignalProcessor* made =
                document.patch().createContraption(Factory<SignalProcessor>::indexOf("ThirtyKnobs"));
            auto* contraption = dynamic_cast<ThirtyKnobsSP*>(made);
            if (contraption == nullptr)
                fail("the bench contraption was not built");
            auto* frame = new QWidget(&window_);
            (new QGridLayout(frame))->setContentsMargins(0, 0, 0, 0);
            VLContraptionEditorContentWidget* editor =
                Factory<VLContraptionEditorContentWidget>::builderNamed("ThirtyKnobs")
                    ->constructor->create(frame, document.contraptionViews().viewOf(contraption));
            frame->layout()->addWidget(editor);
            grid->addWidget(frame, e / 10, e % 10);
            contraptions_.push_back(contraption);
            editors_.push_back(static_cast<ThirtyKnobsForm*>(editor));
        }
        window_.show();
        QApplication::processEvents();
        for (ThirtyKnobsForm* editor : editors_)
            if (!editor->isBound() || editor->bindings().size() != kKnobsPerEditor)
                fail("an editor did not bind its 30 knobs");
    }

    // What the audio thread or automation would do between two refreshes.
    void changeProperties(int64_t tick)
    {
        for (int e = 0; e < kEditors; ++e)
            for (int k = 0; k < kKnobsPerEditor; ++k)
                contraptions_[static_cast<size_t>(e)]->knobs_[k].setValue(valueAt(e, k, tick));
    }

    // The frame's timer: one refresh per editor, then the painting.
    void refresh()
    {
        for (ThirtyKnobsForm* editor : editors_)
            editor->updateUi();
        QApplication::processEvents();
    }

    void check(int64_t tick)
    {
        for (int e = 0; e < kEditors; ++e) {
            for (int k = 0; k < kKnobsPerEditor; ++k) {
                const double expected = knobScale().valueToPosition(valueAt(e, k, tick));
                const double before = knobScale().valueToPosition(valueAt(e, k, tick - 1));
                const double shown = editors_[static_cast<size_t>(e)]->knobs[static_cast<size_t>(k)]->value();
                if (std::abs(shown - expected) > 1e-9 * kMaximum)
                    fail("a bound knob does not show its property");
                if (std::abs(shown - before) < 1e-6)
                    fail("a bound knob did not move");
            }
        }
    }

private:
    QWidget window_;
    std::vector<ThirtyKnobsSP*> contraptions_;
    std::vector<ThirtyKnobsForm*> editors_;
};

class BareKnobsSide
{
public:
    BareKnobsSide()
    {
        auto* grid = new QGridLayout(&window_);
        grid->setSpacing(1);
        for (int e = 0; e < kEditors; ++e) {
            auto* frame = new QWidget(&window_);
            addKnobs(frame, knobs_, false);
            grid->addWidget(frame, e / 10, e % 10);
        }
        for (VLKnob* knob : knobs_)
            knob->setRange(kMinimum, kMaximum);
        window_.show();
        QApplication::processEvents();
    }

    // The peer is given positions, as the bindings compute them.
    void refresh(int64_t tick)
    {
        for (int e = 0; e < kEditors; ++e)
            for (int k = 0; k < kKnobsPerEditor; ++k)
                knobs_[static_cast<size_t>(e * kKnobsPerEditor + k)]->setValue(
                    knobScale().valueToPosition(valueAt(e, k, tick)));
        QApplication::processEvents();
    }

    void check(int64_t tick)
    {
        for (int e = 0; e < kEditors; ++e) {
            for (int k = 0; k < kKnobsPerEditor; ++k) {
                const double expected = knobScale().valueToPosition(valueAt(e, k, tick));
                if (knobs_[static_cast<size_t>(e * kKnobsPerEditor + k)]->value() != expected)
                    fail("a bare knob does not show its value");
            }
        }
    }

private:
    QWidget window_;
    std::vector<VLKnob*> knobs_;
};

using benchstats::median;

} // namespace

int main(int argc, char** argv)
{
    widgetbench::WidgetBenchApplication application(argc, argv);

    VLDocument* document = VLDocument::createSingleton();
    {
        EditorsSide editors(*document);
        BareKnobsSide bare;

        int64_t tick = 1;
        editors.changeProperties(tick - 1);
        editors.refresh();
        editors.changeProperties(tick);
        editors.refresh();
        editors.check(tick);
        bare.refresh(tick);
        bare.check(tick);

        std::vector<double> ratios;
        std::vector<double> editorCpu;
        std::vector<double> bareCpu;
        for (int round = 0; round < kRounds; ++round) {
            double editorSeconds = 0.0;
            for (int i = 0; i < kTicksPerRound; ++i) {
                ++tick;
                editors.changeProperties(tick);
                const double start = cpuclock::processSeconds();
                editors.refresh();
                editorSeconds += cpuclock::processSeconds() - start;
            }
            editors.check(tick);
            double bareSeconds = 0.0;
            for (int i = 0; i < kTicksPerRound; ++i) {
                const double start = cpuclock::processSeconds();
                bare.refresh(tick - kTicksPerRound + 1 + i);
                bareSeconds += cpuclock::processSeconds() - start;
            }
            bare.check(tick);
            // Processor seconds per second at 20 refreshes a second.
            editorCpu.push_back(editorSeconds / kTicksPerRound * kTicksPerSecond);
            bareCpu.push_back(bareSeconds / kTicksPerRound * kTicksPerSecond);
            ratios.push_back(editorSeconds / bareSeconds);
        }
        const double ratio = median(ratios);
        std::printf("contraption editors: %d editors x %d bound knobs, every property changed every tick\n",
                    kEditors, kKnobsPerEditor);
        std::printf("  bound editors (updateUi + paint): median %.1f ms CPU per second at 20 refreshes/s\n",
                    1e3 * median(editorCpu));
        std::printf("  bare knobs (setValue + paint):    median %.1f ms CPU per second at 20 refreshes/s\n",
                    1e3 * median(bareCpu));
        std::printf("  ratio (median of %d interleaved rounds): %.3f, target at most %.1f: %s\n", kRounds,
                    ratio, kTarget, ratio <= kTarget ? "met" : "MISSED");
    }
    VLDocument::deleteSingleton();
    return 0;
}
