/*
 * Keeps a Delaunay triangulation of points inside a fixed outer triangle, along with the
 * circumcentres that form its Voronoi dual. Each quad groups four linked edges: 0 and 2 run
 * between vertices, while 1 and 3 carry the circumcentres on the two sides. Insertion and removal
 * find their place with locate, rewire edges through splice, connect, deleteEdge and swap, and
 * then refresh the circumcentres of the triangles they changed. The three outer sides are neither
 * flipped nor deleted, so startingEdge_, which is one of them, stays valid as the place where a
 * search without a better hint begins. Query datas remember the last edge found and are moved
 * aside when that edge is deleted.
 */
#include "Portable/Utility/VoronoiMesh.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/Utility/FloatRounding.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace {

using Position = VoronoiMesh::Position;

// Left squared to spare the root, so thresholds compared with it must be squared too.
double squaredDistance(Position a, Position b)
{
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// The in-circle determinant is positive beyond this threshold only, so that
// four (nearly) cocircular points keep the diagonal they have instead of
// flipping it back and forth.
constexpr long double inCircleThreshold = 1e-14L;

} // namespace

// ---- Geometry ---------------------------------------------------------------------

double VoronoiMesh::orientation(Position a, Position b, Position c)
{
    // Twice the signed area of the triangle: positive when a, b, c run counter-clockwise, zero
    // when they are collinear. For (0,0), (1,0), (0,1) it is 1 * 1 - 0 * 0 = 1.
    return (c.y - a.y) * (b.x - a.x) - (b.y - a.y) * (c.x - a.x);
}

// Whether d lies strictly inside the circle through a, b, c, which must be given
// counter-clockwise, as the sign turns round otherwise. With (1,0), (0,1), (-1,0) the determinant
// is 2 for d at (0,0), so true, and 0 for d at (0,-1) on the circle, so false.
bool VoronoiMesh::inCircle(Position a, Position b, Position c, Position d)
{
    // Relative to d, in extended precision: the squares of coordinates lose
    // the low bits a near-cocircular decision depends on in double.
    const long double adx = static_cast<long double>(a.x) - d.x;
    const long double ady = static_cast<long double>(a.y) - d.y;
    const long double bdx = static_cast<long double>(b.x) - d.x;
    const long double bdy = static_cast<long double>(b.y) - d.y;
    const long double cdx = static_cast<long double>(c.x) - d.x;
    const long double cdy = static_cast<long double>(c.y) - d.y;
    const long double aLift = adx * adx + ady * ady;
    const long double bLift = bdx * bdx + bdy * bdy;
    const long double cLift = cdx * cdx + cdy * cdy;
    const long double determinant =
        aLift * (bdx * cdy - bdy * cdx) - bLift * (adx * cdy - ady * cdx) + cLift * (adx * bdy - ady * bdx);
    return determinant > inCircleThreshold;
}

// Solves for the centre relative to a, which keeps the products small when the triangle lies far
// from the origin. For (0,0), (4,0), (0,2): d = 16, b2 = 16, c2 = 4, so the centre is (2 * 16 /
// 16, 4 * 4 / 16) = (2, 1).
bool VoronoiMesh::exactCircumcentre(Position a, Position b, Position c, Position& centre)
{
    // Rotated to start at the lowest corner, so that every side of a triangle
    // gets the very same centre whichever corner it names first.
    const auto lower = [](Position p, Position q) { return p.x < q.x || (p.x == q.x && p.y < q.y); };
    // Both branches rotate the corners cyclically and do not exchange two of them, so the
    // orientation, and with it the sign of d, is kept.
    if (lower(b, a) && !lower(c, b)) {
        const Position t = a;
        a = b;
        b = c;
        c = t;
    } else if (lower(c, a) && lower(c, b)) {
        const Position t = c;
        c = b;
        b = a;
        a = t;
    }
    const double bx = b.x - a.x;
    const double by = b.y - a.y;
    const double cx = c.x - a.x;
    const double cy = c.y - a.y;
    const double d = 2.0 * (bx * cy - by * cx);
    // Collinear corners have no centre. The caller's centre is left as it was, which
    // circumcentreAnyOrientation relies on for its fallback.
    if (d == 0.0 || !std::isfinite(d))
        return false;
    const double b2 = bx * bx + by * by;
    const double c2 = cx * cx + cy * cy;
    centre.x = a.x + (cy * b2 - by * c2) / d;
    centre.y = a.y + (bx * c2 - cx * b2) / d;
    return std::isfinite(centre.x) && std::isfinite(centre.y);
}

VoronoiMesh::Point VoronoiMesh::circumcentreAnyOrientation(Position a, Position b, Position c)
{
    // Collinear corners fall back to c, because exactCircumcentre returns before it writes
    // anything. The result is rounded only here, after the full calculation in double.
    Position centre = c;
    exactCircumcentre(a, b, c, centre);
    Point result;
    result.x = roundToFloat(centre.x);
    result.y = roundToFloat(centre.y);
    return result;
}

// Gives the centre only for corners in clockwise order; counter-clockwise or collinear ones yield
// c itself, rounded. (0,0), (0,2), (4,0) is clockwise, as the test value is 8, and gives (2, 1).
// The mesh's own triangles are counter-clockwise, so its methods call circumcentreAnyOrientation
// instead.
VoronoiMesh::Point VoronoiMesh::circumcentre(Position a, Position b, Position c)
{
    if ((a.x - b.x) * (c.y - b.y) - (a.y - b.y) * (c.x - b.x) > 0.0)
        return circumcentreAnyOrientation(a, b, c);
    Point result;
    result.x = roundToFloat(c.x);
    result.y = roundToFloat(c.y);
    return result;
}

// ---- Records ----------------------------------------------------------------------

VoronoiMesh::Point* VoronoiMesh::newPoint()
{
    auto* point = new Point;
    // Counts vertices and circumcentre records alike: a new mesh has 3 vertices and 3 quads with 2
    // records each, 9 in all. The destructor checks that the count returns to 0.
    ++allocatedPointCount_;
    return point;
}

void VoronoiMesh::freePoint(Point* point)
{
    VL_ASSERT_MSG(allocatedPointCount_ > 0, "allocatedPointCount_ > 0");
    --allocatedPointCount_;
    delete point;
}

VoronoiMesh::Point* VoronoiMesh::newVertex(double x, double y, double z, int32_t clientData)
{
    Point* vertex = newPoint();
    vertex->x = x;
    vertex->y = y;
    vertex->z = z;
    vertex->clientData = clientData;
    // Prepending makes the list run from the newest vertex to the oldest; the copy constructor has
    // to walk it backwards for that reason.
    vertex->nextVertex_ = firstVertex_;
    if (firstVertex_ != nullptr)
        firstVertex_->previousVertex_ = vertex;
    firstVertex_ = vertex;
    ++vertexCount_;
    return vertex;
}

// Unlinks and frees the vertex without looking at the edges, so the edges that start or end there
// must be gone first, as removePoint arranges.
void VoronoiMesh::freeVertex(Point* vertex)
{
    if (vertex->previousVertex_ != nullptr)
        vertex->previousVertex_->nextVertex_ = vertex->nextVertex_;
    else
        firstVertex_ = vertex->nextVertex_;
    if (vertex->nextVertex_ != nullptr)
        vertex->nextVertex_->previousVertex_ = vertex->previousVertex_;
    --vertexCount_;
    freePoint(vertex);
}

void VoronoiMesh::linkQuad(Quad* quad)
{
    quad->next = firstQuad_;
    if (firstQuad_ != nullptr)
        firstQuad_->previous = quad;
    firstQuad_ = quad;
    ++allocatedQuadCount_;
}

// Takes the quad off the list and the count but does not free it; the caller deletes the quad and
// its two circumcentre records.
void VoronoiMesh::unlinkQuad(Quad* quad)
{
    VL_ASSERT_MSG(allocatedQuadCount_ > 0, "allocatedQuadCount_ > 0");
    if (quad->previous != nullptr)
        quad->previous->next = quad->next;
    else
        firstQuad_ = quad->next;
    if (quad->next != nullptr)
        quad->next->previous = quad->previous;
    --allocatedQuadCount_;
}

// ---- Quad-edge primitives (Guibas and Stolfi) --------------------------------------

VoronoiMesh::Quad* VoronoiMesh::makeEdge()
{
    // The result is a lone edge, not yet attached to the mesh. Its two ends are separate vertices,
    // so edges 0 and 2 are each alone in their ring, while both sides are the same face, so the
    // dual edges 1 and 3 follow each other. The caller must set the data_ of edges 0 and 2.
    auto* quad = new Quad;
    Edge* e = quad->edges;
    for (int i = 0; i < 4; ++i) {
        e[i].rot_ = &e[(i + 1) % 4];
        e[i].quad_ = quad;
    }
    e[0].onext_ = &e[0];
    e[1].onext_ = &e[3];
    e[2].onext_ = &e[2];
    e[3].onext_ = &e[1];
    // Each quad owns a circumcentre record for each of its two sides. A triangle's centre is
    // therefore stored three times, once per side, and the copies have to be written together.
    e[1].data_ = newPoint();
    e[3].data_ = newPoint();
    linkQuad(quad);
    return quad;
}

// Exchanges the successors of a and b in their origin rings, and those of the matching dual edges.
// It joins the two rings if they are separate and cuts them apart if they are one, so calling it
// twice with the same edges undoes it.
void VoronoiMesh::splice(Edge* a, Edge* b)
{
    // All the old links are read before any is written, as each of the four assignments overwrites
    // a value that another one needs.
    Edge* alpha = a->onext_->rot_;
    Edge* beta = b->onext_->rot_;
    Edge* t1 = b->onext_;
    Edge* t2 = a->onext_;
    Edge* t3 = beta->onext_;
    Edge* t4 = alpha->onext_;
    a->onext_ = t1;
    b->onext_ = t2;
    alpha->onext_ = t3;
    beta->onext_ = t4;
}

// Adds an edge from the end of a to the start of b, so that a, the new edge and b share a left
// face. Both must border the same face beforehand. The new circumcentre records are not filled in
// here.
VoronoiMesh::Edge* VoronoiMesh::connect(Edge* a, Edge* b)
{
    Edge* e = makeEdge()->edges;
    e->data_ = a->dest();
    e->sym()->data_ = b->org();
    splice(e, a->lnext());
    splice(e->sym(), b);
    return e;
}

// Query datas hold plain edge pointers, so each one resting on this edge in either direction has
// to move before the quad is freed.
void VoronoiMesh::moveQueryDatasOff(Edge* e, Edge* refuge)
{
    for (QueryData* queryData : queryDatas_)
        if (queryData->edge == e || queryData->edge == e->sym())
            queryData->edge = refuge;
}

// Cuts the edge out at both ends and frees its quad with the two circumcentre records; the end
// vertices stay. The refuge must be an edge that outlives this call. startingEdge_ is not checked,
// so an outer side must not be passed in.
void VoronoiMesh::deleteEdge(Edge* e, Edge* queryDataRefuge)
{
    moveQueryDatasOff(e, queryDataRefuge);
    splice(e, e->oprev());
    splice(e->sym(), e->sym()->oprev());
    Quad* quad = e->quad_;
    freePoint(quad->edges[1].data_);
    freePoint(quad->edges[3].data_);
    unlinkQuad(quad);
    delete quad;
}

// Turns the edge into the other diagonal of the quadrilateral formed by its two triangles. An edge
// from (0,0) to (1,0) with corners (0.5,-1) and (0.5,1) beside it comes to run from (0.5,-1) to
// (0.5,1). The quad is reused, so pointers to it stay valid, but the circumcentres are now stale
// and the caller must update them.
bool VoronoiMesh::swap(Edge* e)
{
    for (Edge* outer : outerEdges_)
        if (e->quad_ == outer->quad_)
            return false;
    Edge* a = e->oprev();
    Edge* b = e->sym()->oprev();
    // With the same vertex on both sides, the flipped edge would start and end at one point.
    if (a->dest() == b->dest())
        return false;
    // The first two splices take the edge out of the rings at its old ends, and the next two
    // insert it at the new ones. a->lnext() and b->lnext() give the right places only once the
    // edge is out.
    splice(e, a);
    splice(e->sym(), b);
    splice(e, a->lnext());
    splice(e->sym(), b->lnext());
    e->data_ = a->dest();
    e->sym()->data_ = b->dest();
    return true;
}

bool VoronoiMesh::isOuterFace(const Edge* leftFaceEdge) const
{
    // The outside of the triangulation is recognised only by the z that the constructor gave its
    // records, so a real circumcentre must not carry that value.
    return leftFaceEdge->leftCircumcentre()->z == zAtInfinity;
}

// Recomputes the centre of the triangle to the left of e and writes it to the records of all three
// sides. The face must already be a triangle. The client data goes back to 0, so a value set by
// remapClientData does not outlive a change of the triangle.
void VoronoiMesh::updateLeftCircumcentre(Edge* e)
{
    if (isOuterFace(e))
        return;
    Edge* second = e->lnext();
    Edge* third = second->lnext();
    const Point centre =
        circumcentreAnyOrientation(e->org()->position(), second->org()->position(), third->org()->position());
    for (Edge* side : {e, second, third}) {
        Point* dual = side->leftCircumcentre();
        dual->x = centre.x;
        dual->y = centre.y;
        dual->z = 0.0;
        dual->clientData = 0;
    }
}

// Covers each triangle that meets at the spoke's origin by going once round its ring.
void VoronoiMesh::updateCircumcentresAround(Edge* spoke)
{
    Edge* s = spoke;
    do {
        updateLeftCircumcentre(s);
        s = s->onext();
    } while (s != spoke);
}

// ---- Construction -----------------------------------------------------------------

VoronoiMesh::VoronoiMesh(Position a, Position b, Position c, Position reference, double epsilon)
    : epsilon_(epsilon), referencePoint_(reference)
{
    // Counter-clockwise corners put the inside to the left of the three outer edges, which
    // strictlyInsideOuterTriangle and locate depend on.
    VL_ASSERT(orientation(a, b, c) > 0.0);
    Point* va = newVertex(a.x, a.y, 0.0, 0);
    Point* vb = newVertex(b.x, b.y, 0.0, 0);
    Point* vc = newVertex(c.x, c.y, 0.0, 0);
    outerVertices_[0] = va;
    outerVertices_[1] = vb;
    outerVertices_[2] = vc;

    // Each splice joins the end of one side to the start of the next, and the last one closes the
    // loop, leaving one face inside and one outside.
    Edge* ab = makeEdge()->edges;
    ab->data_ = va;
    ab->sym()->data_ = vb;
    Edge* bc = makeEdge()->edges;
    splice(ab->sym(), bc);
    bc->data_ = vb;
    bc->sym()->data_ = vc;
    Edge* ca = makeEdge()->edges;
    splice(bc->sym(), ca);
    ca->data_ = vc;
    ca->sym()->data_ = va;
    splice(ca->sym(), ab);
    outerEdges_[0] = ab;
    outerEdges_[1] = bc;
    outerEdges_[2] = ca;
    startingEdge_ = bc;

    // Outside each side, a Voronoi point far away stands for infinity.
    const Position infinity[3] = {
        {b.x + (b.x - c.x) * 0.5 * 1000.0, a.y + (b.y - a.y) * 0.5},
        {c.x + (b.x - c.x) * 0.5, a.y + (b.y - a.y) * 100.0},
        {c.x - (b.x - c.x) * 0.5 * 1000.0, a.y + (b.y - a.y) * 0.5},
    };
    const Point centre = circumcentreAnyOrientation(a, b, c);
    for (int i = 0; i < 3; ++i) {
        Point* outside = outerEdges_[i]->rightCircumcentre();
        outside->x = roundToFloat(infinity[i].x);
        outside->y = roundToFloat(infinity[i].y);
        outside->z = zAtInfinity;
        Point* inside = outerEdges_[i]->leftCircumcentre();
        inside->x = centre.x;
        inside->y = centre.y;
    }
}

// Copies the structure in passes: vertices, then quads with their data, then the links between
// edges. The copy_ and copy fields of the source serve as scratch maps from old to new records, so
// a mesh must not be copied twice at the same time. Query datas are not carried over.
VoronoiMesh::VoronoiMesh(const VoronoiMesh& source)
    : epsilon_(source.epsilon_), referencePoint_(source.referencePoint_)
{
    // Vertices first, in the source's list order (the list is built by
    // prepending, so walk it from its end to keep that order).
    const Point* last = source.firstVertex_;
    while (last != nullptr && last->nextVertex_ != nullptr)
        last = last->nextVertex_;
    for (const Point* v = last; v != nullptr; v = v->previousVertex_)
        v->copy_ = newVertex(v->x, v->y, v->z, v->clientData);

    // Quads are prepended as well, so they too are copied from the end; scans of the copy then
    // meet them in the same order as in the source.
    const Quad* lastQuad = source.firstQuad_;
    while (lastQuad != nullptr && lastQuad->next != nullptr)
        lastQuad = lastQuad->next;
    for (const Quad* q = lastQuad; q != nullptr; q = q->previous) {
        Quad* copy = makeEdge();
        q->copy = copy;
        for (int i : {1, 3}) {
            const Point* dual = q->edges[i].data_;
            Point* target = copy->edges[i].data_;
            target->x = dual->x;
            target->y = dual->y;
            target->z = dual->z;
            target->clientData = dual->clientData;
        }
        // Works because each vertex already has its copy_ set by the loop above.
        copy->edges[0].data_ = q->edges[0].data_->copy_;
        copy->edges[2].data_ = q->edges[2].data_->copy_;
    }
    // Finds the counterpart of an edge through its position in its quad: edges[2] of a source quad
    // maps to edges[2] of that quad's copy.
    const auto mapped = [](const Edge* e) {
        const std::ptrdiff_t index = e - e->quad_->edges;
        return &e->quad_->copy->edges[index];
    };
    // A pass of its own, since an edge's successor may belong to any quad and each quad needs its
    // copy first. It replaces the links that makeEdge set for lone edges.
    for (const Quad* q = source.firstQuad_; q != nullptr; q = q->next)
        for (int i = 0; i < 4; ++i)
            q->copy->edges[i].onext_ = mapped(q->edges[i].onext_);

    for (int i = 0; i < 3; ++i) {
        outerEdges_[i] = mapped(source.outerEdges_[i]);
        outerVertices_[i] = source.outerVertices_[i]->copy_;
    }
    startingEdge_ = mapped(source.startingEdge_);

    // The scratch links are cleared so that the source keeps no pointers into a mesh that may be
    // destroyed before it.
    for (const Point* v = source.firstVertex_; v != nullptr; v = v->nextVertex_)
        v->copy_ = nullptr;
    for (const Quad* q = source.firstQuad_; q != nullptr; q = q->next)
        q->copy = nullptr;

    VL_ASSERT_MSG(allocatedPointCount_ == source.allocatedPointCount_,
                  "allocatedPointCount_ == src.allocatedPointCount_");
    VL_ASSERT_MSG(allocatedQuadCount_ == source.allocatedQuadCount_,
                  "allocatedQuadCount_ == src.allocatedQuadCount_");
}

VoronoiMesh::~VoronoiMesh()
{
    // The owner has to hand back each query data through removeQueryData before the mesh goes.
    VL_ASSERT_MSG(queryDatas_.empty(), "queryDatas_.empty()");
    // Circumcentre records belong to one quad each and go with it. Vertices are shared by several
    // edges, so they are freed from their own list, once each.
    while (firstQuad_ != nullptr) {
        Quad* quad = firstQuad_;
        freePoint(quad->edges[1].data_);
        freePoint(quad->edges[3].data_);
        unlinkQuad(quad);
        delete quad;
    }
    while (firstVertex_ != nullptr)
        freeVertex(firstVertex_);
    VL_ASSERT_MSG(allocatedPointCount_ == 0, "allocatedPointCount_ == 0");
    VL_ASSERT_MSG(allocatedQuadCount_ == 0, "allocatedQuadCount_ == 0");
}

// ---- Query data -------------------------------------------------------------------

VoronoiMesh::QueryData* VoronoiMesh::createQueryData()
{
    // The mesh keeps the pointer in order to update it when edges vanish; the caller gives it back
    // with removeQueryData and must not delete it.
    auto* queryData = new QueryData;
    queryData->edge = startingEdge_;
    queryDatas_.push_back(queryData);
    return queryData;
}

void VoronoiMesh::removeQueryData(QueryData* queryData)
{
    // Null is accepted and ignored; anything else must come from createQueryData of this same
    // mesh.
    if (queryData == nullptr)
        return;
    const auto found = std::find(queryDatas_.begin(), queryDatas_.end(), queryData);
    VL_ASSERT_MSG(found != queryDatas_.end(), "d == 0");
    queryDatas_.erase(found);
    delete queryData;
}

// ---- Walks ------------------------------------------------------------------------

bool VoronoiMesh::isOuterVertex(const Point* point) const
{
    return point == outerVertices_[0] || point == outerVertices_[1] || point == outerVertices_[2];
}

// Written as a negated "greater than", so that a position on a side, or one that is not a number,
// is refused as well.
bool VoronoiMesh::strictlyInsideOuterTriangle(Position position) const
{
    for (const Edge* side : outerEdges_)
        if (!(orientation(side->org()->position(), side->dest()->position(), position) > 0.0))
            return false;
    return true;
}

// The slow fallback for locate, trying every triangle. Positions on a side count as inside. Like
// locate, it returns the side of the triangle whose origin is nearest to the position, or
// startingEdge_ when no triangle contains it.
VoronoiMesh::Edge* VoronoiMesh::scanForContainingTriangle(Position position) const
{
    for (const Quad* quad = firstQuad_; quad != nullptr; quad = quad->next) {
        for (int side : {0, 2}) {
            Edge* e = const_cast<Edge*>(&quad->edges[side]);
            if (isOuterFace(e))
                continue;
            Edge* second = e->lnext();
            Edge* third = second->lnext();
            if (orientation(e->org()->position(), e->dest()->position(), position) < 0.0 ||
                orientation(second->org()->position(), second->dest()->position(), position) < 0.0 ||
                orientation(third->org()->position(), third->dest()->position(), position) < 0.0)
                continue;
            Edge* best = e;
            for (Edge* corner : {second, third})
                if (squaredDistance(corner->org()->position(), position) <
                    squaredDistance(best->org()->position(), position))
                    best = corner;
            return best;
        }
    }
    return startingEdge_;
}

// Walks from the hint towards the position and returns an edge whose left triangle contains it,
// chosen among the three sides for the origin nearest to the position. The result is also stored
// in the query data, so a later search close by has only a short way to go.
VoronoiMesh::Edge* VoronoiMesh::locate(Position position, QueryData* queryData) const
{
    Edge* q = queryData != nullptr && queryData->edge != nullptr ? queryData->edge : startingEdge_;
    // On a Delaunay triangulation the walk never comes back to a triangle, so
    // it looks at each edge a few times at most; rounding can make a mesh
    // slightly non-Delaunay, where a walk may circle.
    const int64_t stepLimit = 6 * static_cast<int64_t>(allocatedQuadCount_) + 64;
    double best = std::numeric_limits<double>::max();
    Edge* bestEdge = q;
    int32_t count = 0;
    for (int64_t step = 0;; ++step) {
        // With only the three outer sides the limit is 6 * 3 + 64 = 82 steps.
        if (step > stepLimit) {
            bestEdge = scanForContainingTriangle(position);
            break;
        }
        // The position is to the right of q, so the walk crosses q: oprev has the triangle on that
        // other side as its left face. The count and the best corner belonged to the triangle just
        // left and start afresh.
        if (orientation(position, q->org()->position(), q->dest()->position()) < 0.0) {
            q = q->oprev();
            count = 0;
            best = std::numeric_limits<double>::max();
            continue;
        }
        ++count;
        const double d = squaredDistance(q->org()->position(), position);
        if (d < best) {
            best = d;
            bestEdge = q;
        }
        // Three sides in a row without crossing means that the position is inside this triangle or
        // on its border.
        if (count == 3)
            break;
        q = q->lnext();
    }
    if (queryData != nullptr)
        queryData->edge = bestEdge;
    return bestEdge;
}

// Goes from vertex to neighbour as long as one is strictly nearer. On a Delaunay triangulation
// this ends at the nearest vertex of all, and an equal distance does not cause a move. The
// returned edge starts at the vertex found.
VoronoiMesh::Edge* VoronoiMesh::nearestVertexFrom(Edge* start, Position position) const
{
    Edge* e = start;
    double d = squaredDistance(e->org()->position(), position);
    // Each move is to a strictly nearer vertex, so there are fewer moves than
    // vertices.
    for (int32_t moves = 0; moves <= vertexCount_; ++moves) {
        Edge* nearer = nullptr;
        double nearerDistance = d;
        Edge* s = e;
        do {
            const double ds = squaredDistance(s->dest()->position(), position);
            if (ds < nearerDistance) {
                nearerDistance = ds;
                nearer = s;
            }
            s = s->onext();
        } while (s != e);
        if (nearer == nullptr)
            break;
        // nearer points at the new vertex, and its sym starts there, so the next round can circle
        // that vertex.
        e = nearer->sym();
        d = nearerDistance;
    }
    return e;
}

VoronoiMesh::Edge* VoronoiMesh::nearestVertex(Position position, QueryData* queryData) const
{
    return nearestVertexFrom(locate(position, queryData), position);
}

// ---- Insertion and removal ----------------------------------------------------------

VoronoiMesh::Point* VoronoiMesh::insertPoint(QueryData* queryData, double x, double y, double z,
                                             int32_t clientData)
{
    // Rounded before any test, so that the checks and the flips use exactly the coordinates that
    // are stored.
    const Position p{roundToFloat(x), roundToFloat(y)};
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !strictlyInsideOuterTriangle(p))
        return nullptr;
    Edge* e = locate(p, queryData);
    // Points closer than twice epsilon to an existing vertex are refused. With epsilon 0.5 the
    // limit is 1, and a point exactly 1 away is accepted. Every refusal comes before newVertex, so
    // it leaves the triangulation unchanged.
    const double minimumDistance = 2.0 * epsilon_;
    if (squaredDistance(nearestVertexFrom(e, p)->org()->position(), p) < minimumDistance * minimumDistance)
        return nullptr;

    Point* vertex = newVertex(p.x, p.y, roundToFloat(z), clientData);

    // A point on a side of its triangle: that side goes, and the point is
    // joined to the four corners of the two triangles.
    Edge* side = e;
    for (int i = 0; i < 3; ++i, side = side->lnext()) {
        if (orientation(side->org()->position(), side->dest()->position(), p) == 0.0) {
            // Taken before the side is deleted: e borders the triangle beyond it and so becomes
            // one side of the four-sided face that remains. The side cannot be an outer one, as p
            // is strictly inside the outer triangle.
            e = side->oprev();
            deleteEdge(side, side->sym()->onext());
            break;
        }
    }

    // The first spoke runs from a corner to the new vertex; the loop adds one from each further
    // corner of the face until it is back at the first. That makes three spokes in a triangle and
    // four after a side was removed.
    Edge* base = makeEdge()->edges;
    base->data_ = e->org();
    base->sym()->data_ = vertex;
    splice(base, e);
    Edge* const first = base;
    do {
        base = connect(e, base->sym());
        e = base->oprev();
    } while (e->lnext() != first);

    // Lawson flips of the suspect sides until every triangle around the new
    // vertex is Delaunay. Rounding could in principle make flips go on, so
    // their number is bounded.
    const int64_t flipLimit = 16 * static_cast<int64_t>(vertexCount_) + 64;
    int64_t flips = 0;
    for (;;) {
        // t leads to the corner beyond the suspect side e, while the new vertex lies to the left
        // of e. That corner must really be to the right of e, which also rules out the outer
        // sides, as their outer face has no such corner.
        Edge* t = e->oprev();
        const bool beyondIsRight =
            orientation(t->dest()->position(), e->dest()->position(), e->org()->position()) > 0.0;
        if (beyondIsRight && flips < flipLimit &&
            inCircle(e->org()->position(), t->dest()->position(), e->dest()->position(), p) && swap(e)) {
            ++flips;
            // The flipped edge has become a spoke of the new vertex and has uncovered two more
            // sides facing it. The walk steps back to the first of them before it goes on round.
            e = e->oprev();
        } else if (e->onext() == first) {
            break;
        } else {
            e = e->onext()->lprev();
        }
    }

    // Each triangle that changed has the new vertex as a corner, so one round about it refreshes
    // them all.
    updateCircumcentresAround(first->sym());
    return vertex;
}

// Only the position of the point counts: the vertex nearest to it is removed, and the three outer
// vertices are left alone. The vertex is freed, so a point reference to it is no longer valid
// afterwards.
void VoronoiMesh::removePoint(QueryData* queryData, const Point& point)
{
    Edge* e = nearestVertex(point.position(), queryData);
    Point* v = e->org();
    if (isOuterVertex(v))
        return;
    const Position vp = v->position();

    // Flip Delaunay ears off the vertex until it has three neighbours. An ear
    // at P2 (neighbours P1, P2, P3 in counter-clockwise order) can go when it
    // is strictly convex, the vertex does not lie beyond P1-P3 (on it is
    // fine: the flat triangle that leaves goes with the vertex), and no other
    // neighbour lies inside the circle through P1, P2, P3.
    Edge* q = e;
    int32_t misses = 0;
    while (q->onext()->onext()->onext() != q) {
        int32_t degree = 0;
        for (Edge* s = q; degree == 0 || s != q; s = s->onext())
            ++degree;

        // r is the spoke to flip away, with q and t on either side of it; p2, at the end of r, is
        // the tip of the ear.
        Edge* r = q->onext();
        Edge* t = r->onext();
        const Position p1 = q->dest()->position();
        const Position p2 = r->dest()->position();
        const Position p3 = t->dest()->position();
        bool usable = orientation(vp, p1, p3) >= 0.0 && orientation(p1, p2, p3) > 0.0;
        for (Edge* n = t->onext(); usable && n != q; n = n->onext())
            if (inCircle(p1, p2, p3, n->dest()->position()))
                usable = false;

        if (!usable && misses >= degree) {
            // A whole round without a usable ear: rounding has hidden it.
            // Take the convex ear whose circle has the least power with
            // respect to the vertex, which is the Delaunay one.
            Edge* chosen = nullptr;
            double leastPower = std::numeric_limits<double>::max();
            Edge* candidate = q;
            for (int32_t i = 0; i < degree; ++i, candidate = candidate->onext()) {
                Edge* cr = candidate->onext();
                Edge* ct = cr->onext();
                const Position a = candidate->dest()->position();
                const Position b = cr->dest()->position();
                const Position c = ct->dest()->position();
                if (!(orientation(vp, a, c) >= 0.0 && orientation(a, b, c) > 0.0))
                    continue;
                const Point centre = circumcentreAnyOrientation(a, b, c);
                // The squared distance to the centre less the squared radius: a vertex 5 away from
                // the centre of a circle of radius 3 gives 25 - 9 = 16.
                const double power =
                    squaredDistance(vp, centre.position()) - squaredDistance(a, centre.position());
                if (power < leastPower) {
                    leastPower = power;
                    chosen = candidate;
                }
            }
            if (chosen == nullptr) {
                // Nothing is convex any more: the neighbours are (nearly)
                // collinear with the vertex. Flip at the widest turn.
                double widest = -std::numeric_limits<double>::max();
                chosen = q;
                candidate = q;
                for (int32_t i = 0; i < degree; ++i, candidate = candidate->onext()) {
                    Edge* cr = candidate->onext();
                    const double turn = orientation(candidate->dest()->position(), cr->dest()->position(),
                                                    cr->onext()->dest()->position());
                    if (turn > widest) {
                        widest = turn;
                        chosen = candidate;
                    }
                }
            }
            q = chosen;
            r = q->onext();
            usable = true;
        }

        // Moves on to the next spoke and counts the failure. Once the misses since the last flip
        // reach the degree, the fallback above makes the choice.
        if (!usable || !swap(r)) {
            q = r;
            ++misses;
            continue;
        }
        misses = 0;
        // r now joins P1 and P3: the ear is a triangle of its own.
        updateLeftCircumcentre(r);
        // The other side of r is the triangle that still has the vertex as a corner, and the flip
        // changed it too. Each flip takes one spoke away, so the loop gets closer to three.
        updateLeftCircumcentre(r->sym());
    }

    // The spokes and one surrounding side are collected first, since deleting a spoke changes the
    // links used to find them. The refuge for each is a side of the triangle that remains, not
    // another spoke about to go.
    Edge* spokes[3] = {q, q->onext(), q->onext()->onext()};
    Edge* far = q->lnext();
    for (Edge* spoke : spokes)
        deleteEdge(spoke, spoke->sym()->onext());
    // With the spokes gone, the three triangles have merged into the one to the left of far.
    updateLeftCircumcentre(far);
    freeVertex(v);
}

// ---- Visiting and remapping -------------------------------------------------------

void VoronoiMesh::visitEdges(VoronoiMeshVisitor& visitor) const
{
    // Maps each vertex to some edge that starts there, as a vertex holds no link to its edges.
    // emplace keeps the first one found, and the ring leads to the others.
    std::unordered_map<const Point*, Edge*> spokeOf;
    for (const Quad* quad = firstQuad_; quad != nullptr; quad = quad->next)
        for (int side : {0, 2}) {
            Edge* e = const_cast<Edge*>(&quad->edges[side]);
            spokeOf.emplace(e->org(), e);
        }
    std::unordered_set<const Quad*> visited;
    std::vector<const Point*> work;
    std::unordered_set<const Point*> queued;
    for (const Point* v = firstVertex_; v != nullptr; v = v->nextVertex_) {
        // queued keeps a vertex from entering the work list twice, whether it comes from the outer
        // list or through a neighbour.
        if (!queued.insert(v).second)
            continue;
        work.push_back(v);
        // Breadth first from each vertex not reached yet, so that the
        // traversal moves to neighbours.
        for (std::size_t next = work.size() - 1; next < work.size(); ++next) {
            const Point* vertex = work[next];
            visitor.visitVertex(*vertex);
            const auto found = spokeOf.find(vertex);
            if (found == spokeOf.end())
                continue;
            Edge* s = found->second;
            do {
                // Both directions share one quad, so each edge is reported once, directed away
                // from the end reached first; right and left refer to that direction. Its far end
                // may not have been visited yet.
                if (visited.insert(s->quad_).second)
                    visitor.visitEdge(*s->org(), *s->dest(), *s->rightCircumcentre(), *s->leftCircumcentre());
                if (queued.insert(s->dest()).second)
                    work.push_back(s->dest());
                s = s->onext();
            } while (s != found->second);
        }
    }
}

void VoronoiMesh::remapClientData(VoronoiMeshPointClientDataRemapper& remapper)
{
    for (Point* v = firstVertex_; v != nullptr; v = v->nextVertex_)
        v->clientData = remapper.remap(*v);
    // A triangle's centre comes up once for each of its three sides, so the remapper must give
    // equal records equal answers if the copies are to agree. The records of the outer face are
    // passed in too.
    for (Quad* quad = firstQuad_; quad != nullptr; quad = quad->next)
        for (int dual : {1, 3})
            quad->edges[dual].data_->clientData = remapper.remap(*quad->edges[dual].data_);
}
