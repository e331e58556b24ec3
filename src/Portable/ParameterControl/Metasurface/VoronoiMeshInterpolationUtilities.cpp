#include "Portable/ParameterControl/Metasurface/VoronoiMeshInterpolationUtilities.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/Utility/FloatRounding.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

using Edge = VoronoiMesh::Edge;
using Point = VoronoiMesh::Point;
using Position = VoronoiMesh::Position;

// Empties a list and keeps its memory.
template <class T>
void empty(std::vector<T>& v)
{
    const std::size_t oldCapacity = v.capacity();
    v.clear();
    VL_ASSERT_MSG(v.capacity() == oldCapacity, "v.capacity() == oldCapacity");
    VL_ASSERT_MSG(v.size() == 0, "v.size() == 0");
    VL_ASSERT_MSG(v.empty(), "v.empty()");
}

bool isOuterFace(const Edge* leftFaceEdge)
{
    return leftFaceEdge->leftCircumcentre()->z == VoronoiMesh::zAtInfinity;
}

double squaredDistance(Position a, Position b)
{
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// The index of the vertex in the list, appended when new; -1 when the list
// is full.
int32_t vertexIndex(std::vector<const Point*>& vertices, const Point* vertex)
{
    for (std::size_t i = 0; i < vertices.size(); ++i)
        if (vertices[i] == vertex)
            return static_cast<int32_t>(i);
    if (vertices.size() == vertices.capacity())
        return -1;
    vertices.push_back(vertex);
    return static_cast<int32_t>(vertices.size() - 1);
}

bool isListed(const std::vector<NaturalNeighbourTriangle>& triangles, const Edge* leftFaceEdge)
{
    const Edge* second = leftFaceEdge->lnext();
    const Edge* third = second->lnext();
    for (const NaturalNeighbourTriangle& t : triangles)
        if (t.edge == leftFaceEdge || t.edge == second || t.edge == third)
            return true;
    return false;
}

// The circumcentre of the triangle on the left of e, in full precision; the
// stored one for a flat triangle.
Position centreOf(const Edge* e)
{
    Position centre = e->leftCircumcentre()->position();
    VoronoiMesh::exactCircumcentre(e->org()->position(), e->dest()->position(),
                                   e->lnext()->dest()->position(), centre);
    return centre;
}

// Adds up twice the areas that q's new cell takes from each vertex's cell,
// triangle by triangle of the cavity; false when q lies on a side of one of
// them (the new Voronoi vertex of that side is at infinity).
bool accumulateAreas(NaturalNeighbourWorkspace& workspace, Position q)
{
    std::vector<double>& areas = workspace.areas;
    empty(areas);
    areas.resize(workspace.vertices.size(), 0.0);
    bool exact = true;
    for (const NaturalNeighbourTriangle& t : workspace.triangles) {
        const Position vi = workspace.vertices[static_cast<std::size_t>(t.i)]->position();
        const Position vj = workspace.vertices[static_cast<std::size_t>(t.j)]->position();
        const Position vk = workspace.vertices[static_cast<std::size_t>(t.k)]->position();
        // A flat triangle can only come of rounding; it takes no area.
        if (!(VoronoiMesh::orientation(vi, vj, vk) > 0.0))
            continue;
        const Position c = t.centre;
        Position cjk = vk;
        Position cki = vi;
        Position cij = vj;
        exact = VoronoiMesh::exactCircumcentre(q, vj, vk, cjk) && exact;
        exact = VoronoiMesh::exactCircumcentre(q, vk, vi, cki) && exact;
        exact = VoronoiMesh::exactCircumcentre(q, vi, vj, cij) && exact;
        areas[static_cast<std::size_t>(t.i)] += (cij.y - c.y) * (cki.x - c.x) - (cki.y - c.y) * (cij.x - c.x);
        areas[static_cast<std::size_t>(t.j)] += (cjk.y - c.y) * (cij.x - c.x) - (cij.y - c.y) * (cjk.x - c.x);
        areas[static_cast<std::size_t>(t.k)] += (cki.y - c.y) * (cjk.x - c.x) - (cjk.y - c.y) * (cki.x - c.x);
    }
    return exact;
}

double clampedCoordinate(double value)
{
    if (!std::isfinite(value))
        return 0.0;
    return roundToFloat(std::clamp(value + 0.00001, 0.0, 1.0));
}

} // namespace

NaturalNeighbourWorkspace::NaturalNeighbourWorkspace(int32_t capacity) : capacity_(std::max(capacity, 3))
{
    const auto n = static_cast<std::size_t>(capacity_);
    vertices.reserve(n);
    triangles.reserve(2 * n);
    areas.reserve(n);
    weights.reserve(n);
    scratch.reserve(n);
}

void naturalNeighbourInsertQuery(const VoronoiMesh& mesh, Position position,
                                 NaturalNeighbourWorkspace& workspace, VoronoiMesh::QueryData* queryData)
{
    std::vector<const Point*>& vertices = workspace.vertices;
    std::vector<NaturalNeighbourTriangle>& triangles = workspace.triangles;
    empty(vertices);
    empty(triangles);

    const Edge* e = mesh.locate(position, queryData);
    if (isOuterFace(e))
        return;
    vertices.push_back(e->org());
    vertices.push_back(e->lnext()->org());
    vertices.push_back(e->lnext()->lnext()->org());
    triangles.push_back({0, 1, 2, e->leftCircumcentre(), centreOf(e), e});

    // Outwards across the sides of every triangle found so far: the cavity
    // is connected, and a neighbour belongs to it when its circumcircle holds
    // the point (on the circle counts).
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        const Edge* side = triangles[t].edge;
        for (int s = 0; s < 3; ++s, side = side->lnext()) {
            const Edge* across = side->sym();
            if (isOuterFace(across) || isListed(triangles, across))
                continue;
            const Position centre = centreOf(across);
            if (squaredDistance(centre, across->org()->position()) < squaredDistance(centre, position))
                continue;
            if (triangles.size() == triangles.capacity())
                return;
            const int32_t i = vertexIndex(vertices, across->org());
            const int32_t j = vertexIndex(vertices, across->dest());
            const int32_t k = vertexIndex(vertices, across->lnext()->dest());
            if (i < 0 || j < 0 || k < 0)
                return;
            triangles.push_back({i, j, k, across->leftCircumcentre(), centre, across});
        }
    }
}

void naturalNeighbourWeights(const VoronoiMesh& mesh, NaturalNeighbourWorkspace& workspace,
                             VoronoiMesh::QueryData* queryData, double x, double y)
{
    std::vector<SnapshotWeight>& weights = workspace.weights;
    empty(weights);

    const Position q{clampedCoordinate(x), clampedCoordinate(y)};
    naturalNeighbourInsertQuery(mesh, q, workspace, queryData);
    const std::vector<const Point*>& vertices = workspace.vertices;
    if (vertices.size() < 3)
        return;

    const auto isPlaced = [&mesh](const Point* v) { return v->clientData != 0 || !mesh.isOuterVertex(v); };

    // On a vertex: that vertex alone (nothing for an outer one).
    for (int32_t c = 0; c < 3; ++c) {
        const Point* corner = vertices[static_cast<std::size_t>(c)];
        if (corner->x == q.x && corner->y == q.y) {
            if (isPlaced(corner))
                weights.push_back({corner->clientData, 1.0});
            return;
        }
    }

    if (!accumulateAreas(workspace, q)) {
        // On a side of a cavity triangle: Sibson's coordinates are
        // continuous, so a point a hair away (towards the square's middle)
        // gives them.
        const Position moved{q.x + (q.x < 0.5 ? 1e-9 : -1e-9), q.y + (q.y < 0.5 ? 1.7e-9 : -1.7e-9)};
        naturalNeighbourInsertQuery(mesh, moved, workspace, queryData);
        if (workspace.vertices.size() < 3)
            return;
        accumulateAreas(workspace, moved);
    }

    std::vector<double>& areas = workspace.areas;
    double total = 0.0;
    for (double& area : areas) {
        area *= area;
        total += area;
    }
    const double factor = total > 0.0 ? 1.0 / total : 0.0;
    for (std::size_t i = 0; i < vertices.size(); ++i)
        if (areas[i] > 0.0 && isPlaced(vertices[i]))
            weights.push_back({vertices[i]->clientData, factor * areas[i]});
}
