#pragma once

#include "Portable/Foundation/Notifier.h"
#include "Portable/Utility/VoronoiMesh.h"

#include <vector>

class DocumentSnapshot;
class DocumentSnapshotInterpolationMesh;

// A snapshot placed on the Metasurface plane at (x, y) of the unit square.
// While it is in the mesh it stands there nine times: as itself and as its
// mirror images in the lines x = -0.05, x = 1.05, y = -0.05 and y = 1.05, so
// that the Voronoi cells of the placed points end at those lines. Its mesh
// points carry the snapshot's id as client data.
//
// Thread: the GUI thread.
class PlacedDocumentSnapshotReference
{
public:
    // Not in the mesh yet. The snapshot outlives the point (its deletion
    // removes the point first).
    PlacedDocumentSnapshotReference(DocumentSnapshotInterpolationMesh& owner, DocumentSnapshot& snapshot,
                                    float x, float y);
    // Leaves the mesh when in it.
    ~PlacedDocumentSnapshotReference();

    PlacedDocumentSnapshotReference(const PlacedDocumentSnapshotReference&) = delete;
    PlacedDocumentSnapshotReference& operator=(const PlacedDocumentSnapshotReference&) = delete;

    // Inserts the nine points; false, with none of them left inserted, when
    // one would lie too close to a point already in the mesh. Must not be in
    // the mesh.
    bool enterMesh();
    // Must be in the mesh.
    void leaveMesh();
    // Out of the mesh: stores the position, notifies moved, marks the document
    // modified, true. In the mesh: moves there when it can (moved, modified,
    // true); else goes back to where it was (true, nothing sent); else stays
    // out of the mesh at its old position (moved, modified, false).
    bool moveTo(float x, float y);

    bool isInMesh() const { return inMesh_; }
    float x() const { return x_; }
    float y() const { return y_; }
    DocumentSnapshot& snapshot() const { return snapshot_; }
    const std::vector<VoronoiMesh::Point*>& meshVertices() const { return meshVertices_; }

    ChainingNotifier<Notification<PlacedDocumentSnapshotReference>>& placedNotifier()
    {
        return placedNotifier_;
    }
    ChainingNotifier<Notification<PlacedDocumentSnapshotReference>>& removedNotifier()
    {
        return removedNotifier_;
    }
    ChainingNotifier<Notification<PlacedDocumentSnapshotReference>>& movedNotifier()
    {
        return movedNotifier_;
    }

private:
    DocumentSnapshotInterpolationMesh& owner_;
    bool inMesh_ = false;
    std::vector<VoronoiMesh::Point*> meshVertices_;
    float x_;
    float y_;
    DocumentSnapshot& snapshot_;
    ChainingNotifier<Notification<PlacedDocumentSnapshotReference>> placedNotifier_;
    ChainingNotifier<Notification<PlacedDocumentSnapshotReference>> removedNotifier_;
    ChainingNotifier<Notification<PlacedDocumentSnapshotReference>> movedNotifier_;
};
