/*
 * Places snapshots on the unit square, keeps the placements in one Voronoi mesh, and saves and
 * loads them. A placement enters the mesh as nine vertices, itself and eight mirror images, or not
 * at all. Its notifiers are linked to those of the owning object, so a listener there hears about
 * the points together. Adding goes through insertPlaced and removing through destroyPoint; the
 * callers then send changed, which an open batch holds back. Points use the owner's mesh and query
 * data up to their destruction, so they have to go before either of those.
 */
#include "Portable/ParameterControl/Metasurface/DocumentSnapshotInterpolationMesh.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/Foundation/Document.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshot.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshotCollection.h"
#include "Portable/ParameterControl/Metasurface/PlacedDocumentSnapshotReference.h"
#include "Portable/Utility/FloatRounding.h"
#include "Portable/XML/ChildElementIterator.h"
#include "Portable/XML/XmlReading.h"
#include "Portable/XML/XmlWriter.h"

namespace {

// The outer triangle around the unit square (centre 0.5, 0.5; width and
// height 1) and the reference point far above it.
std::unique_ptr<VoronoiMesh> makeUnitSquareMesh()
{
    // The corners come out at (0.5, -5.5), (6.5, 4.5) and (-5.5, 4.5). Mirror images of points in
    // [0, 1] reach from -1.1 to 2.1 on both axes and must fit inside: at y = -1.1 the triangle
    // spans x from -2.14 to 3.14.
    const double cx = 0.5;
    const double cy = 0.5;
    const double top = cy + 4.0;
    const double bottom = cy - 6.0;
    return std::make_unique<VoronoiMesh>(VoronoiMesh::Position{cx, bottom},
                                         VoronoiMesh::Position{cx + 6.0, top},
                                         VoronoiMesh::Position{cx - 6.0, top},
                                         VoronoiMesh::Position{0.0, roundToFloat(top + (top - bottom) * 1e6)},
                                         DocumentSnapshotInterpolationMesh::epsilon);
}

} // namespace

// ---- PlacedDocumentSnapshotReference ------------------------------------------------

PlacedDocumentSnapshotReference::PlacedDocumentSnapshotReference(DocumentSnapshotInterpolationMesh& owner,
                                                                 DocumentSnapshot& snapshot, float x, float y)
    : owner_(owner), x_(x), y_(y), snapshot_(snapshot)
{
    // The owner listens on its own notifiers, not on those of the points, so without these links a
    // move would not reach its pointMoved.
    placedNotifier_.parent_ = &owner.pointPlacedNotifier();
    removedNotifier_.parent_ = &owner.pointRemovedNotifier();
    movedNotifier_.parent_ = &owner.pointMovedNotifier();
    meshVertices_.reserve(9);
}

PlacedDocumentSnapshotReference::~PlacedDocumentSnapshotReference()
{
    // A point whose enterMesh was refused holds no vertices, so there is nothing to take out.
    if (inMesh_)
        leaveMesh();
}

// Inserts a 3 by 3 grid of vertices that carry the same snapshot id, so an image stands for the
// same snapshot as the point. False means the point is outside the mesh, with no vertices left
// behind.
bool PlacedDocumentSnapshotReference::enterMesh()
{
    VL_ASSERT_MSG(!inMesh_, "!inMesh_");
    VoronoiMesh& mesh = owner_.mesh();
    const double x = x_;
    const double y = y_;
    // Mirrored in x = -0.05 and x = 1.05, and likewise in y.
    const double xs[3] = {roundToFloat(-x - 0.1), x, roundToFloat(2.1 - x)};
    // For 0.25 the three values are -0.35, 0.25 and 1.85. The mirror lines lie 0.05 outside the
    // square, so a point on the edge, at 0, has its image at -0.1 and does not collide with it.
    const double ys[3] = {roundToFloat(-y - 0.1), y, roundToFloat(2.1 - y)};
    for (double my : ys) {
        for (double mx : xs) {
            VoronoiMesh::Point* vertex = mesh.insertPoint(owner_.queryData(), mx, my, 0.0, snapshot_.id());
            // A refusal can come at any of the nine, so the vertices inserted before it are taken
            // out again.
            if (vertex == nullptr) {
                for (VoronoiMesh::Point* inserted : meshVertices_)
                    mesh.removePoint(owner_.queryData(), *inserted);
                meshVertices_.clear();
                return false;
            }
            meshVertices_.push_back(vertex);
        }
    }
    inMesh_ = true;
    return true;
}

void PlacedDocumentSnapshotReference::leaveMesh()
{
    VL_ASSERT_MSG(inMesh_, "inMesh_");
    VoronoiMesh& mesh = owner_.mesh();
    for (VoronoiMesh::Point* vertex : meshVertices_)
        mesh.removePoint(owner_.queryData(), *vertex);
    meshVertices_.clear();
    inMesh_ = false;
}

// Moves the point, or puts it back where it was when the new place is refused. False is returned
// when the old place is refused as well: the point then stays in the owner's list but has no
// vertices. A point outside the mesh just takes the new coordinates and is not inserted.
bool PlacedDocumentSnapshotReference::moveTo(float x, float y)
{
    if (!inMesh_) {
        x_ = x;
        y_ = y;
        movedNotifier_.notify(Notification<PlacedDocumentSnapshotReference>(this));
        owner_.markDocumentModified();
        return true;
    }
    const float oldX = x_;
    const float oldY = y_;
    // Its own vertices must go first, or they would get in the way of a move shorter than the
    // minimum distance.
    leaveMesh();
    x_ = x;
    y_ = y;
    if (enterMesh()) {
        movedNotifier_.notify(Notification<PlacedDocumentSnapshotReference>(this));
        owner_.markDocumentModified();
        return true;
    }
    x_ = oldX;
    y_ = oldY;
    // Back at the old place nothing has changed for listeners, so no notification is sent and the
    // document is not marked.
    if (enterMesh())
        return true;
    movedNotifier_.notify(Notification<PlacedDocumentSnapshotReference>(this));
    owner_.markDocumentModified();
    return false;
}

// ---- DocumentSnapshotInterpolationMesh ---------------------------------------------

DocumentSnapshotInterpolationMesh::DocumentSnapshotInterpolationMesh(Document* document,
                                                                     DocumentSnapshotCollection& collection)
    : document_(document), mesh_(makeUnitSquareMesh()), queryData_(mesh_->createQueryData()),
      collection_(collection)
{
    collection_.snapshotAboutToBeDeletedNotifier().addListener(
        this, &DocumentSnapshotInterpolationMesh::snapshotAboutToBeDeleted);
    pointMovedNotifier_.addListener(this, &DocumentSnapshotInterpolationMesh::pointMoved);
}

DocumentSnapshotInterpolationMesh::~DocumentSnapshotInterpolationMesh()
{
    collection_.snapshotAboutToBeDeletedNotifier().removeListener(
        this, &DocumentSnapshotInterpolationMesh::snapshotAboutToBeDeleted);
    pointMovedNotifier_.removeListener(this, &DocumentSnapshotInterpolationMesh::pointMoved);
    // The point destructor still uses the mesh and the query data, so the list is emptied before
    // those are released. Removed is sent for the points, but changed is not.
    while (!points_.empty())
        destroyPoint(points_.begin());
    mesh_->removeQueryData(queryData_);
    queryData_ = nullptr;
    mesh_.reset();
}

void DocumentSnapshotInterpolationMesh::markDocumentModified()
{
    if (document_ != nullptr)
        document_->setModified();
}

void DocumentSnapshotInterpolationMesh::notifyChangedUnlessBatched()
{
    if (batchUpdateCount_ == 0)
        changedNotifier_.notify(Notification<DocumentSnapshotInterpolationMesh>(this));
}

// Batches nest: the count gets back to zero at the outermost endBatchUpdate, which then sends
// changed once, whether or not anything was altered.
void DocumentSnapshotInterpolationMesh::beginBatchUpdate()
{
    ++batchUpdateCount_;
}

void DocumentSnapshotInterpolationMesh::endBatchUpdate()
{
    VL_ASSERT(batchUpdateCount_ > 0);
    --batchUpdateCount_;
    notifyChangedUnlessBatched();
}

// Leaves changed and the modified mark to the caller, which lets readXml share it with
// placeSnapshotAt. The list keeps iterators to other points valid.
DocumentSnapshotInterpolationMesh::PointIterator
DocumentSnapshotInterpolationMesh::insertPlaced(DocumentSnapshot& snapshot, float x, float y)
{
    auto point = std::make_unique<PlacedDocumentSnapshotReference>(*this, snapshot, x, y);
    // A refused point is dropped here, before it has been listed or announced.
    if (!point->enterMesh())
        return points_.end();
    points_.push_back(std::move(point));
    const PointIterator placed = std::prev(points_.end());
    (*placed)->placedNotifier().notify(Notification<PlacedDocumentSnapshotReference>(placed->get()));
    return placed;
}

DocumentSnapshotInterpolationMesh::PointIterator
DocumentSnapshotInterpolationMesh::placeSnapshotAt(DocumentSnapshot& snapshot, double x, double y)
{
    const PointIterator placed = insertPlaced(snapshot, static_cast<float>(x), static_cast<float>(y));
    if (placed == points_.end())
        return placed;
    notifyChangedUnlessBatched();
    markDocumentModified();
    return placed;
}

// Removed goes out while the point is still listed and in the mesh, so listeners can read it.
// Callers send changed afterwards, when its vertices are gone.
void DocumentSnapshotInterpolationMesh::destroyPoint(PointIterator position)
{
    (*position)->removedNotifier().notify(Notification<PlacedDocumentSnapshotReference>(position->get()));
    points_.erase(position); // leaves the mesh
}

void DocumentSnapshotInterpolationMesh::removePoint(PointIterator position)
{
    destroyPoint(position);
    notifyChangedUnlessBatched();
    markDocumentModified();
}

void DocumentSnapshotInterpolationMesh::reset()
{
    if (points_.empty())
        return;
    while (!points_.empty())
        destroyPoint(points_.begin());
    notifyChangedUnlessBatched();
    markDocumentModified();
}

void DocumentSnapshotInterpolationMesh::snapshotAboutToBeDeleted(
    const Notification<DocumentSnapshot>& notification)
{
    bool removed = false;
    for (auto i = points_.begin(); i != points_.end();) {
        // Taken before the erase, which invalidates the iterator of the erased point alone. The
        // walk goes on to the end because one snapshot can have several points; they share one
        // changed notification.
        const auto next = std::next(i);
        if (&(*i)->snapshot() == notification.subject()) {
            destroyPoint(i);
            removed = true;
        }
        i = next;
    }
    if (!removed)
        return;
    notifyChangedUnlessBatched();
    markDocumentModified();
}

void DocumentSnapshotInterpolationMesh::pointMoved(const Notification<PlacedDocumentSnapshotReference>&)
{
    notifyChangedUnlessBatched();
}

// Adds to the points already placed; it does not clear them first.
void DocumentSnapshotInterpolationMesh::readXml(const InstancePtr<DOM::Element>& root)
{
    beginBatchUpdate();
    const InstancePtr<DOM::Element> list = findDescendantElement(root, "metasurface-points");
    for (ChildElementIterator i(list, "metasurface-point"); i.current(); i.next()) {
        const int32_t index = attributeAsLong(i.current(), "snapshot-index", -1);
        const float x = static_cast<float>(attributeAsDouble(i.current(), "x", -1.0));
        const float y = static_cast<float>(attributeAsDouble(i.current(), "y", -1.0));
        // The negated form also rejects NaN. A missing coordinate reads as -1 and fails the same
        // test.
        if (!(x >= 0.0f && x <= 1.0f && y >= 0.0f && y <= 1.0f))
            continue;
        // A point of an empty slot would have nothing to stand for, and
        // could not be written back.
        DocumentSnapshot* snapshot = collection_.snapshotAt(index);
        if (snapshot == nullptr)
            continue;
        insertPlaced(*snapshot, x, y);
    }
    endBatchUpdate();
}

void DocumentSnapshotInterpolationMesh::writeXml(XmlWriter& writer) const
{
    writer.beginElement("metasurface-points");
    for (const auto& point : points_) {
        // The slot is saved, not the snapshot's id. Deleting a snapshot removes its points first,
        // which is what the assertion relies on.
        const int32_t snapshotIndex = collection_.indexOfSnapshot(&point->snapshot());
        VL_ASSERT_MSG(snapshotIndex != -1, "snapshotIndex != -1");
        writer.beginEmptyElement("metasurface-point");
        writer.longAttribute("snapshot-index", snapshotIndex);
        writer.doubleAttribute("x", point->x());
        writer.doubleAttribute("y", point->y());
        writer.endElement();
    }
    writer.endElement();
}
