#pragma once

// Shared parts of the patcher tests: a real document with its patch model
// and patcher scene, a panel that records what the model asks of it, a model
// and an observer that record the edits passing between the scene and the
// real model, the check that the scene mirrors the patch, and contraption
// classes with set pin counts.

#include "Portable/Application/Document/EditingTestSupport.h"

#include "Portable/Application/Document/ContraptionView.h"
#include "Portable/Application/Document/ContraptionViewCollection.h"
#include "Portable/Application/Document/PatcherSelection.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/UndoHistory.h"
#include "Portable/PatchCore/ProcessingConnection.h"
#include "Portable/PatchCore/ProcessingGraph.h"
#include "Portable/PatchCore/ProcessingNode.h"
#include "Qt/Patcher/PatcherItems.h"
#include "Qt/Patcher/PatcherScene.h"
#include "Qt/Patcher/VLPatchModel.h"
#include "Qt/VLMessageBox.h"

#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace patchertest {

using editingtest::PinBoxSP;

// A class whose construction fails, as a broken plug-in's does.
class ThrowingSP : public PinBoxSP<1, 1, 0, 0>
{
public:
    ThrowingSP(const char* typeName, ContraptionContext* context) : PinBoxSP<1, 1, 0, 0>(typeName, context)
    {
        throw std::runtime_error("this contraption cannot be built");
    }
};

inline int32_t builder(const char* shortName)
{
    return Factory<SignalProcessor>::indexOf(shortName);
}

// What the model asks of its panel, recorded; the answers are the test's.
class RecordingPanel : public PatchModelPanel
{
public:
    bool isIoInfoShown() const override { return ioInfoShown; }
    bool isDragCreating() const override { return dragCreatingAnswer ? dragCreatingAnswer() : dragCreating; }
    int32_t dragCreationFactoryIndex() const override { return dragIndexAnswer ? dragIndexAnswer() : dragIndex; }
    QAction* execNodeContextMenu(const QPoint&, const QPointF& scenePos, const NodeRef& node) override
    {
        calls.push_back("node-menu");
        lastScenePos = scenePos;
        lastNode = node;
        return nullptr;
    }
    QAction* execConnectionContextMenu(const QPoint&, const QPointF& scenePos,
                                       const ConnectionRecord&) override
    {
        calls.push_back("connection-menu");
        lastScenePos = scenePos;
        return nullptr;
    }
    QAction* execBackgroundContextMenu(const QPoint&, const QPointF& scenePos) override
    {
        calls.push_back("background-menu");
        lastScenePos = scenePos;
        return nullptr;
    }
    void showSelectedContraptionEditors() override { calls.push_back("show-editors"); }
    void patcherScrolledOrZoomed() override { calls.push_back("scrolled"); }
    PatcherScene* patcherScene() override { return scene; }
    QScrollBar* patcherVerticalScrollBar() override { return vertical; }
    QScrollBar* patcherHorizontalScrollBar() override { return horizontal; }

    bool ioInfoShown = true;
    bool dragCreating = false;
    int32_t dragIndex = -1;
    // When set, they answer instead (a real palette's drag).
    std::function<bool()> dragCreatingAnswer;
    std::function<int32_t()> dragIndexAnswer;
    PatcherScene* scene = nullptr;
    QScrollBar* vertical = nullptr;
    QScrollBar* horizontal = nullptr;
    std::vector<std::string> calls;
    QPointF lastScenePos;
    NodeRef lastNode;
};

// Stands between the real model and the scene's observer, keeping a copy of
// every report.
class RecordingObserver : public PatchModelObserver
{
public:
    void patchChanged(PatchEdit& edit) override
    {
        if (forward != nullptr)
            forward->patchChanged(edit);
        reports.push_back(edit);
        if (duringReport)
            duringReport(edit);
    }
    void nodeRenamed(const NodeRef& node, const QString& name) override
    {
        renames.push_back(name);
        if (forward != nullptr)
            forward->nodeRenamed(node, name);
    }
    void nodeMoved(const NodeRef& node, int x, int y) override
    {
        ++moves;
        if (forward != nullptr)
            forward->nodeMoved(node, x, y);
    }

    PatchModelObserver* forward = nullptr;
    // Runs inside the model's notification, after the scene applied it.
    std::function<void(PatchEdit&)> duringReport;
    std::vector<PatchEdit> reports;
    std::vector<QString> renames;
    int moves = 0;
};

// The scene's model: the real one, with the edits the scene hands it and
// the reports the model sends recorded on the way.
class RecordingPatchModel : public PatchModel
{
public:
    explicit RecordingPatchModel(VLPatchModel& model) : model_(model) {}

    void setObserver(PatchModelObserver* observer) override
    {
        observer_.forward = observer;
        model_.setObserver(&observer_);
    }
    void removeObserver(PatchModelObserver*) override
    {
        model_.removeObserver(&observer_);
        observer_.forward = nullptr;
    }
    QString portToolTipText(const PortRef& port) override { return model_.portToolTipText(port); }
    bool isValidNameCharacter(char c) override { return model_.isValidNameCharacter(c); }
    QString nameRulesText() override { return model_.nameRulesText(); }
    bool renameContraption(const NodeRef& node, const QString& name) override
    {
        return model_.renameContraption(node, name);
    }
    void applyEdits(PatchEdit& edit) override
    {
        model_.applyEdits(edit);
        applied.push_back(edit);
    }
    bool canCloneNode(const NodeRef& node) override { return model_.canCloneNode(node); }
    void deleteSelection() override { model_.deleteSelection(); }
    void showSelectedEditors(const NodeRef& node) override { model_.showSelectedEditors(node); }
    QAction* execNodeContextMenu(const QPoint& a, const QPointF& b, const NodeRef& c) override
    {
        return model_.execNodeContextMenu(a, b, c);
    }
    QAction* execConnectionContextMenu(const QPoint& a, const QPointF& b, const ConnectionRecord& c) override
    {
        return model_.execConnectionContextMenu(a, b, c);
    }
    QAction* execBackgroundContextMenu(const QPoint& a, const QPointF& b) override
    {
        return model_.execBackgroundContextMenu(a, b);
    }
    PatchEdit currentSelection() override { return model_.currentSelection(); }

    RecordingObserver& observer() { return observer_; }
    std::vector<PatchEdit> applied;

private:
    VLPatchModel& model_;
    RecordingObserver observer_;
};

// What the critical boxes were asked to show.
struct ShownMessage
{
    QString title;
    QString text;
};

// A document, its model and its scene, wired as the panel wires them.
class PatcherDocumentFixture : public ::testing::Test
{
protected:
    PatcherDocumentFixture()
        : folder_("patcher"), model_(std::make_unique<VLPatchModel>(document_, panel_)), recorder_(*model_)
    {
        panel_.scene = &scene_;
        scene_.setPatchModel(&recorder_);
    }

    VLPatch& patch() { return document_.patch(); }
    PatcherSelection& selection() { return document_.patcherSelection(); }
    UndoHistory& history() { return document_.undoHistory(); }
    ProcessingGraph& graph() { return document_.patch().graph(); }
    std::vector<PatchEdit>& reports() { return recorder_.observer().reports; }

    // A contraption made outside any verb, as a document load makes it.
    SignalProcessor* make(const char* shortName, int32_t x, int32_t y)
    {
        document_.contraptionViews().setNewViewPosition(x, y);
        SignalProcessor* contraption = patch().createContraption(builder(shortName));
        EXPECT_NE(contraption, nullptr) << shortName;
        return contraption;
    }
    ContraptionView* view(const SignalProcessor* contraption)
    {
        return document_.contraptionViews().viewOf(contraption);
    }
    PatcherNode* node(const SignalProcessor* contraption)
    {
        ContraptionView* found = view(contraption);
        return found != nullptr ? static_cast<PatcherNode*>(found->patcherNode()) : nullptr;
    }
    NodeRef ref(const SignalProcessor* contraption) { return NodeRef{view(contraption), node(contraption)}; }
    std::string text() { return editingtest::savedText(document_, folder_); }
    // The end of the current event: what was handed over for deletion goes.
    void endEvent() { scene_.flushDeletedItems(); }

    // A node dragged from the palette and dropped at (x, y), as the drop
    // builds its edit; the scene settles the node from the answer.
    NodeRecord dropFromPalette(const char* shortName, int x, int y)
    {
        panel_.dragCreating = true;
        panel_.dragIndex = builder(shortName);
        PatcherNode* dropped = scene_.createNode(x, y, QString::fromUtf8(shortName), 0, 0, 0, 0, nullptr);
        dropped->show();
        PatchEdit edit;
        edit.kind = 5;
        edit.nodesToCreate.push_back(dropped->nodeRecord());
        edit.selectionMode = 2;
        edit.nodesToSelect.push_back(NodeRef{nullptr, dropped});
        scene_.applyEdit(edit);
        panel_.dragCreating = false;
        // The drop asked for the new node alone to be selected; the scene's
        // items follow what the model did.
        if (edit.nodesToCreate.front().created)
            scene_.selectOnlyNode(dropped);
        else
            scene_.deselectAll();
        return edit.nodesToCreate.front();
    }

    // Every contraption has its node, every connection its item, with the
    // same names, pins, places, ends and selection; nothing else is shown.
    void expectSceneMirrorsPatch(const std::string& where)
    {
        endEvent();
        SCOPED_TRACE(where);
        std::set<PatcherNode*> expectedNodes;
        for (const ProcessingNode* processingNode : graph().nodes()) {
            SignalProcessor* contraption = processingNode->contraption();
            ContraptionView* contraptionView = view(contraption);
            ASSERT_NE(contraptionView, nullptr) << contraption->name();
            PatcherNode* item = node(contraption);
            ASSERT_NE(item, nullptr) << contraption->name();
            ASSERT_NE(std::find(scene_.nodes().begin(), scene_.nodes().end(), item), scene_.nodes().end())
                << contraption->name();
            expectedNodes.insert(item);
            EXPECT_EQ(item->modelNode(), contraptionView);
            EXPECT_EQ(item->labelText().toStdString(), contraption->name());
            EXPECT_EQ(item->audioInletCount(), contraption->audioInletCount());
            EXPECT_EQ(item->audioOutletCount(), contraption->audioOutletCount());
            EXPECT_EQ(item->midiInletCount(), contraption->midiInletCount());
            EXPECT_EQ(item->midiOutletCount(), contraption->midiOutletCount());
            EXPECT_EQ(item->pos(), QPointF(contraptionView->patcherX(), contraptionView->patcherY()))
                << contraption->name();
            EXPECT_TRUE(item->isVisible());
            EXPECT_EQ(item->state(), PatcherNode::NodeNormal);
            EXPECT_EQ(item->isSelected(), selection().isContraptionSelected(contraptionView))
                << contraption->name();
        }
        EXPECT_EQ(std::set<PatcherNode*>(scene_.nodes().begin(), scene_.nodes().end()), expectedNodes);
        EXPECT_EQ(scene_.nodes().size(), graph().nodes().size());

        std::set<PatcherConnection*> expectedConnections;
        auto checkConnection = [&](ProcessingConnection* connection, int type) {
            PatcherConnection* item = scene_.findConnectionByModel(connection);
            ASSERT_NE(item, nullptr);
            expectedConnections.insert(item);
            EXPECT_EQ(item->connectionType(), type);
            EXPECT_EQ(item->fromPort()->node(), node(connection->fromContraption()));
            EXPECT_EQ(item->toPort()->node(), node(connection->toContraption()));
            EXPECT_EQ(item->fromPort()->index(), connection->fromOutlet());
            EXPECT_EQ(item->toPort()->index(), connection->toInlet());
            EXPECT_EQ(item->fromPort()->direction(), OUTLET_PORT);
            EXPECT_EQ(item->toPort()->direction(), INLET_PORT);
            EXPECT_EQ(item->fromPoint(), item->fromPort()->scenePos());
            EXPECT_EQ(item->toPoint(), item->toPort()->scenePos());
            const bool selected = type == AUDIO_PORT ? selection().isAudioConnectionSelected(connection)
                                                     : selection().isMidiConnectionSelected(connection);
            EXPECT_EQ(item->isSelected(), selected);
        };
        for (ProcessingConnection* connection : graph().audioConnections())
            checkConnection(connection, AUDIO_PORT);
        for (ProcessingConnection* connection : graph().midiConnections())
            checkConnection(connection, MIDI_PORT);
        EXPECT_EQ(std::set<PatcherConnection*>(scene_.connections().begin(), scene_.connections().end()),
                  expectedConnections);
        EXPECT_EQ(scene_.connections().size(),
                  graph().audioConnections().size() + graph().midiConnections().size());
        // Selected nodes in the scene's own list, in stacking order.
        std::vector<PatcherNode*> selectedInOrder;
        for (PatcherNode* item : scene_.nodes())
            if (item->isSelected())
                selectedInOrder.push_back(item);
        EXPECT_EQ(scene_.selectedNodes(), selectedInOrder);
    }

    testsupport::ScratchFolder folder_;
    VLDocument document_;
    RecordingPanel panel_;
    std::unique_ptr<VLPatchModel> model_;
    RecordingPatchModel recorder_;
    PatcherScene scene_;
    std::vector<ShownMessage> shown_;
    // Boxes are answered here, through the program's facade, and recorded.
    VLMessageBox::ScopedAnswerer answerer_{[this](const VLMessageBox::Request& request) {
        EXPECT_EQ(request.icon, VLMessageBox::Critical);
        EXPECT_EQ(request.parent, nullptr);
        shown_.push_back({request.title, request.text});
        return QMessageBox::Ok;
    }};
};

} // namespace patchertest
