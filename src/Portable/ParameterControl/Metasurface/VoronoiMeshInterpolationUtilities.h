#pragma once

#include "Portable/ParameterControl/Metasurface/SnapshotWeight.h"
#include "Portable/Utility/VoronoiMesh.h"

#include <cstdint>
#include <vector>

// A triangle of the natural-neighbour cavity: its corners as indices into the
// workspace's vertex list (counter-clockwise), the circumcentre the mesh
// stores for it, the same centre in full precision (the stored one is
// rounded to float), and the edge that has it on its left.
struct NaturalNeighbourTriangle
{
    int32_t i = 0;
    int32_t j = 0;
    int32_t k = 0;
    const VoronoiMesh::Point* circumcentre = nullptr;
    VoronoiMesh::Position centre;
    const VoronoiMesh::Edge* edge = nullptr;
};

// The lists naturalNeighbourWeights works in, one workspace per user (the
// audio thread's interpolation, the Metasurface window's colour field). All
// room is reserved at construction, on the GUI thread; the functions below
// empty the lists without releasing memory and never let one grow past what
// was reserved, so a user on the audio thread never allocates. The capacity
// counts vertices: a workspace made for at least as many vertices as its mesh
// holds (the three outer ones included) never runs out of room.
class NaturalNeighbourWorkspace
{
public:
    // Enough for 128 snapshots placed with their eight mirror images, and the
    // three outer vertices.
    static constexpr int32_t defaultCapacity = 1155;

    explicit NaturalNeighbourWorkspace(int32_t capacity = defaultCapacity);

    int32_t capacity() const { return capacity_; }

    // The natural-neighbour candidates; entries 0, 1, 2 are the corners of the
    // triangle that contains the query point.
    std::vector<const VoronoiMesh::Point*> vertices;
    // The triangles whose circumcircle contains the query point (room for
    // twice the capacity: a triangulation has about two triangles a vertex).
    std::vector<NaturalNeighbourTriangle> triangles;
    // Per vertex: the area the query point's cell takes from its cell (twice
    // it), squared once the weights are made.
    std::vector<double> areas;
    // The result: per placed vertex, its client data and its weight.
    std::vector<SnapshotWeight> weights;
    // Room for CompiledDocumentSnapshots::interpolate.
    std::vector<SnapshotWeight> scratch;

private:
    int32_t capacity_;
};

// The weights of the placed points of mesh for the position (x, y) of the unit
// square: Sibson's natural-neighbour coordinates, computed from the
// circumcentres of the cavity triangles, then squared and normalised
// (squaring sharpens the blend around each point). The circumcentres are
// taken in full precision: near a triangle side the new Voronoi vertices run
// far away, and only exact cancellation keeps the areas right; a query point
// exactly on a side is moved off it by a billionth first. The result is in workspace.weights:
// one entry per natural neighbour that is a placed point (client data not 0,
// or not an outer vertex), carrying its client data; outer vertices count in
// the normalisation but get no entry, so the weights sum to 1 only when no
// outer vertex is a natural neighbour. A query point that is exactly a
// vertex gets that vertex alone, with weight 1. x and y are moved by 0.00001,
// clamped to [0, 1] and rounded to float first.
//
// The mesh is only read; queryData (may be null) is the caller's walk hint.
// Any thread that owns the mesh copy and the workspace; allocates nothing.
void naturalNeighbourWeights(const VoronoiMesh& mesh, NaturalNeighbourWorkspace& workspace,
                             VoronoiMesh::QueryData* queryData, double x, double y);

// The cavity a point inserted at position would open (Bowyer and Watson): the
// triangles whose circumcircle contains it, found outwards from the triangle
// that contains it, and their corners, into workspace.triangles and
// workspace.vertices. Allocates nothing; stops adding when a list is full.
void naturalNeighbourInsertQuery(const VoronoiMesh& mesh, VoronoiMesh::Position position,
                                 NaturalNeighbourWorkspace& workspace, VoronoiMesh::QueryData* queryData);
