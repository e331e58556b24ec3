// Pictures of the export dialog, the progress dialog in each phase and the
// stand-alone dialogs in both colour schemes, for the gallery; each must be
// drawn in the scheme's colours, never one flat colour.

#include "Portable/Application/ExportToSoundfile.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/ParameterControl/Automation/TimeSignatureTimepoints.h"
#include "Portable/PatchCore/VLClock.h"
#include "Portable/Settings/AppearanceSettings.h"
#include "Qt/Dialogs/ExportToSoundFileDialog.h"
#include "Qt/Dialogs/QtExportToSoundfileDialogs.h"
#include "Qt/Dialogs/StandAloneDialogs.h"
#include "Qt/TimeSignatureDialog/TimeSignatureDialog.h"
#include "Qt/TimeSignatureDialog/VLPulseHierarchyWidget.h"
#include "Support/AppearanceSchemes.h"
#include "Support/ManualWidgetClock.h"
#include "Portable/Application/ParameterDialogs/ParameterDialogsTestSupport.h"
#include "Portable/Application/ParameterDialogs/SetValueDialogFacade.h"

#include <QtCore/QDir>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressDialog>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

namespace {

// Shows each dialog on screen, grabs it to a PNG and counts the distinct colours sampled from it,
// so a picture that comes out blank fails. The test makes one pass per colour scheme, applying the
// scheme before it builds that pass's widgets. Within a pass, each block sets up one dialog and
// gives it to a local lambda, which shows it, waits for exposure and calls this function for the
// file and the count.
int saveGalleryPicture(QWidget& widget, const QString& name, int scheme)
{
    const QString folder = QStringLiteral(VELMORA_GALLERY_DIR "/dialogs");
    QDir().mkpath(folder);
    // Handles events still queued by show() or by later changes to the widget, so the grab does
    // not catch an outdated layout.
    QApplication::processEvents();
    const QImage image = widget.grab().toImage();
    // The scheme name is part of the file name, which keeps the second pass from overwriting the
    // pictures of the first.
    image.save(folder + QLatin1Char('/') + name + QLatin1Char('-') + QLatin1String(schemeName(scheme)) +
               QStringLiteral(".png"));
    // Samples every second pixel in both directions, about a quarter of the image: 300 by 140
    // pixels give 150 * 70 = 10500 lookups. An empty image gives 0.
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    return static_cast<int>(colours.size());
}

class DialogsGalleryTest : public dialogtest::DocumentFixture
{
};

TEST_F(DialogsGalleryTest, EveryDialogInBothSchemes)
{
    auto& kinds = make<dialogtest::KindsSP>("Kinds", "Kinds 1");
    VLPatch patch;
    // Added once, before the loop, so both passes work with the same 4/4 signature at position 0.
    patch.clock().timeSignatures().insertPoint(TimeSignatureTimepoint{0.0, patch.timeSignaturePool().timeSignature(4, 4)});
    for (const int scheme : {AppearanceSettings::DARK_COLOUR_SCHEME, AppearanceSettings::LIGHT_COLOUR_SCHEME}) {
        useColourScheme(scheme);
        // ASSERT_TRUE returns from the lambda only, so a window that is not exposed in time loses
        // its picture while the test goes on to the next dialog.
        auto shoot = [&](QWidget& widget, const char* name) {
            widget.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget)) << name;
            EXPECT_GT(saveGalleryPicture(widget, QLatin1String(name), scheme), 4) << name;
        };

        for (const auto mode : {ExportToSoundfileDetails::CLOCK_SYNCHRONISED_PATTERN,
                                ExportToSoundfileDetails::TIMED_SEGMENT,
                                ExportToSoundfileDetails::PROCESSED_SOUND_IN_FILE}) {
            // The dialog receives a pointer to these details, so they are declared first and
            // outlive it.
            ExportToSoundfileDetails details;
            details.soundInFileAvailable = true;
            details.soundInFileDuration = 12.5;
            details.mode = mode;
            details.tailType = ExportToSoundfileDetails::FIXED_TAIL;
            ExportToSoundFileDialog dialog(nullptr, &details, &patch);
            // The name depends on the numeric value of the mode: 0, 1 or anything else.
            // Renumbering the enumerators would save pictures under the wrong names.
            shoot(dialog, mode == 0 ? "export-clock-synchronised" : mode == 1 ? "export-timed-segment"
                                                                               : "export-processed-file");
        }

        {
            QtExportToSoundfileDialogs dialogs(nullptr, patch, {});
            dialogs.beginProgress();
            bool cancelled = false;
            // The rows run in order on one progress dialog, so each phase starts from the state
            // the previous one left. The first row changes no phase and shows the dialog as
            // beginProgress() set it up.
            const struct
            {
                const char* name;
                std::function<void()> phase;
                float fraction;
            } phases[] = {
                {"progress-start", [] {}, 0.0f},
                {"progress-pre-roll", [&] { dialogs.showPreRollPhase(); }, 0.1f},
                {"progress-exporting",
                 [&] { dialogs.showExportingPhase("/home/someone/Music/Exports/A long session name/take 12.wav"); },
                 0.5f},
                {"progress-tail", [&] { dialogs.showTailPhase(); }, 0.95f},
            };
            for (const auto& p : phases) {
                p.phase();
                dialogs.updateProgress(p.fraction, cancelled);
                shoot(*dialogs.progressDialog(), p.name);
            }
            // Comes after the loop because each round still dereferences progressDialog().
            dialogs.endProgress();
        }

        {
            InsertTimeDialog dialog(nullptr);
            dialog.beatsOfLabel->setText(QStringLiteral("beats of 7/8"));
            shoot(dialog, "insert-time");
        }
        {
            RhythmicUnitPool pool;
            // The pool is filled before the dialog is built and before the unit is looked up in
            // it.
            pool.addStandardUnits();
            RhythmicUnitDialog dialog(nullptr, pool);
            dialog.showRhythmicUnit(pool.rhythmicUnit(1, 8, 3, 2));
            shoot(dialog, "rhythmic-unit");
        }
        {
            SetValueDialogFacade facade(&kinds, dialogtest::kCutoff);
            SetValueDialog dialog(nullptr, facade);
            shoot(dialog, "set-value-pitch");
        }
        {
            SetValueDialogFacade facade(&kinds, dialogtest::kBand);
            SetValueDialog dialog(nullptr, facade);
            shoot(dialog, "set-value-range");
        }
        {
            ManualWidgetClock clock;
            TimeSignatureDialog dialog(nullptr, &clock);
            dialog.setTimeSignature(patch.timeSignaturePool().timeSignature(7, 8));
            shoot(dialog, "time-signature");
            // QLineEdit emits textEdited for user edits but not for setText(), so the handler is
            // called by hand with the same text. The expression "3+" ends in an operator and is
            // incomplete.
            dialog.numeratorEdit()->setText(QStringLiteral("3+"));
            dialog.timeSignatureNumeratorEditTextEdited(QStringLiteral("3+"));
            // Moves the manual clock forward without any real waiting, before the error picture is
            // taken.
            clock.advance(1000);
            shoot(dialog, "time-signature-error");
        }
        {
            VLPulseHierarchyWidget widget;
            PulseHierarchy hierarchy;
            parseTimeSignatureExpression("(2+2)+3", hierarchy);
            // The editor is handed its own heap copy, separate from the local hierarchy that the
            // parser filled with groups adding up to 2 + 2 + 3 = 7.
            widget.editor()->setPulseHierarchy(std::make_unique<PulseHierarchy>(hierarchy));
            widget.resize(300, 140);
            shoot(widget, "pulse-hierarchy");
        }
    }
}

} // namespace
