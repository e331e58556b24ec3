#pragma once

#include <cstdint>
#include <vector>

class VoronoiMeshVisitor;
class VoronoiMeshPointClientDataRemapper;

// An incremental Delaunay triangulation of points in the plane, kept in the
// quad-edge structure of Guibas and Stolfi, that also holds the Voronoi
// diagram: every triangle's circumcentre is stored on the dual edges of its
// three sides (each edge owns its two dual points, so a circumcentre is
// stored once per side of its triangle). Everything lies inside an outer
// triangle given at construction, whose corners are never removed.
//
// Each point carries an opaque 32-bit integer of client data; the mesh knows
// nothing else about what its points stand for.
//
// Thread: a mesh is used by one thread at a time. Insertion, removal, copying
// and visiting allocate or free and belong to the GUI thread; locate,
// nearestVertex and the geometry helpers neither allocate nor change the mesh
// (only the caller's query data), so a thread may walk its own copy.
class VoronoiMesh
{
public:
    struct Position
    {
        double x = 0.0;
        double y = 0.0;
    };

    // A vertex of the triangulation or a circumcentre (Voronoi vertex).
    struct Point
    {
        double x = 0.0;
        double y = 0.0;
        // A third coordinate carried along: 0 for inserted points, zAtInfinity
        // for the Voronoi points outside the outer triangle.
        double z = 0.0;
        int32_t clientData = 0;

        Position position() const { return {x, y}; }

    private:
        friend class VoronoiMesh;
        // The mesh's list of vertices (vertices only).
        Point* previousVertex_ = nullptr;
        Point* nextVertex_ = nullptr;
        // Used only while a copy is being made.
        mutable Point* copy_ = nullptr;
    };

    struct Quad;

    // One of the four directed edges of a quad edge. For an edge e of the
    // triangulation, rot() and invRot() are its dual edges: rot()'s point is
    // the circumcentre of the triangle on e's right, invRot()'s that of the
    // triangle on e's left.
    class Edge
    {
    public:
        Edge* onext() const { return onext_; }
        Edge* rot() const { return rot_; }
        Edge* sym() const { return rot_->rot_; }
        Edge* invRot() const { return rot_->rot_->rot_; }
        Edge* oprev() const { return rot_->onext_->rot_; }
        Edge* lnext() const { return invRot()->onext_->rot_; }
        Edge* lprev() const { return onext_->sym(); }
        Point* org() const { return data_; }
        Point* dest() const { return sym()->data_; }
        // The circumcentres of the triangles on either side.
        Point* leftCircumcentre() const { return invRot()->data_; }
        Point* rightCircumcentre() const { return rot_->data_; }

    private:
        friend class VoronoiMesh;
        Edge* onext_ = nullptr;
        Edge* rot_ = nullptr;
        Point* data_ = nullptr;
        Quad* quad_ = nullptr;
    };

    // A walk hint: where its owner's last walk ended. Each user of a mesh
    // registers its own; the mesh moves it off edges it deletes.
    struct QueryData
    {
        Edge* edge = nullptr;
    };

    // The z of the Voronoi points outside the outer triangle.
    static constexpr double zAtInfinity = -99999.0;

    // The outer triangle a, b, c (counter-clockwise) and a reference point far
    // above the region. Two vertices closer than 2 x epsilon cannot coexist.
    VoronoiMesh(Position a, Position b, Position c, Position reference, double epsilon);
    // A deep copy: the same topology and points (client data included), no
    // registered query data. GUI thread; the source is only read.
    VoronoiMesh(const VoronoiMesh& source);
    // Every registered query data must have been removed first.
    ~VoronoiMesh();

    VoronoiMesh& operator=(const VoronoiMesh&) = delete;

    double epsilon() const { return epsilon_; }
    Position referencePoint() const { return referencePoint_; }
    // An edge of the outer triangle, with the triangulation on its left.
    Edge* startingEdge() const { return startingEdge_; }

    // A new query data standing on the start edge, registered; the mesh owns
    // it until removeQueryData.
    QueryData* createQueryData();
    // Unregisters and deletes it; null is ignored, an unregistered one is a
    // programming error.
    void removeQueryData(QueryData* queryData);

    // Inserts a vertex at (x, y), rounded to float, and returns its point; null
    // (nothing changed) when it would lie within 2 x epsilon of a vertex, or
    // not strictly inside the outer triangle. queryData may be null.
    Point* insertPoint(QueryData* queryData, double x, double y, double z, int32_t clientData);
    // Removes the vertex nearest to the position of point, unless it is an
    // outer vertex. queryData may be null.
    void removePoint(QueryData* queryData, const Point& point);

    // An edge of the triangle containing position, whose origin is the
    // triangle's corner nearest to it; stored in queryData (when not null) as
    // the start of the next walk. Never loops: a walk that goes on too long
    // (a mesh made slightly non-Delaunay by rounding) gives way to a scan of
    // every triangle. Allocates nothing.
    Edge* locate(Position position, QueryData* queryData) const;
    // An edge whose origin is the vertex nearest to position. Allocates nothing.
    Edge* nearestVertex(Position position, QueryData* queryData) const;

    bool isOuterVertex(const Point* point) const;

    // Calls the visitor's edge hook once per edge of the triangulation and its
    // vertex hook for each vertex before the edges that leave it. GUI thread.
    void visitEdges(VoronoiMeshVisitor& visitor) const;
    // Sets the client data of every vertex and circumcentre to what the
    // remapper answers for it.
    void remapClientData(VoronoiMeshPointClientDataRemapper& remapper);

    // Inserted vertices, the three outer ones excluded.
    int32_t vertexCount() const { return vertexCount_ - 3; }
    // Live points (vertices and circumcentres) and quad edges.
    int32_t allocatedPointCount() const { return allocatedPointCount_; }
    int32_t allocatedQuadCount() const { return allocatedQuadCount_; }

    // ---- Geometry ----

    // Positive when a, b, c turn counter-clockwise.
    static double orientation(Position a, Position b, Position c);
    // Whether d lies inside the circle through a, b, c (counter-clockwise),
    // by more than a small threshold, evaluated in extended precision.
    static bool inCircle(Position a, Position b, Position c, Position d);
    // The circumcentre of a, b, c when they turn clockwise (the order in
    // which the mesh passes a triangle's corners); otherwise c itself.
    // Coordinates rounded to float, z 0, no client data.
    static Point circumcentre(Position a, Position b, Position c);
    // The circumcentre whatever the orientation; c for collinear points.
    static Point circumcentreAnyOrientation(Position a, Position b, Position c);
    // The circumcentre in full double precision, whatever the orientation;
    // false (centre unchanged) for collinear points. Every corner order gives
    // the same result.
    static bool exactCircumcentre(Position a, Position b, Position c, Position& centre);

private:
    Quad* makeEdge();
    void deleteEdge(Edge* e, Edge* queryDataRefuge);
    static void splice(Edge* a, Edge* b);
    Edge* connect(Edge* a, Edge* b);
    bool swap(Edge* e);
    Point* newPoint();
    void freePoint(Point* point);
    Point* newVertex(double x, double y, double z, int32_t clientData);
    void freeVertex(Point* vertex);
    void linkQuad(Quad* quad);
    void unlinkQuad(Quad* quad);
    bool isOuterFace(const Edge* leftFaceEdge) const;
    // Stores the circumcentre of e's left triangle on its three sides.
    void updateLeftCircumcentre(Edge* e);
    void updateCircumcentresAround(Edge* spoke);
    Edge* scanForContainingTriangle(Position position) const;
    Edge* nearestVertexFrom(Edge* start, Position position) const;
    bool strictlyInsideOuterTriangle(Position position) const;
    void moveQueryDatasOff(Edge* e, Edge* refuge);

    Edge* startingEdge_ = nullptr;
    double epsilon_ = 0.0;
    Edge* outerEdges_[3] = {nullptr, nullptr, nullptr};
    Position referencePoint_;
    std::vector<QueryData*> queryDatas_;
    int32_t allocatedPointCount_ = 0;
    int32_t allocatedQuadCount_ = 0;
    Point* outerVertices_[3] = {nullptr, nullptr, nullptr};
    // Every quad edge and every vertex, for copying, scanning and destruction.
    Quad* firstQuad_ = nullptr;
    Point* firstVertex_ = nullptr;
    int32_t vertexCount_ = 0;
};

// Four directed edges of one quad edge, and the mesh's list of quads.
struct VoronoiMesh::Quad
{
    Edge edges[4];
    Quad* previous = nullptr;
    Quad* next = nullptr;
    mutable Quad* copy = nullptr;
};

// What visitEdges calls.
class VoronoiMeshVisitor
{
public:
    virtual ~VoronoiMeshVisitor() = default;
    // One triangulation edge: its ends and the circumcentres of the
    // triangles on its right and on its left.
    virtual void visitEdge(const VoronoiMesh::Point& origin, const VoronoiMesh::Point& destination,
                           const VoronoiMesh::Point& rightCircumcentre,
                           const VoronoiMesh::Point& leftCircumcentre) = 0;
    // Called before the edges that leave vertex.
    virtual void visitVertex(const VoronoiMesh::Point& vertex) = 0;
};

// What remapClientData asks for each point.
class VoronoiMeshPointClientDataRemapper
{
public:
    virtual ~VoronoiMeshPointClientDataRemapper() = default;
    virtual int32_t remap(const VoronoiMesh::Point& point) = 0;
};
