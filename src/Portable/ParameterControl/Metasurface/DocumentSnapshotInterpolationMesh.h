#pragma once

#include "Portable/Foundation/Notifier.h"
#include "Portable/Utility/VoronoiMesh.h"
#include "Portable/XML/Dom.h"

#include <cstdint>
#include <list>
#include <memory>

class Document;
class DocumentSnapshot;
class DocumentSnapshotCollection;
class PlacedDocumentSnapshotReference;
class XmlWriter;

// The Metasurface plane of a document: the unit square on which stored
// snapshots are placed as points (a snapshot may be placed several times),
// all of them in one VoronoiMesh that the Metasurface window draws and the
// pseudo-contraption copies for interpolation. Saved as "metasurface-points"
// inside the document's "metasurface", after the snapshots.
//
// Placements are not undoable.
//
// Thread: the GUI thread; the audio thread works on copies of the mesh.
class DocumentSnapshotInterpolationMesh
{
public:
    using Points = std::list<std::unique_ptr<PlacedDocumentSnapshotReference>>;
    using PointIterator = Points::iterator;

    // Two placed points closer than twice this cannot coexist.
    static constexpr double epsilon = 0.001;

    // document: marked modified by edits; may be null. collection: outlives
    // the mesh; deleting one of its snapshots removes that snapshot's points.
    DocumentSnapshotInterpolationMesh(Document* document, DocumentSnapshotCollection& collection);
    ~DocumentSnapshotInterpolationMesh();

    DocumentSnapshotInterpolationMesh(const DocumentSnapshotInterpolationMesh&) = delete;
    DocumentSnapshotInterpolationMesh& operator=(const DocumentSnapshotInterpolationMesh&) = delete;

    // Places the snapshot (of the collection) at (x, y) in [0, 1]: the new
    // point, or points().end() when it would lie too close to another one
    // (nothing is then sent). Sends placed, changed unless a batch is open,
    // and marks the document modified.
    PointIterator placeSnapshotAt(DocumentSnapshot& snapshot, double x, double y);
    // Sends removed, destroys the point, changed unless batched, modified.
    void removePoint(PointIterator position);
    // Removes every point (changed and modified once, when there were any).
    void reset();

    Points& points() { return points_; }
    const Points& points() const { return points_; }
    DocumentSnapshotCollection& collection() const { return collection_; }
    const VoronoiMesh& mesh() const { return *mesh_; }
    VoronoiMesh& mesh() { return *mesh_; }
    VoronoiMesh::QueryData* queryData() const { return queryData_; }

    void beginBatchUpdate();
    void endBatchUpdate();

    // Reads the first "metasurface-points" below root. A point is placed only
    // when its "snapshot-index" names a slot that holds a snapshot and x and
    // y lie in [0, 1]; points the mesh refuses are dropped. Changed is sent
    // once; the document is not marked modified.
    void readXml(const InstancePtr<DOM::Element>& root);
    void writeXml(XmlWriter& writer) const;

    ChainingNotifier<Notification<PlacedDocumentSnapshotReference>>& pointPlacedNotifier()
    {
        return pointPlacedNotifier_;
    }
    ChainingNotifier<Notification<PlacedDocumentSnapshotReference>>& pointRemovedNotifier()
    {
        return pointRemovedNotifier_;
    }
    ChainingNotifier<Notification<PlacedDocumentSnapshotReference>>& pointMovedNotifier()
    {
        return pointMovedNotifier_;
    }
    NonChainingNotifier<Notification<DocumentSnapshotInterpolationMesh>>& changedNotifier()
    {
        return changedNotifier_;
    }

    // For the points.
    void markDocumentModified();

private:
    PointIterator insertPlaced(DocumentSnapshot& snapshot, float x, float y);
    void destroyPoint(PointIterator position);
    void notifyChangedUnlessBatched();
    void snapshotAboutToBeDeleted(const Notification<DocumentSnapshot>& notification);
    void pointMoved(const Notification<PlacedDocumentSnapshotReference>& notification);

    Document* document_;
    std::unique_ptr<VoronoiMesh> mesh_;
    VoronoiMesh::QueryData* queryData_;
    Points points_;
    DocumentSnapshotCollection& collection_;
    int32_t batchUpdateCount_ = 0;
    ChainingNotifier<Notification<PlacedDocumentSnapshotReference>> pointPlacedNotifier_;
    ChainingNotifier<Notification<PlacedDocumentSnapshotReference>> pointRemovedNotifier_;
    ChainingNotifier<Notification<PlacedDocumentSnapshotReference>> pointMovedNotifier_;
    NonChainingNotifier<Notification<DocumentSnapshotInterpolationMesh>> changedNotifier_;
};
