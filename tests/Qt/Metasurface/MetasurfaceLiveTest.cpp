// The plane morphing the running patch: the program's engine on a private
// JACK server (dummy backend) plays a test generator whose two snapshots, at
// 220 and 880 Hz, sit at opposite corners of the plane. The cursor is dragged
// with real mouse events to each corner and half-way; jack_rec records the
// output and numpy finds the tone, which must be the frequency the
// natural-neighbour weights give for the cursor.

#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Contraptions/SignalGenerators/TestGenSP.h"
#include "Portable/Foundation/Factory.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshot.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshotCollection.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshotInterpolationMesh.h"
#include "Portable/ParameterControl/Metasurface/MetasurfacePseudoSP.h"
#include "Portable/ParameterControl/Metasurface/VoronoiMeshInterpolationUtilities.h"
#include "Qt/Metasurface/MetasurfaceInterpolatorWidget.h"
#include "Qt/Metasurface/MetasurfaceWindow.h"
#include "Support/LiveApplicationFixture.h"
#include "Support/LiveSoundChecks.h"
#include "Support/ScratchFolder.h"

#include <QtCore/QElapsedTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Drives one path from mouse to ear: SetUp wires a sine generator to the output, stores the two
// snapshots, places them in the mesh and shows the plane, with audio still stopped. The test
// starts the engine, then repeats the same order: dragTo moves the cursor and waits for the
// answer, and recordTone measures what is playing. predictedFrequency reads the mesh and the
// plane's reported cursor, so it is meaningful only once dragTo has returned successfully.
class MetasurfaceOnJack : public testsupport::LiveApplicationFixture
{
protected:
    void SetUp() override
    {
        // A fatal failure inside the base SetUp returns only from that function; the macro makes
        // this one stop too, before document_ is dereferenced.
        ASSERT_NO_FATAL_FAILURE(LiveApplicationFixture::SetUp());
        VLDocument& document = *document_;
        VLPatch& patch = document.patch();
        // The cast gives null for a contraption of another type, which the assertion below catches
        // before tone_ is used.
        tone_ = dynamic_cast<TestGenSP*>(patch.createContraption(Factory<SignalProcessor>::indexOf("TestGen")));
        SignalProcessor* out = patch.createContraption(Factory<SignalProcessor>::indexOf("SoundOut"));
        ASSERT_TRUE(tone_ != nullptr && out != nullptr);
        tone_->waveform_.setValue(TestGenSP::sine);
        tone_->amplitude_.setValue(0.5);
        patch.connectAudio(tone_, 0, out, 0);

        DocumentSnapshotCollection& collection = document.snapshotCollection();
        // A snapshot takes the value the patch has when it is stored, so each frequency is set
        // first. Waveform and amplitude stay equal in both, leaving pitch as the difference.
        tone_->frequency_.setValue(220.0);
        low_ = collection.storeNewSnapshot("low");
        tone_->frequency_.setValue(880.0);
        high_ = collection.storeNewSnapshot("high");
        // 440 belongs to neither snapshot, so hearing 220 or 880 later means the plane has changed
        // the parameter.
        tone_->frequency_.setValue(440.0);
        mesh_ = &document.interpolationMesh();
        // The end iterator means the snapshot was not placed; without both points there is nothing
        // to morph between.
        ASSERT_NE(mesh_->placeSnapshotAt(*low_, 0.0, 0.0), mesh_->points().end());
        ASSERT_NE(mesh_->placeSnapshotAt(*high_, 1.0, 1.0), mesh_->points().end());

        metasurface_ = findMetasurfacePseudoSP(patch);
        ASSERT_NE(metasurface_, nullptr);
        plane_ = std::make_unique<MetasurfaceInterpolatorWidget>(metasurface_, nullptr, *mesh_);
        plane_->setInterpolateMode(true);
        plane_->resize(216, 216);
        plane_->show();
        // The mouse events and global positions used later need a window that is really on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(plane_.get()));
    }
    void TearDown() override
    {
        // TearDown also runs when SetUp or the test stopped early, so the engine may be null or
        // still playing.
        if (engine_ != nullptr && engine_->audioIsActive())
            engine_->stopAudio();
        // The plane works on the document's mesh and metasurface, so it goes before the base class
        // tears down.
        plane_.reset();
        LiveApplicationFixture::TearDown();
    }

    // Runs the event loop until done holds or ms have passed.
    static bool pump(int ms, const std::function<bool()>& done)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < ms) {
            QApplication::processEvents();
            if (done())
                return true;
            QTest::qWait(10);
        }
        // The last wait runs events as well, so the condition may have become true after the check
        // inside the loop.
        return done();
    }

    // Drags the cursor from the middle to (x, y) and waits for the audio
    // side's answer with the current snapshot data.
    void dragTo(double x, double y)
    {
        // Starting at 0.45 rather than 0.5 keeps a drag to the exact middle a real movement;
        // otherwise press and target would be the same pixel.
        const QPoint from = plane_->mapping().pixelFromSurface(0.5, 0.45).toPoint();
        const QPoint to = plane_->mapping().pixelFromSurface(x, y).toPoint();
        QTest::mousePress(plane_.get(), Qt::LeftButton, Qt::NoModifier, from);
        for (int step = 1; step <= 8; ++step) {
            // Eight equal steps: a distance of 40 pixels gives offsets 5, 10 and so on up to 40,
            // so the last move lands exactly on the target.
            const QPoint p = from + (to - from) * step / 8;
            // A move has no button of its own, hence NoButton; the held left button goes in the
            // next argument and marks the move as a drag.
            QMouseEvent move(QEvent::MouseMove, p, plane_->mapToGlobal(p), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QCoreApplication::sendEvent(plane_.get(), &move);
            QTest::qWait(5);
        }
        QTest::mouseRelease(plane_.get(), Qt::LeftButton, Qt::NoModifier, to);
        // The expected position comes from the whole pixel, not from x and y: rounding to a pixel
        // can shift it by far more than the 1e-6 allowed below.
        const FloatPoint cursor = mapping(to);
        ASSERT_TRUE(pump(10000, [&] {
            return plane_->cursorMarkShown() && std::abs(plane_->cursorPos().x - cursor.x) < 1e-6 &&
                   std::abs(plane_->cursorPos().y - cursor.y) < 1e-6;
        })) << "the audio side did not answer";
        // With a next revision of 8 the answer must have used 7, the newest data handed out, and
        // not an older set.
        EXPECT_EQ(metasurface_->lastUsedRevision().value(), metasurface_->nextRevision() - 1);
    }
    FloatPoint mapping(QPoint p) const { return plane_->mapping().surfaceFromPixel(p); }

    // The frequency the weights give at the cursor.
    double predictedFrequency() const
    {
        NaturalNeighbourWorkspace workspace;
        // Uses the cursor the plane reports, so the prediction and the sound refer to the same
        // point.
        naturalNeighbourWeights(mesh_->mesh(), workspace, nullptr, plane_->cursorPos().x, plane_->cursorPos().y);
        double sum = 0.0;
        // A weighted mean in hertz: weights 0.25 and 0.75 give 55 + 660 = 715. Whatever is not the
        // low snapshot counts as 880, which holds while the mesh has just these two.
        for (const SnapshotWeight& w : workspace.weights)
            sum += w.weight * (w.snapshotIndex == low_->id() ? 220.0 : 880.0);
        return sum;
    }

    // The recording has to be complete before the script reads it. Callers check that two numbers
    // came back before indexing; the first is the tone in hertz.
    std::vector<double> recordTone()
    {
        const std::string file = folder_.path() + "/tone.wav";
        EXPECT_EQ(testsupport::recordProgramOutputs(file, 1, 32, {"PortAudio:out_0"}), 0);
        return testsupport::numpyPeerNumbers("Qt/Metasurface", "tone_frequency.py", {file});
    }

    testsupport::ScratchFolder folder_{"metasurface-live"};
    // These raw pointers are borrowed from the document and its patch; SetUp fills them and
    // nothing here deletes them.
    TestGenSP* tone_ = nullptr;
    DocumentSnapshot* low_ = nullptr;
    DocumentSnapshot* high_ = nullptr;
    DocumentSnapshotInterpolationMesh* mesh_ = nullptr;
    MetasurfacePseudoSP* metasurface_ = nullptr;
    std::unique_ptr<MetasurfaceInterpolatorWidget> plane_;
};

TEST_F(MetasurfaceOnJack, DraggingTheCursorMorphsTheToneBetweenTheCorners)
{
    // Audio must run before the first drag, because dragTo waits for an answer from the audio
    // side.
    engine_->startAudio();
    ASSERT_TRUE(engine_->audioIsActive());

    dragTo(0.0, 0.0);
    std::vector<double> heard = recordTone();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_NEAR(heard[0], 220.0, 1.0);
    EXPECT_GT(heard[1], 0.2);

    dragTo(1.0, 1.0);
    heard = recordTone();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_NEAR(heard[0], 880.0, 1.0);

    dragTo(0.5, 0.5);
    const double predicted = predictedFrequency();
    // The bounds shut out both corner tones, so the half-way check cannot pass on a cursor stuck
    // at 220 or 880.
    EXPECT_GT(predicted, 300.0);
    EXPECT_LT(predicted, 800.0);
    // Checks the parameter first and the recording after it, which separates a wrong morph from a
    // wrong sound.
    EXPECT_NEAR(tone_->frequency_.value(), predicted, 0.01);
    heard = recordTone();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_NEAR(heard[0], predicted, 1.0);
    engine_->stopAudio();
}

} // namespace
