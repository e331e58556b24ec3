// Natural-neighbour weights against an independent computation: Sibson's
// areas by brute-force polygon clipping in Python with numpy (no Delaunay
// code there), and the cases whose answer is known without computing
// anything: a site alone, the centre of a regular polygon, symmetry, and the
// linear precision of Sibson's coordinates.

#include "Portable/ParameterControl/Metasurface/VoronoiMeshInterpolationUtilities.h"
#include "Support/AllocationCounter.h"
#include "Support/PythonPeer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Mesh = VoronoiMesh;
using Point = VoronoiMesh::Point;

// The volatile store forces the value down to float precision, so a compiler that keeps extra
// digits in a register can't hand back the unrounded double. The tests use it to predict the
// coordinate a query ends up with.
double asFloat(double v)
{
    volatile float f = static_cast<float>(v);
    return f;
}

// The outer triangle and spacing of the Metasurface's unit square.
std::unique_ptr<Mesh> unitSquareMesh()
{
    // The triangle has to enclose the mirror images as well as the square. Images reach from -1.1
    // to 2.1 on both axes, and at y = -1.1 the triangle still spans x from -2.14 to 3.14. The last
    // argument is the least distance between points: OnePlacedSnapshotTakesEverything relies on a
    // point 0.0005 from another being refused.
    return std::make_unique<Mesh>(Mesh::Position{0.5, -5.5}, Mesh::Position{6.5, 4.5},
                                  Mesh::Position{-5.5, 4.5}, Mesh::Position{0.0, 1e7}, 0.001);
}

// A snapshot placed as the Metasurface places it: itself and its mirror
// images in x, y = -0.05 and 1.05.
bool placeMirrored(Mesh& mesh, double x, double y, int32_t id)
{
    // A mirror image in the line x = m lies at 2m - x, so x = 0.2 gives -0.3, 0.2 and 1.9. The
    // nine points share one id, which is why callers sum weights per id. An image is at least 0.1
    // away from any point in the square, well beyond the mesh's spacing. A refusal leaves the
    // images inserted before it in place, and a retry with the same id counts them under that id
    // too.
    for (double my : {-y - 0.1, y, 2.1 - y})
        for (double mx : {-x - 0.1, x, 2.1 - x})
            if (mesh.insertPoint(nullptr, mx, my, 0.0, id) == nullptr)
                return false;
    return true;
}

// A walk hint that is unregistered however the test leaves its scope.
class Hint
{
public:
    // Declare a Hint after its mesh: locals are destroyed in reverse order, so the hint is then
    // removed while the mesh still exists.
    explicit Hint(Mesh& mesh) : mesh_(mesh), hint_(mesh.createQueryData()) {}
    ~Hint() { mesh_.removeQueryData(hint_); }
    operator Mesh::QueryData*() const { return hint_; }

private:
    Mesh& mesh_;
    Mesh::QueryData* hint_;
};

struct Random
{
    // The state depends on the seed alone and wraps modulo 2^64, so a failing seed shown by
    // SCOPED_TRACE can be run again with the same sequence.
    uint64_t state;
    explicit Random(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    double unit()
    {
        // The shift keeps the top 53 bits, as many as a double holds exactly, and the divisor is
        // 2^53. The result is therefore at least 0 and strictly below 1, which the index
        // computations in the tests depend on.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    }
};

// Every vertex of the mesh, outer ones included.
std::vector<const Point*> meshVertices(const Mesh& mesh)
{
    // The order of the visits becomes the site numbering shared with the Python peer. The pointers
    // serve as identities later, so the mesh must not change between this call and the last
    // comparison.
    struct Collect : VoronoiMeshVisitor
    {
        std::vector<const Point*> vertices;
        void visitEdge(const Point&, const Point&, const Point&, const Point&) override {}
        void visitVertex(const Point& v) override { vertices.push_back(&v); }
    } collect;
    mesh.visitEdges(collect);
    return collect.vertices;
}

// The query point naturalNeighbourWeights works with.
Mesh::Position offsetQuery(double x, double y)
{
    // The offset comes first, then the clamp, then the rounding to float. For example, (-0.2, 1.5)
    // becomes (0, 1), and (1.0, 0.37) becomes 1 and the float nearest 0.37001.
    return {asFloat(std::clamp(x + 0.00001, 0.0, 1.0)), asFloat(std::clamp(y + 0.00001, 0.0, 1.0))};
}

// Per query: the area of the query's new cell taken from each site (by site
// index), and the whole cell's area.
struct PeerAreas
{
    // A site without an entry took nothing from the query's cell; readers treat it as zero.
    std::vector<std::map<int, double>> areas;
    std::vector<double> cellAreas;
};

PeerAreas runSibsonPeer(const std::vector<const Point*>& sites, const std::vector<Mesh::Position>& queries)
{
    // The process id in the name keeps test processes that run side by side from overwriting each
    // other's input.
    const std::filesystem::path input =
        std::filesystem::temp_directory_path() / ("velmora-sibson-" + std::to_string(::getpid()) + ".txt");
    {
        // The inner block closes the stream, so the file is flushed before Python opens it.
        // Seventeen significant digits let a double survive the trip through text unchanged, which
        // the tolerance of 1e-9 needs. Sites carry no number in the file; their line order is
        // their index.
        std::ofstream out(input);
        out.precision(17);
        for (const Point* s : sites)
            out << "site " << s->x << ' ' << s->y << '\n';
        for (const Mesh::Position& q : queries)
            out << "query " << q.x << ' ' << q.y << '\n';
    }
    const std::string text = testsupport::runPythonPeer(
        "'" + testsupport::testSourceFile("Portable/ParameterControl/Metasurface", "sibson_peer.py") + "' '" +
            input.string() + "'",
        {"numpy"});
    std::filesystem::remove(input);
    PeerAreas peer;
    peer.areas.resize(queries.size());
    peer.cellAreas.resize(queries.size());
    std::istringstream lines(text);
    std::string first;
    // Two kinds of line come back. "3 5 0.01" says that query 3 takes an area of 0.01 from site 5,
    // while "end 3 0.04" gives the whole cell of query 3. An index outside the queries makes at()
    // throw instead of writing past the vector.
    while (lines >> first) {
        if (first == "end") {
            int q = 0;
            double a = 0.0;
            lines >> q >> a;
            peer.cellAreas.at(static_cast<std::size_t>(q)) = a;
        } else {
            int s = 0;
            double a = 0.0;
            lines >> s >> a;
            peer.areas.at(static_cast<std::size_t>(std::stoi(first)))[s] = a;
        }
    }
    return peer;
}

TEST(NaturalNeighbourWeightsTest, AgreeWithBruteForceSibsonAreas)
{
    struct Case
    {
        const char* name;
        int32_t snapshots;
        bool mirrored;
        bool lattice;
        uint64_t seed;
        double tolerance;
    };
    // The lattice puts queries on the sides of triangles (and on their
    // lines), where the new Voronoi vertices go to infinity.
    const Case cases[] = {
        {"three placed snapshots", 3, true, false, 1, 1e-9},
        {"seven placed snapshots", 7, true, false, 2, 1e-9},
        {"plain sites", 14, false, false, 3, 1e-9},
        // A query on a side is moved off it by a billionth.
        {"lattice, queries on its lines", 16, false, true, 4, 1e-6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto mesh = unitSquareMesh();
        Random r(c.seed);
        // The id advances only after a successful insertion, so a random position that is refused
        // is simply drawn again. Lattice positions are fixed by the id, so there each insertion
        // must succeed for the loop to end; the points are 0.25 apart, far more than the spacing.
        // Id 6, for instance, gives column 1 and row 1, hence (0.375, 0.375).
        for (int32_t id = 1; id <= c.snapshots;) {
            const double x = c.lattice ? 0.125 + 0.25 * ((id - 1) % 4) : r.unit();
            const double y = c.lattice ? 0.125 + 0.25 * ((id - 1) / 4) : r.unit();
            if (c.mirrored ? placeMirrored(*mesh, x, y, id)
                           : mesh->insertPoint(nullptr, x, y, 0.0, id) != nullptr)
                ++id;
        }
        std::vector<Mesh::Position> queries;
        for (int i = 0; i < 30; ++i) {
            // Lattice queries skip offsetQuery, so they must already be floats to come out of the
            // function's offset and rounding unchanged. The columns 0.125 to 0.875 are exact in
            // float, and the random coordinate is rounded here.
            const double along = asFloat(r.unit());
            if (c.lattice && i % 3 == 0)
                queries.push_back({0.125 + 0.25 * (i % 4), along});
            else if (c.lattice && i % 3 == 1)
                queries.push_back({along, along});
            else
                queries.push_back(offsetQuery(r.unit(), r.unit()));
        }
        // The border and a corner of the square.
        queries.push_back(offsetQuery(1.0, 0.37));
        queries.push_back(offsetQuery(-0.2, 1.5));

        const std::vector<const Point*> sites = meshVertices(*mesh);
        const PeerAreas peer = runSibsonPeer(sites, queries);
        ASSERT_EQ(peer.areas.size(), queries.size());

        NaturalNeighbourWorkspace workspace;
        const Hint hint(*mesh);
        for (std::size_t q = 0; q < queries.size(); ++q) {
            SCOPED_TRACE(q);
            // The query is given before its offset; its float is what matters.
            naturalNeighbourWeights(*mesh, workspace, hint, queries[q].x - 0.00001, queries[q].y - 0.00001);

            // Squared and normalised, summed per client data, outer corners
            // counted in the total but not listed.
            double total = 0.0;
            // Squaring is done per site, before sites with the same client data are added up.
            // Areas 3 and 1 give weights 0.9 and 0.1; if an outer corner also gave up an area of
            // 1, they would be 9/11 and 1/11 and no longer sum to one.
            for (const auto& [s, a] : peer.areas[q])
                total += a * a;
            ASSERT_GT(total, 0.0);
            std::map<int32_t, double> expected;
            for (const auto& [s, a] : peer.areas[q])
                if (!mesh->isOuterVertex(sites[static_cast<std::size_t>(s)]))
                    expected[sites[static_cast<std::size_t>(s)]->clientData] += a * a / total;
            std::map<int32_t, double> actual;
            for (const SnapshotWeight& w : workspace.weights)
                actual[w.snapshotIndex] += w.weight;
            // Indexing creates a zero for an id the function didn't report, so a missing snapshot
            // fails here unless its expected weight is within the tolerance. The loop after this
            // one checks the opposite case, an id that the peer doesn't know.
            for (const auto& [id, w] : expected)
                EXPECT_NEAR(actual[id], w, c.tolerance) << "client " << id;
            for (const auto& [id, w] : actual)
                EXPECT_TRUE(expected.count(id) != 0 || w < c.tolerance) << "client " << id;

            // Plain Sibson coordinates, vertex by vertex.
            double sum = 0.0;
            // The workspace keeps squared areas, parallel to its vertices, so the roots recover
            // the plain ones. Dividing by their sum cancels any common scale, leaving a fraction
            // to hold against the peer's area over its whole cell. Outer corners take part here,
            // unlike in the weights.
            for (double a : workspace.areas)
                sum += std::sqrt(a);
            for (std::size_t v = 0; v < workspace.vertices.size(); ++v) {
                // The vertex is found by address, and its position in the list is the site number
                // the peer used.
                const auto site = std::find(sites.begin(), sites.end(), workspace.vertices[v]);
                ASSERT_NE(site, sites.end());
                const auto found = peer.areas[q].find(static_cast<int>(site - sites.begin()));
                const double expectedShare =
                    found != peer.areas[q].end() ? found->second / peer.cellAreas[q] : 0.0;
                EXPECT_NEAR(std::sqrt(workspace.areas[v]) / sum, expectedShare, c.tolerance);
            }
        }
    }
}

TEST(NaturalNeighbourWeightsTest, AtASiteItsWeightIsOne)
{
    auto mesh = unitSquareMesh();
    const double sites[][2] = {{0.25, 0.25}, {0.75, 0.3}, {0.5, 0.8}, {0.1, 0.6}};
    int32_t id = 0;
    for (const auto& s : sites)
        ASSERT_TRUE(placeMirrored(*mesh, s[0], s[1], ++id));
    NaturalNeighbourWorkspace workspace;
    id = 0;
    for (const auto& s : sites) {
        ++id;
        // Offset and rounding bring the query exactly onto the site.
        naturalNeighbourWeights(*mesh, workspace, nullptr, asFloat(s[0]) - 0.00001, asFloat(s[1]) - 0.00001);
        // The comparison is exact: on a site the list must hold that one entry, with no neighbours
        // trailing along at tiny weights.
        ASSERT_EQ(workspace.weights.size(), 1u);
        EXPECT_EQ(workspace.weights[0].snapshotIndex, id);
        EXPECT_EQ(workspace.weights[0].weight, 1.0);
    }
}

TEST(NaturalNeighbourWeightsTest, OffsetIsAddedBeforeClamping)
{
    auto mesh = unitSquareMesh();
    // Sites where the clamped, offset queries land.
    ASSERT_NE(mesh->insertPoint(nullptr, 1.0, asFloat(0.50001), 0.0, 1), nullptr);
    ASSERT_NE(mesh->insertPoint(nullptr, 0.0, asFloat(0.70001), 0.0, 2), nullptr);
    ASSERT_NE(mesh->insertPoint(nullptr, 0.5, 0.2, 0.0, 3), nullptr);
    NaturalNeighbourWorkspace workspace;
    // 1.0 becomes 1.00001 and is clamped back to 1.0, right on site 1. Clamping first would leave
    // the query at 1.00001, beside the site, and on the left edge at 0.00001 instead of 0. The
    // third site is there to be blended in if a query misses.
    naturalNeighbourWeights(*mesh, workspace, nullptr, 1.0, 0.5);
    ASSERT_EQ(workspace.weights.size(), 1u);
    EXPECT_EQ(workspace.weights[0].snapshotIndex, 1);
    naturalNeighbourWeights(*mesh, workspace, nullptr, -0.3, 0.7);
    ASSERT_EQ(workspace.weights.size(), 1u);
    EXPECT_EQ(workspace.weights[0].snapshotIndex, 2);
    // Not a number: the square's corner, never a failure.
    naturalNeighbourWeights(*mesh, workspace, nullptr, std::nan(""), 0.5);
    EXPECT_FALSE(workspace.weights.empty());
}

TEST(NaturalNeighbourWeightsTest, TheCentreOfARegularPolygonWeighsEveryCornerAlike)
{
    // The query lands on 0.5 + 0.00001, rounded to float.
    const double cx = asFloat(0.50001), cy = asFloat(0.50001);
    for (int n = 3; n <= 12; ++n) {
        SCOPED_TRACE(n);
        auto mesh = unitSquareMesh();
        for (int i = 0; i < n; ++i) {
            // The corners lie on one circle about the query, so many triangulations are equally
            // valid and the result mustn't depend on which one the mesh holds. Each corner gives
            // up 1/n of the cell, and squaring keeps them equal: for n = 4, (1/16) / (4/16) = 1/4.
            const double a = 0.3 + 2.0 * M_PI * i / n;
            ASSERT_NE(mesh->insertPoint(nullptr, cx + 0.3 * std::cos(a), cy + 0.3 * std::sin(a), 0.0, i + 1),
                      nullptr);
        }
        NaturalNeighbourWorkspace workspace;
        naturalNeighbourWeights(*mesh, workspace, nullptr, 0.5, 0.5);
        ASSERT_EQ(static_cast<int>(workspace.weights.size()), n);
        for (const SnapshotWeight& w : workspace.weights)
            EXPECT_NEAR(w.weight, 1.0 / n, 1e-5);
    }
}

TEST(NaturalNeighbourWeightsTest, SnapshotsSymmetricAboutTheCursorWeighAlike)
{
    auto mesh = unitSquareMesh();
    const double c = asFloat(0.40001);
    // The sites sit near x = 0.2 and 0.6, so the query's cell is the strip from 0.3 to 0.5. Their
    // images above and below are symmetric about the cursor too. The images to the left and right
    // are not, but their bisectors, near x = 0.05 and 0.95, miss the strip.
    ASSERT_TRUE(placeMirrored(*mesh, c - 0.2, c, 1));
    ASSERT_TRUE(placeMirrored(*mesh, c + 0.2, c, 2));
    NaturalNeighbourWorkspace workspace;
    naturalNeighbourWeights(*mesh, workspace, nullptr, 0.4, 0.4);
    std::map<int32_t, double> byId;
    for (const SnapshotWeight& w : workspace.weights)
        byId[w.snapshotIndex] += w.weight;
    ASSERT_EQ(byId.size(), 2u);
    EXPECT_NEAR(byId[1], byId[2], 1e-6);
    EXPECT_NEAR(byId[1] + byId[2], 1.0, 1e-9);
}

TEST(NaturalNeighbourWeightsTest, WeightsSumToOneAndSibsonCoordinatesReproduceLinearFunctions)
{
    for (uint64_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        auto mesh = unitSquareMesh();
        Random r(seed);
        const int32_t snapshots = static_cast<int32_t>(1 + seed * 2);
        for (int32_t id = 1; id <= snapshots;)
            if (placeMirrored(*mesh, r.unit(), r.unit(), id))
                ++id;
        NaturalNeighbourWorkspace workspace;
        const Hint hint(*mesh);
        for (int i = 0; i < 200; ++i) {
            const double x = r.unit(), y = r.unit();
            naturalNeighbourWeights(*mesh, workspace, hint, x, y);
            double sum = 0.0;
            for (const SnapshotWeight& w : workspace.weights) {
                EXPECT_GE(w.weight, 0.0);
                EXPECT_GE(w.snapshotIndex, 1);
                EXPECT_LE(w.snapshotIndex, snapshots);
                sum += w.weight;
            }
            // The sum reaches one here, not merely at most one, because the mirror images surround
            // the square and leave the outer corners no share.
            EXPECT_NEAR(sum, 1.0, 1e-9);
            // Before squaring, the shares are Sibson's coordinates: they
            // reproduce the query point from the neighbours' positions.
            double total = 0.0, px = 0.0, py = 0.0;
            for (std::size_t v = 0; v < workspace.vertices.size(); ++v) {
                // The root matters, since squared weights don't have linear precision. With sites
                // at x = 0 and 1 and plain shares 0.75 and 0.25 the query is at 0.25, whereas the
                // squared weights 0.9 and 0.1 would put it at 0.1.
                const double share = std::sqrt(workspace.areas[v]);
                total += share;
                px += share * workspace.vertices[v]->x;
                py += share * workspace.vertices[v]->y;
            }
            const Mesh::Position q = offsetQuery(x, y);
            if (workspace.weights.size() > 1) {
                EXPECT_NEAR(px / total, q.x, 1e-5);
                EXPECT_NEAR(py / total, q.y, 1e-5);
            }
        }
    }
}

TEST(NaturalNeighbourWeightsTest, OnePlacedSnapshotTakesEverything)
{
    auto mesh = unitSquareMesh();
    ASSERT_TRUE(placeMirrored(*mesh, 0.5, 0.5, 7));
    // The count leaves out the three outer corners: nine is the snapshot and its eight images.
    EXPECT_EQ(mesh->vertexCount(), 9);
    // Too close, even to a mirror image.
    EXPECT_EQ(mesh->insertPoint(nullptr, 0.5005, 0.5, 0.0, 8), nullptr);
    NaturalNeighbourWorkspace workspace;
    Random r(4);
    for (int i = 0; i < 100; ++i) {
        naturalNeighbourWeights(*mesh, workspace, nullptr, r.unit(), r.unit());
        // The images may appear as separate entries with the same id, so the sum is checked rather
        // than a single weight.
        double sum = 0.0;
        for (const SnapshotWeight& w : workspace.weights) {
            EXPECT_EQ(w.snapshotIndex, 7);
            sum += w.weight;
        }
        EXPECT_NEAR(sum, 1.0, 1e-9);
    }
}

TEST(NaturalNeighbourWeightsTest, NoPlacedPointGivesNoWeights)
{
    auto mesh = unitSquareMesh();
    NaturalNeighbourWorkspace workspace;
    naturalNeighbourWeights(*mesh, workspace, nullptr, 0.3, 0.6);
    EXPECT_TRUE(workspace.weights.empty());
    // The outer corners are still collected as neighbours, but they are not listed as weights.
    EXPECT_EQ(workspace.vertices.size(), 3u);
}

// The audio thread's use: a full Metasurface (128 snapshots with their
// mirror images) and a workspace made beforehand, queried many times without
// a single allocation and without any list growing.
TEST(NaturalNeighbourWeightsTest, NeverAllocatesOnceTheWorkspaceIsMade)
{
    auto mesh = unitSquareMesh();
    Random r(8);
    for (int32_t id = 1; id <= 128;)
        if (placeMirrored(*mesh, r.unit(), r.unit(), id))
            ++id;
    // Room for each placed vertex, 128 times 9, plus the three outer corners that vertexCount
    // leaves out.
    NaturalNeighbourWorkspace workspace(mesh->vertexCount() + 3);
    const std::size_t capacities[] = {workspace.vertices.capacity(), workspace.triangles.capacity(),
                                      workspace.areas.capacity(), workspace.weights.capacity()};
    const Hint hint(*mesh);
    int64_t allocations = 0;
    {
        AllocationCountingScope counting;
        // Coordinates run from -0.1 to 1.1, so clamped queries are part of the count. The total is
        // read inside the scope and checked after it, which keeps the test macros' own work out of
        // the measurement.
        for (int i = 0; i < 2000; ++i)
            naturalNeighbourWeights(*mesh, workspace, hint, r.unit() * 1.2 - 0.1, r.unit() * 1.2 - 0.1);
        allocations = counting.allocations();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(workspace.vertices.capacity(), capacities[0]);
    EXPECT_EQ(workspace.triangles.capacity(), capacities[1]);
    EXPECT_EQ(workspace.areas.capacity(), capacities[2]);
    EXPECT_EQ(workspace.weights.capacity(), capacities[3]);

    // A workspace too small for a cavity stops short instead of growing.
    auto circle = unitSquareMesh();
    // The centre lies inside the circle through the 40 sites, so its cavity touches far more
    // vertices than the eight the small workspace is made for. Only the limits are checked
    // afterwards, not the weights.
    for (int i = 0; i < 40; ++i) {
        const double a = 2.0 * M_PI * i / 40;
        circle->insertPoint(nullptr, 0.5 + 0.4 * std::cos(a), 0.5 + 0.4 * std::sin(a), 0.0, i + 1);
    }
    NaturalNeighbourWorkspace tiny(8);
    const std::size_t tinyCapacity = tiny.vertices.capacity();
    {
        AllocationCountingScope counting;
        naturalNeighbourWeights(*circle, tiny, nullptr, 0.5, 0.5);
        allocations = counting.allocations();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(tiny.vertices.capacity(), tinyCapacity);
    EXPECT_LE(tiny.vertices.size(), tinyCapacity);
}

// Random meshes walked by random cursors while points come and go: every
// query ends, and its weights are finite, non-negative and sum to at most 1.
TEST(NaturalNeighbourWeightsTest, RandomCursorsOverRandomMeshesAlwaysEnd)
{
    for (uint64_t seed = 1; seed <= 16; ++seed) {
        SCOPED_TRACE(seed);
        Random r(seed);
        auto mesh = unitSquareMesh();
        // One hint serves insertions, removals and queries alike, so it has to remain usable when
        // points near its last position disappear.
        const Hint hint(*mesh);
        NaturalNeighbourWorkspace workspace(2000);
        std::vector<Point*> placed;
        const bool lattice = seed % 2 == 0;
        for (int step = 0; step < 400; ++step) {
            const double roll = r.unit();
            if (roll < 0.3) {
                // Even seeds use a grid of nine by nine positions, 0 to 1 in steps of 0.125, which
                // gives many points on common lines and circles. A position drawn twice is refused
                // and not recorded.
                const double x = lattice ? std::floor(r.unit() * 9) / 8 : r.unit();
                const double y = lattice ? std::floor(r.unit() * 9) / 8 : r.unit();
                if (Point* p = mesh->insertPoint(hint, x, y, 0.0, step + 1))
                    placed.push_back(p);
            } else if (roll < 0.4 && !placed.empty()) {
                const std::size_t pick =
                    static_cast<std::size_t>(r.unit() * static_cast<double>(placed.size()));
                // The pointer leaves the list before the vertex leaves the mesh, so no later step
                // can pick it again. Passing a copy keeps the argument valid whatever happens to
                // the vertex during the removal.
                const Point copy = *placed[pick];
                placed.erase(placed.begin() + static_cast<std::ptrdiff_t>(pick));
                mesh->removePoint(hint, copy);
            } else {
                naturalNeighbourWeights(*mesh, workspace, hint, r.unit() * 1.4 - 0.2, r.unit() * 1.4 - 0.2);
                double sum = 0.0;
                for (const SnapshotWeight& w : workspace.weights) {
                    ASSERT_TRUE(std::isfinite(w.weight));
                    EXPECT_GE(w.weight, 0.0);
                    sum += w.weight;
                }
                // These points have no mirror images, so the outer corners can take part of the
                // total and the listed weights may fall short of one.
                EXPECT_LE(sum, 1.0 + 1e-9);
                if (!placed.empty()) {
                    EXPECT_FALSE(workspace.weights.empty());
                }
            }
        }
    }
}

} // namespace
