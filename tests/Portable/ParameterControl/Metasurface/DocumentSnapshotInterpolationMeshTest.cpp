// The Metasurface plane: placing snapshots with their mirror images, moving
// and removing them, following snapshot deletion, and the "metasurface"
// section of a document (golden XML, xmllint, and reading what another tool
// might have written).

#include "MetasurfaceTestSupport.h"

#include "Portable/ParameterControl/Metasurface/ContraptionSnapshotTarget.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshot.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshotCollection.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshotInterpolationMesh.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshotTarget.h"
#include "Portable/ParameterControl/Metasurface/PlacedDocumentSnapshotReference.h"
#include "Portable/XML/XmlWriter.h"
#include "Support/PythonPeer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

using namespace metasurfacetest;
using Placed = PlacedDocumentSnapshotReference;

// Places snapshots of a live collection on a plane and checks the points, the vertices behind
// them, the notifications and the XML. The mesh refers to snapshots owned by the collection and
// drops its points when one is deleted. Each point inside the mesh accounts for nine vertices,
// itself and eight mirror images, so the vertex counts are multiples of nine. In XML a point names
// its snapshot by slot index, so the collection has to be read before the mesh.
class InterpolationMeshTest : public ::testing::Test
{
protected:
    // The document's "metasurface" section.
    std::string metasurfaceXml()
    {
        // Builds the section as a document does, with the snapshots and then the points inside one
        // root element. The round trip below repeats the same sequence for a second document.
        return testsupport::writtenXmlDocument(
            [&](XmlWriter& w) {
                w.beginElement("metasurface");
                collection.writeXml(w);
                mesh.writeXml(w);
                w.endElement();
            },
            true);
    }

    TestDocument document;
    TestSnapshotPatch patch;
    DocumentSnapshotCollection collection{&document, patch};
    // Takes the collection and so stands after it: the mesh is destroyed first, while the
    // snapshots its points refer to still exist.
    DocumentSnapshotInterpolationMesh mesh{&document, collection};
    KnobsSP* knobs = patch.add("Knobs");
};

TEST_F(InterpolationMeshTest, PlacesASnapshotWithItsEightMirrorImages)
{
    DocumentSnapshot* s = collection.storeNewSnapshot("S");
    document.clearModified();
    Counter<Notification<Placed>> placed(mesh.pointPlacedNotifier());
    Counter<Notification<DocumentSnapshotInterpolationMesh>> changed(mesh.changedNotifier());

    // Returns an iterator into points(), or end() when the place is refused, so the result has to
    // be checked before it is used.
    const auto p = mesh.placeSnapshotAt(*s, 0.5, 0.5);
    ASSERT_NE(p, mesh.points().end());
    EXPECT_EQ(mesh.mesh().vertexCount(), 9);
    EXPECT_TRUE((*p)->isInMesh());
    // All nine vertices carry the snapshot's id, so a mirror image leads back to the same snapshot
    // as the point itself.
    for (const VoronoiMesh::Point* v : (*p)->meshVertices())
        EXPECT_EQ(v->clientData, s->id());
    EXPECT_EQ(placed.count, 1);
    EXPECT_EQ(changed.count, 1);
    EXPECT_TRUE(document.modified_);

    // Too close to it: refused, nothing sent.
    EXPECT_EQ(mesh.placeSnapshotAt(*s, 0.5005, 0.5), mesh.points().end());
    EXPECT_EQ(mesh.mesh().vertexCount(), 9);
    EXPECT_EQ(placed.count, 1);

    // On the border the mirror images stand 0.1 away; a point outside the
    // square at -0.05 would meet its own mirror image.
    const auto border = mesh.placeSnapshotAt(*s, 0.0, 0.25);
    ASSERT_NE(border, mesh.points().end());
    bool mirrored = false;
    // Either neighbour across a vertical border will do, the left one at -0.1 or the right one at
    // 2.1. The offsets were computed from floats, hence the casts for an exact comparison.
    for (const VoronoiMesh::Point* v : (*border)->meshVertices())
        mirrored = mirrored || (v->x == static_cast<double>(-0.1f) && v->y == 0.25) ||
                   (v->x == static_cast<double>(2.1f) && v->y == 0.25);
    EXPECT_TRUE(mirrored);
    EXPECT_EQ(mesh.placeSnapshotAt(*s, -0.05, 0.75), mesh.points().end());
    EXPECT_EQ(mesh.mesh().vertexCount(), 18);
    EXPECT_EQ(mesh.points().size(), 2u);
}

TEST_F(InterpolationMeshTest, DeletingASnapshotRemovesAllItsPoints)
{
    DocumentSnapshot* a = collection.storeNewSnapshot("A");
    DocumentSnapshot* b = collection.storeNewSnapshot("B");
    mesh.placeSnapshotAt(*a, 0.2, 0.2);
    mesh.placeSnapshotAt(*b, 0.5, 0.5);
    mesh.placeSnapshotAt(*a, 0.8, 0.8);
    Counter<Notification<Placed>> removed(mesh.pointRemovedNotifier());
    Counter<Notification<DocumentSnapshotInterpolationMesh>> changed(mesh.changedNotifier());
    // Takes A's two points with it, at 0.2 and 0.8. Each removal is announced, but the mesh sends
    // only one change for both.
    collection.deleteSnapshot(0);
    EXPECT_EQ(removed.count, 2);
    EXPECT_EQ(changed.count, 1);
    ASSERT_EQ(mesh.points().size(), 1u);
    EXPECT_EQ(&mesh.points().front()->snapshot(), b);
    EXPECT_EQ(mesh.mesh().vertexCount(), 9);

    mesh.reset();
    EXPECT_EQ(removed.count, 3);
    EXPECT_EQ(changed.count, 2);
    EXPECT_EQ(mesh.mesh().vertexCount(), 0);
    // Resetting an empty mesh does nothing and stays silent.
    mesh.reset();
    EXPECT_EQ(changed.count, 2);
}

TEST_F(InterpolationMeshTest, MovesPointsAndFallsBackWhenTheNewPlaceIsTaken)
{
    DocumentSnapshot* a = collection.storeNewSnapshot("A");
    DocumentSnapshot* b = collection.storeNewSnapshot("B");
    mesh.placeSnapshotAt(*a, 0.2, 0.2);
    // Refers to the placed object itself and not to its position in points(), and stays in use
    // through all the moves below. The dereference relies on the place being free.
    Placed& moving = *mesh.placeSnapshotAt(*b, 0.6, 0.6)->get();
    document.clearModified();
    Counter<Notification<Placed>> moved(mesh.pointMovedNotifier());
    Counter<Notification<DocumentSnapshotInterpolationMesh>> changed(mesh.changedNotifier());

    EXPECT_TRUE(moving.moveTo(0.7f, 0.4f));
    EXPECT_EQ(moving.x(), 0.7f);
    EXPECT_EQ(moved.count, 1);
    EXPECT_EQ(changed.count, 1);
    EXPECT_TRUE(document.modified_);

    // Onto the other point: it goes back, unmoved and unannounced.
    document.clearModified();
    // The target is only 0.0005 from the other point. The call still returns true after falling
    // back, so a caller must look at x() and y() to learn where the point ended up.
    EXPECT_TRUE(moving.moveTo(0.2005f, 0.2f));
    EXPECT_EQ(moving.x(), 0.7f);
    EXPECT_TRUE(moving.isInMesh());
    EXPECT_EQ(moved.count, 1);
    EXPECT_FALSE(document.modified_);
    EXPECT_EQ(mesh.mesh().vertexCount(), 18);

    // Dragged outside the square: out of the mesh, then moved freely.
    moving.leaveMesh();
    // Outside the mesh there is no limit to the square and no check against other points, yet the
    // move is still announced.
    EXPECT_TRUE(moving.moveTo(1.5f, 0.5f));
    EXPECT_EQ(moved.count, 2);
    EXPECT_EQ(mesh.mesh().vertexCount(), 9);
    EXPECT_TRUE(moving.moveTo(0.9f, 0.9f));
    // Entering again brings back all nine vertices, at the point's latest position.
    EXPECT_TRUE(moving.enterMesh());
    EXPECT_EQ(mesh.mesh().vertexCount(), 18);
}

TEST_F(InterpolationMeshTest, WritesTheGoldenMetasurfaceSection)
{
    patch.add<SilentSP>("Silent");
    // The values are changed between the two stores so that each snapshot has its own set in the
    // file.
    knobs->set(true, -3, 0.125, Range{0.25f, 0.5f});
    DocumentSnapshot* a = collection.storeSnapshotAt("Opening", 0);
    // Fixed colours keep the text independent of whatever colour a new snapshot starts with.
    a->setColour(Colour{1.0f, 0.8f, 0.6f});
    knobs->set(false, 12, 2.75, Range{0.0f, 1.0f});
    // Slot 3 leaves a gap that the written indices have to keep, and the name contains characters
    // that XML must escape.
    DocumentSnapshot* b = collection.storeSnapshotAt("Noise & \"Hiss\" <loud>", 3);
    b->setColour(Colour{0.6f, 0.6f, 0.6f});
    // A contraption joining later is in no snapshot yet: nothing written.
    patch.add("Late");
    // Gives the restore mask one disabled entry, the gain, so that both states are written.
    collection.target().contraptionTargetAt(0)->setPropertyEnabled(2, false);
    mesh.placeSnapshotAt(*a, 0.25, 0.75);
    mesh.placeSnapshotAt(*b, 0.5, 0.125);
    mesh.placeSnapshotAt(*a, 1.0, 0.0);

    const std::string written = metasurfaceXml();
    std::ifstream goldenFile(
        testsupport::testSourceFile("Portable/ParameterControl/Metasurface", "data/metasurface.xml"));
    ASSERT_TRUE(goldenFile) << "data/metasurface.xml is missing";
    std::stringstream golden;
    golden << goldenFile.rdbuf();
    EXPECT_EQ(written, golden.str());

    // The process id in the name keeps test runs going on at the same time from overwriting each
    // other's file.
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("velmora-metasurface-" + std::to_string(::getpid()) + ".xml");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before xmllint opens it.
    std::ofstream(path) << written;
    EXPECT_EQ(std::system(("xmllint --noout '" + path.string() + "'").c_str()), 0);
    std::filesystem::remove(path);

    // Read into a document with the same contraptions, it writes the same.
    TestDocument otherDocument;
    TestSnapshotPatch otherPatch;
    DocumentSnapshotCollection otherCollection(&otherDocument, otherPatch);
    DocumentSnapshotInterpolationMesh otherMesh(&otherDocument, otherCollection);
    // The contraptions must be there before reading, because the snapshots are matched to them by
    // name and an unknown name is dropped.
    otherPatch.add("Knobs");
    otherPatch.add<SilentSP>("Silent");
    otherPatch.add("Late");
    const testsupport::ParsedXml parsed = testsupport::parseXml(written);
    // Points are looked up by slot index, so reading the mesh first would find no snapshots to
    // place.
    otherCollection.readXml(parsed.root);
    otherMesh.readXml(parsed.root);
    EXPECT_FALSE(otherDocument.modified_);
    EXPECT_EQ(testsupport::writtenXmlDocument(
                  [&](XmlWriter& w) {
                      w.beginElement("metasurface");
                      otherCollection.writeXml(w);
                      otherMesh.writeXml(w);
                      w.endElement();
                  },
                  true),
              written);
}

TEST_F(InterpolationMeshTest, ReadsOnlyPointsItCanPlace)
{
    // Slots 0 and 2 are in use, which makes index 1 an empty slot and index 3 one past the end.
    // Points for either must be skipped.
    collection.storeSnapshotAt("Zero", 0);
    collection.storeSnapshotAt("Two", 2);
    Counter<Notification<DocumentSnapshotInterpolationMesh>> changed(mesh.changedNotifier());
    Counter<Notification<Placed>> placed(mesh.pointPlacedNotifier());
    document.clearModified();
    const testsupport::ParsedXml xml = testsupport::parseXml(R"(<metasurface>
      <metasurface-points>
        <metasurface-point snapshot-index="0" x="0.25" y="0.5"/>
        <metasurface-point snapshot-index="1" x="0.75" y="0.5"/>
        <metasurface-point snapshot-index="3" x="0.75" y="0.75"/>
        <metasurface-point snapshot-index="2" x="1.2" y="0.5"/>
        <metasurface-point snapshot-index="2" x="0.5" y="nan"/>
        <metasurface-point snapshot-index="2" y="0.5"/>
        <metasurface-point snapshot-index="-1" x="0.5" y="0.5"/>
        <metasurface-point x="0.5" y="0.5"/>
        <metasurface-point snapshot-index="2" x="0.2505" y="0.5"/>
        <metasurface-point snapshot-index="2" x="1" y="0"/>
      </metasurface-points>
    </metasurface>)");
    mesh.readXml(xml.root);
    // Only the first and the last of the ten are placed. The others have no usable snapshot index,
    // a coordinate that is missing, not a number or outside the square, or, at 0.2505, stand too
    // close to the first point.
    EXPECT_EQ(placed.count, 2);
    EXPECT_EQ(changed.count, 1);
    EXPECT_FALSE(document.modified_);
    ASSERT_EQ(mesh.points().size(), 2u);
    // Coordinates of exactly 0 and 1 still count as inside the square.
    EXPECT_EQ(mesh.points().back()->x(), 1.0f);
    // A point of an empty slot would have made this write fail.
    const std::string written = metasurfaceXml();
    EXPECT_NE(written.find("snapshot-index=\"2\""), std::string::npos);

    // Nothing to read: still one changed notification.
    mesh.readXml(testsupport::parseXml("<metasurface/>").root);
    EXPECT_EQ(changed.count, 2);
}

} // namespace
