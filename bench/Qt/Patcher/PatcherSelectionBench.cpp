// Selecting over a large patch in the patcher scene. A real document of
// 3,000 stereo gains ("SGain") in a grid, each feeding the one below it and
// the one below to the right on its first channel (about 5,900
// connections), mirrored by a VLPatchModel into a PatcherScene set up as
// the patcher view sets its own (no item index).
//
// Each round times, in processor time of the process:
// - a rubber band over the whole patch (selectInPath with a rectangle
//   holding every item), which must select every node and connection;
// - a rubber band over the left half, whose edge crosses connections; the
//   selected nodes must be those whose bodies reach into it;
// - Select All through the document's patcher selection, which must select
//   every node in the scene and no connection;
// - one step of moving the whole selection (every node moved by 10 units),
//   after which every connection's ends must sit on its ports;
// - deselecting all, after which nothing may be selected.
// The figures are the medians over the rounds; nothing is asserted about
// them. The program exits non-zero when a check fails.

#include "Portable/Application/Document/ContraptionViewCollection.h"
#include "Portable/Application/Document/PatcherSelection.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Qt/Patcher/PatcherItems.h"
#include "Qt/Patcher/PatcherScene.h"
#include "Qt/Patcher/VLPatchModel.h"
#include "Support/CpuClock.h"
#include "Support/WidgetBenchApplication.h"

#include <QtWidgets/QApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kColumns = 50;
constexpr int kRows = 60;
constexpr int kColumnSpacing = 120;
constexpr int kRowSpacing = 90;
constexpr int kRounds = 5;

[[noreturn]] void fail(const std::string& why)
{
    std::fprintf(stderr, "patcher selection bench: check failed: %s\n", why.c_str());
    std::exit(1);
}

class BenchPanel : public PatchModelPanel
{
public:
    bool isIoInfoShown() const override { return true; }
    bool isDragCreating() const override { return false; }
    int32_t dragCreationFactoryIndex() const override { return -1; }
    QAction* execNodeContextMenu(const QPoint&, const QPointF&, const NodeRef&) override { return nullptr; }
    QAction* execConnectionContextMenu(const QPoint&, const QPointF&, const ConnectionRecord&) override
    {
        return nullptr;
    }
    QAction* execBackgroundContextMenu(const QPoint&, const QPointF&) override { return nullptr; }
    void showSelectedContraptionEditors() override {}
    void patcherScrolledOrZoomed() override {}
    PatcherScene* patcherScene() override { return scene; }
    QScrollBar* patcherVerticalScrollBar() override { return nullptr; }
    QScrollBar* patcherHorizontalScrollBar() override { return nullptr; }

    PatcherScene* scene = nullptr;
};

class Patch
{
public:
    Patch()
    {
        panel_.scene = &scene_;
        scene_.setItemIndexMethod(QGraphicsScene::NoIndex);
        scene_.setPatchModel(&model_);
        VLPatch& patch = document_.patch();
        const int32_t gain = Factory<SignalProcessor>::indexOf("SGain");
        if (gain < 0)
            fail("the stereo gain class is not in the factory");
        std::vector<SignalProcessor*> gains;
        patch.beginCompilerBatch();
        for (int row = 0; row < kRows; ++row)
            for (int column = 0; column < kColumns; ++column) {
                document_.contraptionViews().setNewViewPosition(column * kColumnSpacing, row * kRowSpacing);
                SignalProcessor* made = patch.createContraption(gain);
                if (made == nullptr)
                    fail("a stereo gain was not built");
                gains.push_back(made);
            }
        const auto at = [&gains](int column, int row) {
            return gains[static_cast<size_t>(row * kColumns + column)];
        };
        for (int row = 0; row + 1 < kRows; ++row)
            for (int column = 0; column < kColumns; ++column) {
                patch.connectAudio(at(column, row), 0, at(column, row + 1), 0);
                if (column + 1 < kColumns)
                    patch.connectAudio(at(column, row), 1, at(column + 1, row + 1), 1);
            }
        patch.endCompilerBatch();
        QApplication::processEvents();
        scene_.flushDeletedItems();
        const size_t connections = static_cast<size_t>((kRows - 1) * (2 * kColumns - 1));
        if (scene_.nodes().size() != static_cast<size_t>(kRows * kColumns) ||
            scene_.connections().size() != connections)
            fail("the scene does not hold the patch");
    }

    PatcherScene& scene() { return scene_; }
    PatcherSelection& selection() { return document_.patcherSelection(); }

    QRectF everything() const { return scene_.itemsBoundingRect().adjusted(-10, -10, 10, 10); }

    void checkSelected(size_t nodes, size_t connections, const char* after)
    {
        size_t selectedConnections = 0;
        for (const PatcherConnection* connection : scene_.connections())
            selectedConnections += connection->isSelected() ? 1 : 0;
        const size_t modelCount = static_cast<size_t>(selection().selectedContraptionCount() +
                                                      selection().selectedAudioConnectionCount());
        if (scene_.selectedNodes().size() != nodes || selectedConnections != connections ||
            modelCount != nodes + connections)
            fail(std::string("wrong selection after ") + after + ": " +
                 std::to_string(scene_.selectedNodes().size()) + " nodes, " +
                 std::to_string(selectedConnections) + " connections, " + std::to_string(modelCount) +
                 " in the document");
    }

private:
    VLDocument document_;
    BenchPanel panel_;
    VLPatchModel model_{document_, panel_};
    PatcherScene scene_;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <class F>
double timed(F&& f)
{
    const double start = cpuclock::processSeconds();
    f();
    return cpuclock::processSeconds() - start;
}

} // namespace

int main(int argc, char** argv)
{
    widgetbench::WidgetBenchApplication application(argc, argv);
    Patch patch;
    PatcherScene& scene = patch.scene();
    const size_t nodes = scene.nodes().size();
    const size_t connections = scene.connections().size();

    // The nodes a band over the left half takes: those whose items reach into it.
    const QRectF all = patch.everything();
    const QRectF half(all.left(), all.top(), all.width() / 2.0, all.height());
    size_t halfNodes = 0;
    for (const PatcherNode* node : scene.nodes())
        if (node->sceneBoundingRect().intersects(half))
            ++halfNodes;

    std::vector<double> band, halfBand, selectAll, move, deselect;
    for (int round = 0; round < kRounds; ++round) {
        QPainterPath allPath;
        allPath.addRect(all);
        band.push_back(timed([&] { scene.selectInPath(allPath); }));
        patch.checkSelected(nodes, connections, "a band over everything");

        QPainterPath halfPath;
        halfPath.addRect(half);
        halfBand.push_back(timed([&] { scene.selectInPath(halfPath); }));
        if (scene.selectedNodes().size() != halfNodes)
            fail("a band over the left half did not select the nodes that reach into it");
        for (const PatcherConnection* connection : scene.connections())
            if (connection->isSelected() != connection->shape().intersects(halfPath))
                fail("a band over the left half selected a connection it does not touch, or missed one");

        scene.deselectAll();
        selectAll.push_back(timed([&] { patch.selection().selectAll(); }));
        patch.checkSelected(nodes, 0, "Select All");

        const double dy = round % 2 == 0 ? 10.0 : -10.0;
        move.push_back(timed([&] {
            for (PatcherNode* node : scene.selectedNodes())
                node->setPos(node->pos() + QPointF(10.0 * dy / 10.0, dy));
            QApplication::processEvents();
        }));
        for (const PatcherConnection* connection : scene.connections())
            if (connection->fromPoint() != connection->fromPort()->scenePos() ||
                connection->toPoint() != connection->toPort()->scenePos())
                fail("a connection's end did not follow its moved node");

        deselect.push_back(timed([&] { scene.deselectAll(); }));
        patch.checkSelected(0, 0, "deselecting all");
    }

    std::printf("patcher selection: %zu stereo gains, %zu audio connections\n", nodes, connections);
    std::printf("  processor time, medians of %d rounds\n", kRounds);
    std::printf("  %-32s %8.1f ms\n", "band over everything", 1e3 * median(band));
    std::printf("  %-32s %8.1f ms\n", "band over the left half", 1e3 * median(halfBand));
    std::printf("  %-32s %8.1f ms\n", "Select All", 1e3 * median(selectAll));
    std::printf("  %-32s %8.1f ms\n", "moving the selection one step", 1e3 * median(move));
    std::printf("  %-32s %8.1f ms\n", "deselecting all", 1e3 * median(deselect));
    return 0;
}
