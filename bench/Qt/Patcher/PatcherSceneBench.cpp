// The patcher scene of a large patch against the least a scene showing the
// same shapes can cost. The product side is a real document of 1,000 stereo
// gains ("SGain": two audio inlets, two audio outlets) in a grid, each
// feeding the next on both channels and the first also feeding the last
// (2,000 connections), made in the document's patch while a VLPatchModel
// mirrors it into a PatcherScene, as a load does with the patcher open. The
// peer is a bare QGraphicsScene of 1,000 QGraphicsRectItem (the nodes'
// outline rectangles) and 2,000 QGraphicsPathItem (the connections' paths),
// drawn in the same colours. Both scenes are set up as the patcher view sets
// its own (no item index, antialiased painting).
//
// Each round times, for each side: the build (for the product everything
// from the first contraption to the scene's settled items, compile
// included; for the peer the making of its items), then the whole scene
// rendered into an image at scale 1 and at scale 0.1. The sides alternate
// within every round and which goes first alternates from round to round.
// Processor time of the process; the figures are the medians over the
// rounds of each side's times and of the rounds' ratios. The target is at
// most 2 for each; it is reported, not asserted.
//
// Before anything is timed one round is checked, and the program exits
// non-zero when it is wrong: the product scene holds 1,000 node items and
// 2,000 connection items, the peer 1,000 rectangles and 2,000 paths; and
// in both sides' images at both scales the pixel at every node's centre
// differs from the scene's background. Every timed round checks the item
// counts again.

#include "Portable/Application/Document/ContraptionViewCollection.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Qt/AppearanceColours.h"
#include "Qt/Patcher/PatcherItems.h"
#include "Qt/Patcher/PatcherScene.h"
#include "Qt/Patcher/VLPatchModel.h"
#include "Support/CpuClock.h"
#include "Support/Median.h"
#include "Support/WidgetBenchApplication.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsPathItem>
#include <QtWidgets/QGraphicsRectItem>
#include <QtWidgets/QGraphicsScene>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kNodes = 1000;
constexpr int kColumns = 40;
constexpr int kColumnSpacing = 120;
constexpr int kRowSpacing = 80;
constexpr int kConnections = 2000;
constexpr int kRounds = 7;
constexpr double kTarget = 2.0;
constexpr double kScales[] = {1.0, 0.1};
constexpr int kScaleCount = 2;

[[noreturn]] void fail(const std::string& why)
{
    std::fprintf(stderr, "patcher scene bench: check failed: %s\n", why.c_str());
    std::exit(1);
}

// The panel the model talks to: no view, no menus, no editors.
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

// The whole of a scene's source rectangle drawn into an image at a scale.
void renderScene(QGraphicsScene& scene, const QRectF& source, QImage& image)
{
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    scene.render(&painter, QRectF(image.rect()), source, Qt::IgnoreAspectRatio);
}

QImage imageFor(const QRectF& source, double scale)
{
    QImage image(static_cast<int>(std::ceil(source.width() * scale)),
                 static_cast<int>(std::ceil(source.height() * scale)), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        fail("no image could be made for the scene");
    image.fill(Qt::transparent);
    return image;
}

// What the peer draws, taken from a built product scene.
struct Shapes
{
    std::vector<QRectF> outlines;
    std::vector<QPainterPath> paths;
    std::vector<QPointF> centres;
    QRectF source;
    QColor background;
    QColor fill;
    QColor line;
};

class ProductSide
{
public:
    ProductSide()
    {
        panel_.scene = &scene_;
        scene_.setItemIndexMethod(QGraphicsScene::NoIndex);
        scene_.setPatchModel(&model_);
    }

    void build()
    {
        VLPatch& patch = document_.patch();
        const int32_t gain = Factory<SignalProcessor>::indexOf("SGain");
        if (gain < 0)
            fail("the stereo gain class is not in the factory");
        std::vector<SignalProcessor*> gains;
        gains.reserve(kNodes);
        patch.beginCompilerBatch();
        for (int i = 0; i < kNodes; ++i) {
            document_.contraptionViews().setNewViewPosition((i % kColumns) * kColumnSpacing,
                                                            (i / kColumns) * kRowSpacing);
            SignalProcessor* made = patch.createContraption(gain);
            if (made == nullptr)
                fail("a stereo gain was not built");
            gains.push_back(made);
        }
        for (int i = 0; i + 1 < kNodes; ++i)
            for (int channel = 0; channel < 2; ++channel)
                patch.connectAudio(gains[static_cast<size_t>(i)], channel, gains[static_cast<size_t>(i + 1)],
                                   channel);
        for (int channel = 0; channel < 2; ++channel)
            patch.connectAudio(gains.front(), channel, gains.back(), channel);
        patch.endCompilerBatch();
        QApplication::processEvents();
        scene_.flushDeletedItems();
    }

    void checkItems() const
    {
        int nodes = 0;
        int connections = 0;
        for (const QGraphicsItem* item : scene_.items()) {
            if (item->type() == PatcherNode::Type)
                ++nodes;
            else if (item->type() == PatcherConnection::Type)
                ++connections;
        }
        if (nodes != kNodes || static_cast<int>(scene_.nodes().size()) != kNodes)
            fail("the patcher scene does not hold 1,000 node items (" + std::to_string(nodes) + ")");
        if (connections != kConnections || static_cast<int>(scene_.connections().size()) != kConnections)
            fail("the patcher scene does not hold 2,000 connection items (" + std::to_string(connections) +
                 ")");
        for (const PatcherNode* node : scene_.nodes())
            if (!node->isVisible() || node->audioInletCount() != 2 || node->audioOutletCount() != 2)
                fail("a node is hidden or does not show two audio inlets and two outlets");
    }

    Shapes shapes() const
    {
        Shapes shapes;
        for (const PatcherNode* node : scene_.nodes()) {
            const QRectF outline = node->mapRectToScene(node->outlineRect());
            shapes.outlines.push_back(outline);
            shapes.centres.push_back(outline.center());
        }
        for (const PatcherConnection* connection : scene_.connections())
            shapes.paths.push_back(connection->path());
        shapes.source = scene_.itemsBoundingRect();
        shapes.background = scene_.backgroundBrush().color();
        shapes.fill = scene_.colours()->colour("SchematicFill");
        shapes.line = scene_.colours()->colour("SchematicLine");
        return shapes;
    }

    QGraphicsScene& scene() { return scene_; }

private:
    // Destroyed in reverse: the scene leaves the model before the model
    // leaves the document.
    VLDocument document_;
    BenchPanel panel_;
    VLPatchModel model_{document_, panel_};
    PatcherScene scene_;
};

class PeerSide
{
public:
    explicit PeerSide(const Shapes& shapes) : shapes_(shapes) {}

    void build()
    {
        scene_.setItemIndexMethod(QGraphicsScene::NoIndex);
        scene_.setBackgroundBrush(shapes_.background);
        // The product's nodes draw a cosmetic outline, its connections a
        // line 0.8 units wide.
        QPen outlinePen(shapes_.line);
        outlinePen.setWidth(0);
        QPen connectionPen(shapes_.line);
        connectionPen.setWidthF(PatcherScene::CONNECTION_WIDTH);
        // Added after the paths, the rectangles cover them where they
        // cross, as the patcher's nodes cover its connections.
        for (const QPainterPath& path : shapes_.paths) {
            auto* item = new QGraphicsPathItem(path);
            item->setPen(connectionPen);
            scene_.addItem(item);
        }
        for (const QRectF& outline : shapes_.outlines) {
            auto* item = new QGraphicsRectItem(outline);
            item->setPen(outlinePen);
            item->setBrush(shapes_.fill);
            scene_.addItem(item);
        }
        QApplication::processEvents();
    }

    void checkItems() const
    {
        int rects = 0;
        int paths = 0;
        for (const QGraphicsItem* item : scene_.items()) {
            if (item->type() == QGraphicsRectItem::Type)
                ++rects;
            else if (item->type() == QGraphicsPathItem::Type)
                ++paths;
        }
        if (rects != kNodes)
            fail("the peer scene does not hold 1,000 rectangles (" + std::to_string(rects) + ")");
        if (paths != kConnections)
            fail("the peer scene does not hold 2,000 paths (" + std::to_string(paths) + ")");
    }

    QGraphicsScene& scene() { return scene_; }

private:
    const Shapes& shapes_;
    QGraphicsScene scene_;
};

// Not blank: at every node's centre the image shows something other than
// the background.
void checkImage(const QImage& image, const Shapes& shapes, double scale, const char* side)
{
    const std::string where = std::string(side) + " at scale " + (scale == 1.0 ? "1" : "0.1");
    const QRgb background = shapes.background.rgb();
    for (const QPointF& centre : shapes.centres) {
        const QPointF pixel = (centre - shapes.source.topLeft()) * scale;
        const int x = static_cast<int>(pixel.x());
        const int y = static_cast<int>(pixel.y());
        if (!image.valid(x, y))
            fail(where + ": a node's centre lies outside the image");
        if (qAlpha(image.pixel(x, y)) != 255)
            fail(where + ": the image is not covered at a node's centre");
        if ((image.pixel(x, y) & 0xffffff) == (background & 0xffffff))
            fail(where + ": the image shows the background at a node's centre");
    }
}

struct RoundTimes
{
    double build = 0.0;
    double render[kScaleCount] = {0.0, 0.0};
};

template <class Side>
double timedBuild(Side& side)
{
    const double start = cpuclock::processSeconds();
    side.build();
    return cpuclock::processSeconds() - start;
}

double timedRender(QGraphicsScene& scene, const QRectF& source, QImage& image)
{
    const double start = cpuclock::processSeconds();
    renderScene(scene, source, image);
    return cpuclock::processSeconds() - start;
}

using benchstats::median;

void printLine(const char* what, const std::vector<double>& product, const std::vector<double>& peer,
               const std::vector<double>& ratios)
{
    const double ratio = median(ratios);
    std::printf("  %-20s patcher scene %8.1f ms, bare scene %8.1f ms, ratio %.2f, target at most %.0f: %s\n",
                what, 1e3 * median(product), 1e3 * median(peer), ratio, kTarget,
                ratio <= kTarget ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv)
{
    widgetbench::WidgetBenchApplication application(argc, argv);

    // The checked round: the shapes the peer draws come from it.
    Shapes shapes;
    {
        ProductSide product;
        product.build();
        product.checkItems();
        shapes = product.shapes();
        PeerSide peer(shapes);
        peer.build();
        peer.checkItems();
        for (double scale : kScales) {
            QImage productImage = imageFor(shapes.source, scale);
            renderScene(product.scene(), shapes.source, productImage);
            checkImage(productImage, shapes, scale, "patcher scene");
            QImage peerImage = imageFor(shapes.source, scale);
            renderScene(peer.scene(), shapes.source, peerImage);
            checkImage(peerImage, shapes, scale, "bare scene");
        }
    }

    std::vector<double> productBuild, peerBuild, buildRatios;
    std::vector<double> productRender[kScaleCount], peerRender[kScaleCount], renderRatios[kScaleCount];
    std::vector<double> productTotal, peerTotal, totalRatios;
    for (int round = 0; round < kRounds; ++round) {
        const bool productFirst = round % 2 == 0;
        RoundTimes productTimes;
        RoundTimes peerTimes;
        auto product = std::make_unique<ProductSide>();
        auto peer = std::make_unique<PeerSide>(shapes);
        if (productFirst) {
            productTimes.build = timedBuild(*product);
            peerTimes.build = timedBuild(*peer);
        } else {
            peerTimes.build = timedBuild(*peer);
            productTimes.build = timedBuild(*product);
        }
        product->checkItems();
        peer->checkItems();
        for (int s = 0; s < kScaleCount; ++s) {
            QImage productImage = imageFor(shapes.source, kScales[s]);
            QImage peerImage = imageFor(shapes.source, kScales[s]);
            if (productFirst) {
                productTimes.render[s] = timedRender(product->scene(), shapes.source, productImage);
                peerTimes.render[s] = timedRender(peer->scene(), shapes.source, peerImage);
            } else {
                peerTimes.render[s] = timedRender(peer->scene(), shapes.source, peerImage);
                productTimes.render[s] = timedRender(product->scene(), shapes.source, productImage);
            }
        }
        productBuild.push_back(productTimes.build);
        peerBuild.push_back(peerTimes.build);
        buildRatios.push_back(productTimes.build / peerTimes.build);
        double productSum = productTimes.build;
        double peerSum = peerTimes.build;
        for (int s = 0; s < kScaleCount; ++s) {
            productRender[s].push_back(productTimes.render[s]);
            peerRender[s].push_back(peerTimes.render[s]);
            renderRatios[s].push_back(productTimes.render[s] / peerTimes.render[s]);
            productSum += productTimes.render[s];
            peerSum += peerTimes.render[s];
        }
        productTotal.push_back(productSum);
        peerTotal.push_back(peerSum);
        totalRatios.push_back(productSum / peerSum);
    }

    std::printf("patcher scene: %d stereo gains, %d audio connections, scene %.0f x %.0f units\n", kNodes,
                kConnections, shapes.source.width(), shapes.source.height());
    std::printf("  processor time, medians of %d interleaved rounds\n", kRounds);
    printLine("build", productBuild, peerBuild, buildRatios);
    printLine("render at scale 1", productRender[0], peerRender[0], renderRatios[0]);
    printLine("render at scale 0.1", productRender[1], peerRender[1], renderRatios[1]);
    printLine("build and renders", productTotal, peerTotal, totalRatios);
    return 0;
}
