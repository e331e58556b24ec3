// The Delaunay/Voronoi mesh: its structure after insertions and removals is
// checked against the definitions themselves (every edge locally Delaunay,
// every stored circumcentre the circumcentre of its triangle, walks ending in
// the triangle that contains the point), on regular, random and
// near-degenerate point sets.

#include "Portable/Utility/VoronoiMesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <set>
#include <tuple>
#include <vector>

namespace {

using Mesh = VoronoiMesh;
using Edge = VoronoiMesh::Edge;
using Point = VoronoiMesh::Point;
using Position = VoronoiMesh::Position;

// The outer triangle and spacing the Metasurface uses for its unit square.
std::unique_ptr<Mesh> unitSquareMesh(double epsilon = 0.001)
{
    // The three corners run counter-clockwise. The last position's y goes through float first:
    // 10000004.5 lies where floats are one apart, so it becomes 10000004.
    return std::make_unique<Mesh>(Position{0.5, -5.5}, Position{6.5, 4.5}, Position{-5.5, 4.5},
                                  Position{0.0, static_cast<double>(static_cast<float>(4.5 + 10.0 * 1e6))},
                                  epsilon);
}

// Every directed primal edge reachable from the start edge.
std::vector<Edge*> allEdges(const Mesh& mesh)
{
    // Breadth-first walk: onext() turns about an edge's origin and sym() crosses to its other end,
    // so together they reach both directions of each connected edge. Dual edges stay out, because
    // no step rotates onto them.
    std::vector<Edge*> edges;
    std::set<Edge*> seen;
    std::deque<Edge*> work{mesh.startingEdge()};
    while (!work.empty()) {
        Edge* e = work.front();
        work.pop_front();
        // Edges are queued without looking whether they were seen, so the same one can come up
        // several times; only the first arrival is recorded and expanded.
        if (!seen.insert(e).second)
            continue;
        edges.push_back(e);
        work.push_back(e->onext());
        work.push_back(e->sym());
    }
    return edges;
}

bool isInteriorFace(const Edge* e)
{
    // The marker sits in z, not in x or y. For the bare outer triangle the starting edge passes
    // this test and its sym() does not, since that one has the outside on its left.
    return e->leftCircumcentre()->z != Mesh::zAtInfinity;
}

struct Structure
{
    // Half the number of directed edges found, as each edge is met once in each direction.
    int32_t undirectedEdges = 0;
    int32_t interiorTriangles = 0;
    // Includes the three corners of the outer triangle, which vertexCount() leaves out.
    int32_t vertices = 0;
};

// Checks the mesh against the definitions and returns its counts. Every
// interior face is a counter-clockwise triangle, its stored circumcentre (on
// all three sides) is its circumcentre rounded to float, and, when asked, no
// edge has the far vertex of its neighbour inside its circle (local Delaunay,
// which makes the whole triangulation Delaunay). Points scattered a hair off
// a circle are left out of that last check: there the in-circle threshold
// lets a removal leave a triangulation that no exact one matches.
Structure checkStructure(const Mesh& mesh, bool delaunay = true)
{
    Structure s;
    std::set<const Point*> vertices;
    const std::vector<Edge*> edges = allEdges(mesh);
    for (Edge* e : edges) {
        // Collected before the face test, so the origins of edges that border the outside are
        // counted too.
        vertices.insert(e->org());
        if (!isInteriorFace(e))
            continue;
        Edge* second = e->lnext();
        Edge* third = second->lnext();
        EXPECT_EQ(third->lnext(), e) << "a face that is not a triangle";
        // Strictly positive: a flat triangle with three collinear corners fails here as well as a
        // clockwise one.
        EXPECT_GT(Mesh::orientation(e->org()->position(), e->dest()->position(), third->org()->position()),
                  0.0);
        // Recomputed from the corners and compared exactly. The loop reaches each triangle from
        // its three sides, so the corners come in three rotations, and equality relies on the
        // helper giving the same rounded centre for each of them.
        const Point centre = Mesh::circumcentreAnyOrientation(e->org()->position(), e->dest()->position(),
                                                              third->org()->position());
        EXPECT_EQ(e->leftCircumcentre()->x, centre.x);
        EXPECT_EQ(e->leftCircumcentre()->y, centre.y);
        if (delaunay && isInteriorFace(e->sym())) {
            // sym() has the neighbouring triangle on its left and ends at e's origin; lnext()
            // continues from there, so its destination is the one corner the two triangles do not
            // share.
            const Point* beyond = e->sym()->lnext()->dest();
            EXPECT_FALSE(Mesh::inCircle(e->org()->position(), e->dest()->position(), third->org()->position(),
                                        beyond->position()))
                << "edge (" << e->org()->x << "," << e->org()->y << ")-(" << e->dest()->x << ","
                << e->dest()->y << ") is not Delaunay";
        }
        // Counted once per directed side, hence the division by three after the loop.
        ++s.interiorTriangles;
    }
    s.undirectedEdges = static_cast<int32_t>(edges.size()) / 2;
    s.interiorTriangles /= 3;
    s.vertices = static_cast<int32_t>(vertices.size());
    // Euler for a triangulated triangle: E = 3V - 6, F = 2V - 5.
    EXPECT_EQ(s.undirectedEdges, 3 * s.vertices - 6);
    // With only the outer triangle, V = 3 gives E = 3 and F = 1; one inserted point makes V = 4, E
    // = 6 and F = 3.
    EXPECT_EQ(s.interiorTriangles, 2 * s.vertices - 5);
    EXPECT_EQ(s.vertices, mesh.vertexCount() + 3);
    // One quad serves both directions of an edge. A quad that a removal forgot to free is
    // unreachable for allEdges, and shows up here as a count that is too high.
    EXPECT_EQ(mesh.allocatedQuadCount(), s.undirectedEdges);
    // Two more points per edge beside the vertices: the bare mesh has 3 + 2 * 3 = 9. A
    // circumcentre leaked by an insertion or removal breaks this equality.
    EXPECT_EQ(mesh.allocatedPointCount(), s.vertices + 2 * s.undirectedEdges);
    return s;
}

// Whether position lies in the (closed) left triangle of e.
bool triangleContains(const Edge* e, Position p)
{
    // Follows the three sides counter-clockwise and rejects p only when it is strictly to the
    // right of one. A point exactly on a shared side therefore counts as inside both triangles,
    // and a walk may end in either.
    const Edge* side = e;
    for (int i = 0; i < 3; ++i, side = side->lnext())
        if (Mesh::orientation(side->org()->position(), side->dest()->position(), p) < 0.0)
            return false;
    return true;
}

// A small fixed generator, the same sequence in every run.
struct Random
{
    uint64_t state;
    // Unsigned arithmetic wraps modulo 2^64, so large seeds are well defined.
    explicit Random(uint64_t seed) : state(seed * 2862933555777941757ull + 3037000493ull) {}
    uint32_t next()
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // Keeps the top 31 bits. In a generator modulo a power of two the low bits repeat with
        // very short periods, which would show in uses such as next() % 4.
        return static_cast<uint32_t>(state >> 33);
    }
    // next() is at most 2^31 - 1, so the result is at least 0 and strictly below 1.
    double unit() { return next() / 2147483648.0; }
};

// Fixes the state that later counts start from: three quads and nine points before anything is
// inserted, with vertexCount() at 0 because the outer corners are not counted.
TEST(VoronoiMeshTest, StartsAsTheOuterTriangle)
{
    auto mesh = unitSquareMesh();
    Edge* start = mesh->startingEdge();
    // The starting edge joins the second and third corners given to the constructor, (6.5, 4.5) to
    // (-5.5, 4.5), with the inside of the triangle on its left.
    EXPECT_EQ(start->org()->x, 6.5);
    EXPECT_EQ(start->dest()->x, -5.5);
    EXPECT_EQ(start->lnext()->lnext()->lnext(), start);
    EXPECT_EQ(mesh->vertexCount(), 0);
    EXPECT_EQ(mesh->allocatedQuadCount(), 3);
    EXPECT_EQ(mesh->allocatedPointCount(), 9);
    // The Voronoi points outside each side stand for infinity.
    for (Edge *e = start, *first = start;;) {
        EXPECT_EQ(e->rightCircumcentre()->z, Mesh::zAtInfinity);
        const Point centre = Mesh::circumcentreAnyOrientation({0.5, -5.5}, {6.5, 4.5}, {-5.5, 4.5});
        EXPECT_EQ(e->leftCircumcentre()->x, centre.x);
        EXPECT_EQ(e->leftCircumcentre()->y, centre.y);
        e = e->lnext();
        if (e == first)
            break;
    }
    checkStructure(*mesh);
    // A second round of the same three sides, asking about each origin once; the loop tests for
    // the end after stepping, as start and end are the same edge.
    for (Edge *e = start, *first = start;;) {
        EXPECT_TRUE(mesh->isOuterVertex(e->org()));
        e = e->lnext();
        if (e == first)
            break;
    }
}

TEST(VoronoiMeshTest, GeometryHelpers)
{
    EXPECT_GT(Mesh::orientation({0, 0}, {1, 0}, {0, 1}), 0.0);
    EXPECT_LT(Mesh::orientation({0, 0}, {0, 1}, {1, 0}), 0.0);
    // The three corners lie on the circle about (0.5, 0.5) with a radius of about 0.71. The first
    // query is its centre; (2, 2) is about 2.12 away from it.
    EXPECT_TRUE(Mesh::inCircle({0, 0}, {1, 0}, {0, 1}, {0.5, 0.5}));
    EXPECT_FALSE(Mesh::inCircle({0, 0}, {1, 0}, {0, 1}, {2, 2}));
    // On the circle: below the threshold.
    EXPECT_FALSE(Mesh::inCircle({0, 0}, {1, 0}, {0, 1}, {1, 1}));
    // Clockwise corners give the circumcentre, the others c itself.
    const Point cw = Mesh::circumcentre({0, 0}, {0, 2}, {2, 0});
    // A right triangle has its circumcentre in the middle of the hypotenuse, here between (0, 2)
    // and (2, 0).
    EXPECT_EQ(cw.x, 1.0);
    EXPECT_EQ(cw.y, 1.0);
    const Point ccw = Mesh::circumcentre({0, 0}, {2, 0}, {0, 2});
    // The same triangle turned counter-clockwise: the result is the third argument, (0, 2), and
    // not the centre. Callers that don't know the orientation need circumcentreAnyOrientation.
    EXPECT_EQ(ccw.x, 0.0);
    EXPECT_EQ(ccw.y, 2.0);
    const Point any = Mesh::circumcentreAnyOrientation({0, 0}, {2, 0}, {0, 2});
    EXPECT_EQ(any.x, 1.0);
    EXPECT_EQ(any.y, 1.0);
    const Point collinear = Mesh::circumcentreAnyOrientation({0, 0}, {1, 1}, {3, 3});
    // Collinear points have no circumcentre; the third point comes back instead of a division by
    // zero.
    EXPECT_EQ(collinear.x, 3.0);
    // Rounded to float.
    const Point third = Mesh::circumcentreAnyOrientation({0, 0}, {0.2, 0}, {0, 0.2});
    // Near 0.1 floats are about 7.5e-9 apart, so rounding moves the value by less than 4e-9 and
    // the tolerance of 1e-8 holds.
    EXPECT_NEAR(third.x, 0.1, 1e-8);
    EXPECT_EQ(third.x, static_cast<double>(static_cast<float>(third.x)));
    // Every corner order gives the same centre.
    const Position a{0.13, 0.71}, b{0.52, 0.09}, c{0.93, 0.88};
    // Equality is exact on purpose: checkStructure recomputes a centre from whichever side it
    // stands on and compares it without tolerance.
    const Point abc = Mesh::circumcentreAnyOrientation(a, b, c);
    for (auto [p, q, r] :
         {std::tuple{b, c, a}, std::tuple{c, a, b}, std::tuple{a, c, b}, std::tuple{c, b, a}}) {
        const Point other = Mesh::circumcentreAnyOrientation(p, q, r);
        EXPECT_EQ(other.x, abc.x);
        EXPECT_EQ(other.y, abc.y);
    }
}

// Each case inserts its points into a fresh mesh through one hint and then checks the whole
// structure. The degenerate cases have several correct triangulations, so the definitions are
// checked and not a fixed list of edges.
TEST(VoronoiMeshTest, InsertionKeepsADelaunayTriangulationWithItsCircumcentres)
{
    struct Case
    {
        const char* name;
        std::vector<Position> points;
    };
    std::vector<Case> cases;
    {
        // The 64 points are 1/7 apart, and the four corners of each cell lie on one circle, so
        // either diagonal is acceptable.
        Case grid{"grid (many cocircular quadruples)", {}};
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 8; ++j)
                grid.points.push_back({i / 7.0, j / 7.0});
        cases.push_back(grid);
    }
    {
        Case circle{"circle", {}};
        for (int i = 0; i < 24; ++i)
            circle.points.push_back(
                {0.5 + 0.4 * std::cos(i * M_PI / 12), 0.5 + 0.4 * std::sin(i * M_PI / 12)});
        // Added last, when the triangles spanned by circle points all have nearly the same
        // circumcircle. The centre lies inside it, so none of those triangles may survive the
        // insertion.
        circle.points.push_back({0.5, 0.5});
        cases.push_back(circle);
    }
    {
        Case line{"collinear, then off the line", {}};
        for (int i = 0; i < 10; ++i)
            line.points.push_back({0.1 * i, 0.5});
        line.points.push_back({0.45, 0.7});
        line.points.push_back({0.45, 0.3});
        line.points.push_back({0.3, 0.5}); // on an edge of the line
        cases.push_back(line);
    }
    {
        Case random{"random", {}};
        // A fixed seed makes a failure repeat with the same points in each run.
        Random r(7);
        for (int i = 0; i < 200; ++i)
            random.points.push_back({r.unit(), r.unit()});
        cases.push_back(random);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto mesh = unitSquareMesh();
        Mesh::QueryData* hint = mesh->createQueryData();
        int32_t inserted = 0;
        for (const Position& p : c.points) {
            // The number is raised before the call and taken back when the point is refused, so
            // the accepted vertices carry 1, 2, 3 and so on, and the last number equals the vertex
            // count.
            Point* vertex = mesh->insertPoint(hint, p.x, p.y, 0.0, ++inserted);
            if (vertex == nullptr) {
                --inserted;
                continue;
            }
            // The mesh stores coordinates rounded to float, so a vertex is compared with the
            // rounded input; 1/7 as a double would not match.
            EXPECT_EQ(vertex->x, static_cast<double>(static_cast<float>(p.x)));
            EXPECT_EQ(vertex->clientData, inserted);
        }
        EXPECT_EQ(mesh->vertexCount(), inserted);
        checkStructure(*mesh);
        // Must come before the mesh goes at the end of the loop body: its destructor asserts that
        // no query data is still registered.
        mesh->removeQueryData(hint);
    }
}

// With epsilon 0.001 the limit is 0.002. Offsets of 0.0015 along an axis and (0.001, 0.001), about
// 0.0014 away, are refused, while 0.0025 is accepted. The hint may be null.
TEST(VoronoiMeshTest, RefusesPointsCloserThanTwiceEpsilon)
{
    auto mesh = unitSquareMesh(0.001);
    ASSERT_NE(mesh->insertPoint(nullptr, 0.5, 0.5, 0.0, 1), nullptr);
    const int32_t points = mesh->allocatedPointCount();
    EXPECT_EQ(mesh->insertPoint(nullptr, 0.5 + 0.0015, 0.5, 0.0, 2), nullptr);
    EXPECT_EQ(mesh->insertPoint(nullptr, 0.5, 0.5 - 0.0015, 0.0, 2), nullptr);
    EXPECT_EQ(mesh->insertPoint(nullptr, 0.5 + 0.001, 0.5 + 0.001, 0.0, 2), nullptr);
    // A refused insertion must leave nothing allocated behind.
    EXPECT_EQ(mesh->allocatedPointCount(), points);
    EXPECT_NE(mesh->insertPoint(nullptr, 0.5 + 0.0025, 0.5, 0.0, 2), nullptr);
    // Not strictly inside the outer triangle, or not a number.
    EXPECT_EQ(mesh->insertPoint(nullptr, 0.5, -6.0, 0.0, 3), nullptr);
    EXPECT_EQ(mesh->insertPoint(nullptr, 10.0, 10.0, 0.0, 3), nullptr);
    // Comparisons with NaN are false, so a check that rejects only negative orientations would let
    // this point through.
    EXPECT_EQ(mesh->insertPoint(nullptr, std::nan(""), 0.5, 0.0, 3), nullptr);
    checkStructure(*mesh);
}

// All four points are exactly 0.25 or 0.75, which float holds without rounding, so they are truly
// on one circle and hasEdge may compare with ==.
TEST(VoronoiMeshTest, FourCocircularPointsKeepTheirDiagonal)
{
    auto mesh = unitSquareMesh();
    for (Position p : {Position{0.25, 0.25}, Position{0.75, 0.25}, Position{0.75, 0.75}})
        ASSERT_NE(mesh->insertPoint(nullptr, p.x, p.y, 0.0, 1), nullptr);
    // The diagonal of the first three joins (0.25, 0.25) and (0.75, 0.75).
    auto hasEdge = [&](Position a, Position b) {
        // The list holds both directions of each edge, so the order of a and b does not matter.
        for (Edge* e : allEdges(*mesh))
            if (e->org()->x == a.x && e->org()->y == a.y && e->dest()->x == b.x && e->dest()->y == b.y)
                return true;
        return false;
    };
    ASSERT_TRUE(hasEdge({0.25, 0.25}, {0.75, 0.75}));
    // The new point lies across the diagonal and on the circle of the first three. inCircle is
    // false on the circle itself, so the diagonal is not flipped; flipping on a tie could go back
    // and forth without end.
    ASSERT_NE(mesh->insertPoint(nullptr, 0.25, 0.75, 0.0, 1), nullptr);
    EXPECT_TRUE(hasEdge({0.25, 0.25}, {0.75, 0.75}));
    EXPECT_FALSE(hasEdge({0.75, 0.25}, {0.25, 0.75}));
    checkStructure(*mesh);
}

TEST(VoronoiMeshTest, RemovalRestoresADelaunayTriangulation)
{
    auto mesh = unitSquareMesh();
    Mesh::QueryData* hint = mesh->createQueryData();
    Random r(11);
    std::vector<Point*> vertices;
    for (int i = 0; i < 120; ++i)
        if (Point* v = mesh->insertPoint(hint, r.unit(), r.unit(), 0.0, i + 1))
            vertices.push_back(v);
    // Points on a grid too: their removals meet cocircular neighbours.
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
            if (Point* v = mesh->insertPoint(hint, 0.1 + 0.16 * i, 0.1 + 0.16 * j, 0.0, 1000 + i))
                vertices.push_back(v);
    // The reference for the next step, and proof that the mesh was sound before the first removal.
    const Structure before = checkStructure(*mesh);

    // Inserting and removing one point leaves the same number of edges.
    Point* extra = mesh->insertPoint(hint, 0.123, 0.456, 0.0, 9999);
    ASSERT_NE(extra, nullptr);
    mesh->removePoint(hint, *extra);
    // The count must return to its old value, and checkStructure also compares it with the
    // allocated quads, so edges that were cut off but not freed are noticed.
    EXPECT_EQ(checkStructure(*mesh).undirectedEdges, before.undirectedEdges);

    // Remove in a scattered order, checking as we go.
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        // Swapping by random picks mixes the scattered points with the grid points, so removals
        // meet both kinds of neighbourhood.
        const std::size_t pick = r.next() % vertices.size();
        std::swap(vertices[i], vertices[pick]);
    }
    int32_t remaining = mesh->vertexCount();
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        // The copy keeps the position readable while the vertex it came from is taken out of the
        // mesh.
        const Point copy = *vertices[i];
        mesh->removePoint(hint, copy);
        EXPECT_EQ(mesh->vertexCount(), --remaining);
        // The full check walks the entire mesh, so it runs after removals 0, 16, 32 and so on; the
        // vertex count is compared after each one.
        if (i % 16 == 0)
            checkStructure(*mesh);
    }
    const Structure empty = checkStructure(*mesh);
    // Back to the outer triangle alone, with the same three quads as a new mesh.
    EXPECT_EQ(empty.vertices, 3);
    EXPECT_EQ(mesh->allocatedQuadCount(), 3);
    mesh->removeQueryData(hint);
}

// The outer corners hold the mesh together, so asking to remove one is ignored without an error.
// Both the corner itself and a mere position close to it are tried.
TEST(VoronoiMeshTest, RemovingAnOuterVertexChangesNothing)
{
    auto mesh = unitSquareMesh();
    ASSERT_NE(mesh->insertPoint(nullptr, 0.5, 0.5, 0.0, 1), nullptr);
    const int32_t quads = mesh->allocatedQuadCount();
    mesh->removePoint(nullptr, *mesh->startingEdge()->org());
    Point nearOuter;
    // No vertex lies at (6, 4). The closest is the outer corner (6.5, 4.5), about 0.71 away, while
    // the inserted point is about 6.5 away and has to stay.
    nearOuter.x = 6.0;
    nearOuter.y = 4.0;
    mesh->removePoint(nullptr, nearOuter);
    EXPECT_EQ(mesh->allocatedQuadCount(), quads);
    EXPECT_EQ(mesh->vertexCount(), 1);
}

// Removing a vertex deletes the edges around it. Registered query data standing on such an edge
// has to be moved to a live one, or the next walk would start from freed memory.
TEST(VoronoiMeshTest, QueryDataOnADeletedEdgeStillWalks)
{
    auto mesh = unitSquareMesh();
    Point* centre = mesh->insertPoint(nullptr, 0.5, 0.5, 0.0, 1);
    ASSERT_NE(centre, nullptr);
    ASSERT_NE(mesh->insertPoint(nullptr, 0.2, 0.3, 0.0, 2), nullptr);
    ASSERT_NE(mesh->insertPoint(nullptr, 0.8, 0.3, 0.0, 3), nullptr);
    Mesh::QueryData* hint = mesh->createQueryData();
    // Stand on a spoke of the centre, both ways round.
    Mesh::QueryData* reverse = mesh->createQueryData();
    Edge* spoke = mesh->nearestVertex({0.5, 0.5}, hint);
    ASSERT_EQ(spoke->org(), centre);
    // Both directions of one edge are covered, because a test that compares only the edge itself
    // would miss query data standing on its sym().
    hint->edge = spoke;
    reverse->edge = spoke->sym();
    // Copied first, since centre no longer points to a vertex after the removal.
    const Point gone = *centre;
    mesh->removePoint(nullptr, gone);
    const std::vector<Edge*> edges = allEdges(*mesh);
    for (Mesh::QueryData* q : {hint, reverse}) {
        // Only the pointer is compared, so a stale edge is reported here before locate() would
        // follow it.
        EXPECT_NE(std::find(edges.begin(), edges.end(), q->edge), edges.end());
        Edge* found = mesh->locate({0.5, 0.45}, q);
        EXPECT_TRUE(triangleContains(found, {0.5, 0.45}));
    }
    mesh->removeQueryData(hint);
    mesh->removeQueryData(reverse);
}

TEST(VoronoiMeshTest, LocateAndNearestVertexAgreeWithBruteForce)
{
    auto mesh = unitSquareMesh();
    Mesh::QueryData* hint = mesh->createQueryData();
    Random r(5);
    std::vector<Point*> vertices;
    for (int i = 0; i < 150; ++i)
        if (Point* v = mesh->insertPoint(hint, r.unit(), r.unit(), 0.0, i + 1))
            vertices.push_back(v);
    for (int i = 0; i < 2000; ++i) {
        // Coordinates run from -0.2 to 1.2, so some queries fall outside the inserted points, in
        // the long triangles that reach to the outer corners.
        const Position p{r.unit() * 1.4 - 0.2, r.unit() * 1.4 - 0.2};
        Edge* e = mesh->locate(p, hint);
        ASSERT_TRUE(triangleContains(e, p));
        // locate() leaves its result in the query data, and the next walk starts from there.
        EXPECT_EQ(hint->edge, e);
        // Its origin is the triangle's nearest corner.
        for (const Edge* side : {e->lnext(), e->lnext()->lnext()}) {
            const double dx = side->org()->x - p.x, dy = side->org()->y - p.y;
            const double ex = e->org()->x - p.x, ey = e->org()->y - p.y;
            EXPECT_LE(ex * ex + ey * ey, dx * dx + dy * dy);
        }
        // The nearest vertex need not be a corner of the triangle that contains p, so this is
        // asked separately from the check above.
        const Point* nearest = mesh->nearestVertex(p, hint)->org();
        double best = 1e300;
        // Leaving out the outer corners is harmless: they are more than 5 away from any query, and
        // the inserted points at most about 1.7.
        for (const Point* v : vertices)
            best = std::min(best, (v->x - p.x) * (v->x - p.x) + (v->y - p.y) * (v->y - p.y));
        // Distances are compared, not pointers, so two equally near vertices are both accepted.
        // The expression is the same on both sides, which allows exact equality.
        EXPECT_EQ((nearest->x - p.x) * (nearest->x - p.x) + (nearest->y - p.y) * (nearest->y - p.y), best);
    }
    mesh->removeQueryData(hint);
}

TEST(VoronoiMeshTest, CopiesAreDeepAndIndependent)
{
    auto mesh = unitSquareMesh();
    Random r(3);
    for (int i = 0; i < 40; ++i)
        mesh->insertPoint(nullptr, r.unit(), r.unit(), 0.0, i + 1);
    const Structure source = checkStructure(*mesh);
    {
        Mesh copy(*mesh);
        const Structure copied = checkStructure(copy);
        EXPECT_EQ(copied.undirectedEdges, source.undirectedEdges);
        EXPECT_EQ(copy.vertexCount(), mesh->vertexCount());
        // No point or edge is shared, and the points match.
        const std::vector<Edge*> a = allEdges(*mesh);
        const std::vector<Edge*> b = allEdges(copy);
        std::set<const Point*> sourcePoints;
        for (Edge* e : a)
            sourcePoints.insert(e->org());
        // A vertex enters once for each edge leaving it, so equal multisets mean equal positions,
        // client data and number of edges at each vertex, even though the two walks may differ in
        // order.
        std::multiset<std::tuple<double, double, int32_t>> sa, sb;
        for (Edge* e : a)
            sa.insert({e->org()->x, e->org()->y, e->org()->clientData});
        for (Edge* e : b) {
            EXPECT_EQ(sourcePoints.count(e->org()), 0u);
            sb.insert({e->org()->x, e->org()->y, e->org()->clientData});
        }
        EXPECT_EQ(sa, sb);
        // Changing the copy leaves the source alone.
        Mesh::QueryData* hint = copy.createQueryData();
        copy.insertPoint(hint, 0.5011, 0.4987, 0.0, 77);
        // The copy keeps its own register of query data, and it is destroyed at the end of this
        // block.
        copy.removeQueryData(hint);
    }
    EXPECT_EQ(checkStructure(*mesh).undirectedEdges, source.undirectedEdges);
}

// visitEdges alone drives both callbacks. Comparing the number of calls with the number of
// distinct items shows that none came twice; comparing it with the mesh's counts shows that none
// was missed.
TEST(VoronoiMeshTest, VisitsEveryEdgeAndVertexOnce)
{
    auto mesh = unitSquareMesh();
    Random r(9);
    for (int i = 0; i < 30; ++i)
        mesh->insertPoint(nullptr, r.unit(), r.unit(), 0.0, i + 1);
    struct Counter : VoronoiMeshVisitor
    {
        std::set<std::pair<const Point*, const Point*>> edges;
        std::set<const Point*> vertices;
        int32_t edgeCalls = 0;
        int32_t vertexCalls = 0;
        void visitEdge(const Point& o, const Point& d, const Point& right, const Point& left) override
        {
            ++edgeCalls;
            // The two ends are ordered by address, so an edge reported again in the other
            // direction gives the same pair and the set stays smaller than the call count.
            edges.insert({std::min(&o, &d), std::max(&o, &d)});
            // The dual edge joins the two circumcentres.
            EXPECT_NE(&right, &left);
        }
        void visitVertex(const Point& v) override
        {
            ++vertexCalls;
            vertices.insert(&v);
        }
    } counter;
    mesh->visitEdges(counter);
    EXPECT_EQ(counter.edgeCalls, mesh->allocatedQuadCount());
    EXPECT_EQ(static_cast<int32_t>(counter.edges.size()), counter.edgeCalls);
    // The three outer corners are visited as well, though vertexCount() does not include them.
    EXPECT_EQ(counter.vertexCalls, mesh->vertexCount() + 3);
    EXPECT_EQ(static_cast<int32_t>(counter.vertices.size()), counter.vertexCalls);
}

TEST(VoronoiMeshTest, RemapsTheClientDataOfEveryPoint)
{
    auto mesh = unitSquareMesh();
    for (int i = 0; i < 5; ++i)
        mesh->insertPoint(nullptr, 0.1 + 0.2 * i, 0.5, 0.0, 100 + i);
    struct Doubler : VoronoiMeshPointClientDataRemapper
    {
        int32_t calls = 0;
        int32_t remap(const Point& point) override
        {
            ++calls;
            // Not idempotent, so a repeated call shows: 0 becomes 1, but a point remapped twice
            // would hold 3.
            return point.clientData * 2 + 1;
        }
    } doubler;
    mesh->remapClientData(doubler);
    // Circumcentres are remapped too. Five insertions make 8 vertices and 18 edges, so 8 + 2 * 18
    // = 44 calls.
    EXPECT_EQ(doubler.calls, mesh->allocatedPointCount());
    std::set<int32_t> data;
    for (Edge* e : allEdges(*mesh)) {
        data.insert(e->org()->clientData);
        EXPECT_EQ(e->leftCircumcentre()->clientData, 1);
    }
    // The five inserted points go from 100..104 to 201..209 in steps of two; the three outer
    // corners go from 0 to 1 and fall together in the set.
    EXPECT_EQ(data, (std::set<int32_t>{1, 201, 203, 205, 207, 209}));
}

TEST(VoronoiMeshDeathTest, DestroyingWithARegisteredQueryDataIsAProgrammingError)
{
    // The statement runs in a child process, which dies when the mesh is destroyed at the closing
    // brace with one query data still registered. The text is matched against what the assertion
    // prints.
    EXPECT_DEATH(
        {
            auto mesh = unitSquareMesh();
            mesh->createQueryData();
        },
        "queryDatas_.empty");
    // This query data was never registered with the mesh, so the search through the register runs
    // off its end.
    EXPECT_DEATH(
        {
            auto mesh = unitSquareMesh();
            Mesh::QueryData stranger;
            mesh->removeQueryData(&stranger);
        },
        "d == 0");
}

// Random meshes, many of them near-degenerate (points on a fine lattice, on
// lines and circles, at the spacing limit), walked by random queries while
// points come and go. The test is that it finishes, with every walk ending in
// a triangle that contains its point.
TEST(VoronoiMeshTest, RandomWalksOverRandomMeshesAlwaysEnd)
{
    // Seeds 1 to 24 taken modulo 4 give each kind of point set six runs.
    for (uint64_t seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE(seed);
        Random r(seed);
        auto mesh = unitSquareMesh();
        Mesh::QueryData* hint = mesh->createQueryData();
        // The walker is not passed to insertions or removals, so the edge it stands on can be
        // deleted between two of its walks.
        Mesh::QueryData* walker = mesh->createQueryData();
        std::vector<Point*> vertices;
        const int kind = static_cast<int>(seed % 4);
        auto randomPosition = [&]() -> Position {
            switch (kind) {
            case 0:
                return {r.unit(), r.unit()};
            case 1: // a coarse lattice: collinear and cocircular everywhere
                // Only 144 positions exist, so many insertions repeat one already taken and are
                // refused.
                return {(r.next() % 12) / 11.0, (r.next() % 12) / 11.0};
            case 2: { // a circle with jitter at the float limit
                const double a = r.unit() * 2 * M_PI;
                // The jitter is at most 5e-8, about one float step at this size, so after rounding
                // the points lie on the circle or a step beside it.
                return {0.5 + 0.3 * std::cos(a) + (r.unit() - 0.5) * 1e-7, 0.5 + 0.3 * std::sin(a)};
            }
            default: // clusters at the spacing limit
                // The step exceeds the limit of 0.002 by 1e-7. Rounding two neighbours to float
                // changes their distance by at most about 6e-8, so they stay just far enough
                // apart.
                return {0.5 + (r.next() % 40) * 0.0020001, 0.5 + (r.next() % 3) * 0.0020001};
            }
        };
        for (int step = 0; step < 600; ++step) {
            const uint32_t action = r.next() % 10;
            // Four in ten steps insert, two remove and four query; a removal drawn while no vertex
            // is left becomes a query.
            if (action < 4) {
                const Position p = randomPosition();
                if (Point* v = mesh->insertPoint(hint, p.x, p.y, 0.0, step + 1))
                    vertices.push_back(v);
            } else if (action < 6 && !vertices.empty()) {
                const std::size_t pick = r.next() % vertices.size();
                const Point copy = *vertices[pick];
                vertices.erase(vertices.begin() + static_cast<std::ptrdiff_t>(pick));
                mesh->removePoint(hint, copy);
            } else {
                const Position p{r.unit() * 1.2 - 0.1, r.unit() * 1.2 - 0.1};
                ASSERT_TRUE(triangleContains(mesh->locate(p, walker), p));
                // The result is not looked at: the point is that this search ends as well, and
                // that it moves the walker.
                mesh->nearestVertex(p, walker);
            }
        }
        // Refused insertions were not recorded, so both sides count the same vertices.
        EXPECT_EQ(mesh->vertexCount(), static_cast<int32_t>(vertices.size()));
        checkStructure(*mesh, kind != 2);
        mesh->removeQueryData(hint);
        mesh->removeQueryData(walker);
    }
}

} // namespace
