// The multi-file sound-file table over real players and recorders: the
// model's contract (Qt's model tester), flags, refused drops, dropped files
// made by sox and Python placed as the disk engine identifies them, row
// moves, and the channel brackets against numpy.

#include "MultiFileTestSupport.h"

#include "Portable/Property/Property.h"
#include "Portable/Property/PropertyRef.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/SoundfileProperty.h"
#include "Portable/Property/StaticPropertyTableRep.h"
#include "Qt/ContraptionEditors/SignalGenerators/MultiFilePlayerRecorderTable.h"
#include "Support/PythonPeer.h"
#include "Support/RawNameSoundFiles.h"

#include <QtCore/QDataStream>
#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QDropEvent>
#include <QtGui/QPainter>
#include <QtTest/QAbstractItemModelTester>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

#include <memory>

namespace multifiletest {
namespace {

// The refusal test compares the box text with this character for character, spelling and spacing
// included, so the two texts have to change together.
const char* const kRateRefusal =
    "The selected sound file cannot be used for recording because it's sample rate is different from the "
    "current Velmora sample rate. Please select a different file or create a new file for recording.";

// Holds one table over one contraption. A test calls build() first, since view_ and contraption_
// are null until then, and afterwards compares what the contraption's properties hold with what
// the model reports.
class TableTest : public MultiFileFixture
{
protected:
    // The order matters: the view was handed the addresses of both vectors, so it goes before they
    // are emptied, and the references point into the contraption's properties, so they go before
    // the base fixture tears down.
    void TearDown() override
    {
        view_.reset();
        fileRefs_.clear();
        countRefs_.clear();
        MultiFileFixture::TearDown();
    }

    // The name must exist in the contraption's table: a missing one is reported through EXPECT, as
    // a function returning a reference can't use ASSERT, and the pointer is then dereferenced.
    Property& property(const std::string& name)
    {
        Property* p = contraption_->propertyTable().rep().findProperty(name);
        EXPECT_NE(p, nullptr) << name;
        return *p;
    }

    // The table of a new contraption of type, laid out as its form lays it
    // out, shown offscreen.
    void build(const char* type, bool recorder)
    {
        contraption_ = &make(type);
        // The outlet count gives the number of rows, for a recorder as well as a player:
        // "4FilePlayer" has 4, "8FileRecorder" 8.
        const int n = contraption_->audioOutletCount();
        // Property names count from 1 and rows from 0, so File_1 lands at index 0 and belongs to
        // row 0.
        for (int i = 1; i <= n; ++i) {
            fileRefs_.emplace_back(property("File_" + std::to_string(i)));
            if (recorder)
                countRefs_.emplace_back(property("RequestedChannelCounts_" + std::to_string(i)));
        }
        // A player keeps the view's default columns; the tests below address its file as column 0,
        // its channel count as column 1 and its bracket as column 2.
        view_ = std::make_unique<MultiFilePlayerRecorderTableView>();
        if (recorder) {
            // A recorder's columns run number 0, input bracket 1, requested count 2, file 3; -1
            // marks a column this table does not have. They are set before the rows are handed
            // over and the view is shown.
            view_->isRecorderTable_ = true;
            view_->fileColumnIndex_ = 3;
            view_->channelCountColumnIndex_ = -1;
            view_->requestedChannelCountColumnIndex_ = 2;
            view_->inputBracketColumnIndex_ = 1;
            view_->outputBracketColumnIndex_ = -1;
            view_->tableModel()->numberColumnIndex_ = 0;
        }
        // The view gets the vectors' addresses, not copies, so both are complete before this call
        // and are not added to afterwards. A player has no requested counts and passes null.
        view_->setFileProperties(contraption_, &fileRefs_, recorder ? &countRefs_ : nullptr);
        // The height grows by 22 pixels a row, 128 for four rows and 216 for eight, on top of 40
        // for what is not a row.
        view_->resize(420, 40 + 22 * n);
        view_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
        model()->updateRows(0, n, false);
    }
    MultiFilePlayerRecorderTableModel* model() const { return view_->tableModel(); }
    int fileColumn() const { return view_->fileColumnIndex_; }

    // Reads the contraption's property, not the model, so a test sees what was really stored even
    // if the model's own view of the row were stale.
    Soundfile fileOf(int row) { return propertySoundfile(*fileRefs_[static_cast<size_t>(row)].property_); }
    // The store goes past the model, which therefore has to be told. All rows are refreshed, not
    // just this one, because a file with several channels also affects the rows below it.
    void setFile(int row, const Soundfile& soundfile)
    {
        storeSoundfileProperty(*contraption_, *fileRefs_[static_cast<size_t>(row)].property_, soundfile);
        model()->updateRows(0, model()->rowCount(), false);
    }
    static std::unique_ptr<QMimeData> urls(const std::vector<std::string>& paths)
    {
        auto data = std::make_unique<QMimeData>();
        QList<QUrl> list;
        for (const std::string& path : paths)
            list.append(QUrl::fromLocalFile(QString::fromStdString(path)));
        data->setUrls(list);
        return data;
    }
    // Builds the payload of a row drag: the source row, counted from 0, as decimal text in a
    // serialized QString. The stream version is pinned because reader and writer must agree on the
    // encoding. "0" becomes six bytes: a four-byte length of 2, then one UTF-16 unit.
    static std::unique_ptr<QMimeData> rowPayload(const QString& text)
    {
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream.setVersion(QDataStream::Qt_4_8);
        stream << text;
        auto data = std::make_unique<QMimeData>();
        data->setData(QString::fromLatin1(MultiFilePlayerRecorderTableModel::kRowMimeType), bytes);
        return data;
    }
    // Drops straight on the model, without a view or mouse events. A column of -1 stands for the
    // file column, and the invalid parent index makes row the target itself.
    bool drop(const QMimeData& data, int row, Qt::DropAction action = Qt::CopyAction, int column = -1)
    {
        return model()->dropMimeData(&data, action, row, column < 0 ? fileColumn() : column, QModelIndex());
    }
    // The wait lets events run, which the placing of dropped files depends on. On a timeout the
    // assertion marks the test failed but leaves only this helper, not the calling test.
    void waitForDrops()
    {
        ASSERT_TRUE(waitUntil([this] { return model()->pendingDropCount() == 0; }));
    }
    // Four distinct ready files in rows 0 to 3 (null where absent).
    std::vector<Soundfile> fill(const std::vector<bool>& occupied)
    {
        std::vector<Soundfile> files;
        // An absent row is written too, with a null file, which clears whatever an earlier case
        // left there. Lengths differ by row, 0.1 s in row 0 up to 0.4 s in row 3.
        for (size_t r = 0; r < occupied.size(); ++r) {
            Soundfile soundfile;
            if (occupied[r])
                soundfile = identified(sox("row" + std::to_string(r) + ".wav", 44100, 1, 0.1 * (r + 1)));
            setFile(static_cast<int>(r), soundfile);
            // Null files are kept as well, so that index r in the result is always row r.
            files.push_back(soundfile);
        }
        return files;
    }

    // Comes from the fixture's make(); TearDown here does not delete it.
    SignalProcessor* contraption_ = nullptr;
    std::vector<TablePropertyRef> fileRefs_;
    // Stays empty for a player.
    std::vector<TablePropertyRef> countRefs_;
    std::unique_ptr<MultiFilePlayerRecorderTableView> view_;
};

TEST_F(TableTest, TheModelKeepsQtsContractAndItsFlagsFollowTheFileState)
{
    build("4FileRecorder", true);
    // Attached before any file is stored, so that the changes made by the setFile calls below are
    // checked too; in Fatal mode a breach of the contract ends the program at once.
    QAbstractItemModelTester tester(model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    const Soundfile stereo = identified(sox("stereo.wav", 44100, 2));
    setFile(0, stereo);
    // No such file is made, so identification ends in an error and not in a ready file. The row is
    // occupied but its flags must be those of an empty one.
    const Soundfile missing = identified(files_ + "/not-there.wav");
    setFile(2, missing);
    const Qt::ItemFlags full =
        Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled | Qt::ItemIsEnabled;
    const Qt::ItemFlags empty = Qt::ItemIsEnabled | Qt::ItemIsDropEnabled;
    // The invalid index stands for the table itself, which accepts drops but can't be selected or
    // dragged.
    EXPECT_EQ(model()->flags(QModelIndex()), Qt::ItemIsDropEnabled);
    EXPECT_EQ(model()->flags(model()->index(0, 3)), full);
    EXPECT_EQ(model()->flags(model()->index(1, 3)), empty);
    EXPECT_EQ(model()->flags(model()->index(2, 3)), empty) << "a file in error is not dragged";
    for (int column : {0, 1, 2})
        EXPECT_EQ(model()->flags(model()->index(0, column)), Qt::NoItemFlags) << column;
    // The number column counts from 1, so row 1 shows 2.
    EXPECT_EQ(model()->data(model()->index(1, 0)).toString(), QStringLiteral("2"));
    EXPECT_EQ(model()->data(model()->index(0, 3)).toString(), QString::fromStdString(files_ + "/stereo.wav"));
    EXPECT_TRUE(model()->data(model()->index(1, 3)).toString().isEmpty());
    EXPECT_FALSE(model()->data(model()->index(0, 3), Qt::ToolTipRole).isValid());
    // A ready stereo file asks its row for two channels, and the row's
    // button then shows 2 and is disabled.
    EXPECT_EQ(PropertyRef<int32_t>(countRefs_[0].property_).value(), 2);
    auto* button = static_cast<QToolButton*>(view_->rowWidget(2, 0));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("2"));
    EXPECT_FALSE(button->isEnabled());
    // Qt's views may ask a model to remove the source rows after a move drag. The rows here are
    // fixed by the contraption's files, so the model has to refuse.
    EXPECT_FALSE(model()->removeRows(0, 1));
    // The recorder's columns: number and bracket w wide, the requested
    // count's buttons 2w.
    const int w = view_->horizontalHeader()->fontMetrics().horizontalAdvance(QStringLiteral("000")) + 6;
    EXPECT_EQ(view_->columnWidth(0), w);
    EXPECT_EQ(view_->columnWidth(1), w);
    EXPECT_EQ(view_->columnWidth(2), 2 * w);
    EXPECT_EQ(model()->mimeTypes(), QStringList{QStringLiteral("x-application/velmora-sound-file-table-index")});
}

TEST_F(TableTest, RefusedDropsChangeNothing)
{
    build("4FilePlayer", false);
    // Rows 0 and 2 hold files, rows 1 and 3 are empty. The cases rely on this: source row 1 has
    // nothing to move, and row 3 would otherwise be a valid target.
    const std::vector<Soundfile> files = fill({true, false, true, false});
    const std::string wave = sox("drop.wav", 44100, 1);
    struct Case
    {
        const char* what;
        // A function and not the data itself: the elements of an initializer list are copied into
        // the vector, and a unique_ptr can't be copied.
        std::function<std::unique_ptr<QMimeData>()> data;
        int row;
        int column;
    };
    const std::vector<Case> cases = {
        {"garbage row text", [] { return rowPayload(QStringLiteral("x1")); }, 3, 0},
        {"source beyond the table", [] { return rowPayload(QStringLiteral("9")); }, 3, 0},
        {"negative source", [] { return rowPayload(QStringLiteral("-1")); }, 3, 0},
        {"empty source row", [] { return rowPayload(QStringLiteral("1")); }, 3, 0},
        {"no payload at all",
         [] {
             auto data = std::make_unique<QMimeData>();
             data->setData(QString::fromLatin1(MultiFilePlayerRecorderTableModel::kRowMimeType), QByteArray());
             return data;
         },
         3, 0},
        {"another widget's drag",
         [] {
             auto data = std::make_unique<QMimeData>();
             // The text is a valid row number on purpose: a model that read plain text would move
             // row 0, so the refusal shows that the table's own MIME type is required.
             data->setText(QStringLiteral("0"));
             return data;
         },
         3, 0},
        {"another column", [] { return rowPayload(QStringLiteral("0")); }, 3, 2},
        {"files on another column", [&wave] { return urls({wave}); }, 1, 1},
        {"below the rows", [] { return rowPayload(QStringLiteral("0")); }, -1, 0},
        {"a text file", [this] {
             const std::string text = files_ + "/notes.txt";
             std::system(("echo hello > '" + text + "'").c_str());
             return urls({text});
         }, 1, 0},
    };
    QSignalSpy changed(view_.get(), &MultiFilePlayerRecorderTableView::fileChanged);
    for (const Case& c : cases) {
        const std::unique_ptr<QMimeData> data = c.data();
        EXPECT_FALSE(model()->dropMimeData(data.get(), Qt::MoveAction, c.row, c.column, QModelIndex())) << c.what;
        // Representations are compared, not paths, so even replacing a file with another object
        // for the same path would be noticed.
        for (int r = 0; r < 4; ++r)
            EXPECT_EQ(fileOf(r).representation(), files[static_cast<size_t>(r)].representation()) << c.what;
    }
    EXPECT_EQ(changed.count(), 0);
    // A refused drop must leave nothing queued either, or a row could still change after the check
    // above.
    EXPECT_EQ(model()->pendingDropCount(), 0);
}

TEST_F(TableTest, DroppedFilesFillRowsAsTheyAreIdentified)
{
    build("4FilePlayer", false);
    const std::string stereo = sox("stereo.wav", 44100, 2);
    const std::string mono = pythonWave("mono.wav", 48000, 1, 4800);
    std::vector<Soundfile> held;
    // Hands out files that stay in loading until identifyAs is called, so the test decides the
    // order of identification. The model asks in URL order: held[0] is the stereo file, held[1]
    // the mono one.
    model()->soundfileForPath_ = [&held](const PortableFilePath& path) {
        held.push_back(heldLoading(path.toNativePath()));
        return held.back();
    };
    QSignalSpy changed(view_.get(), &MultiFilePlayerRecorderTableView::fileChanged);
    ASSERT_TRUE(drop(*urls({stereo, mono}), 0));
    // The drop returned before anything was identified; events run on.
    ASSERT_EQ(held.size(), 2u);
    // Lets events run for a while, so that a file placed too early would show up in the checks
    // that follow.
    QTest::qWait(50);
    EXPECT_EQ(model()->pendingDropCount(), 2);
    EXPECT_TRUE(fileOf(0).isNull());
    // The second file known first waits for the first: its row depends on
    // the first one's channels.
    identifyAs(held[1], mono);
    QTest::qWait(50);
    EXPECT_EQ(model()->pendingDropCount(), 2);
    EXPECT_TRUE(fileOf(2).isNull());
    // Now both can be placed: the stereo file takes row 0 and reserves row 1 for its second
    // channel, so the mono file goes to 0 + 2 = row 2.
    identifyAs(held[0], stereo);
    waitForDrops();
    EXPECT_EQ(fileOf(0).representation(), held[0].representation());
    EXPECT_EQ(fileOf(0).channelCount(), 2);
    EXPECT_TRUE(fileOf(1).isNull());
    EXPECT_EQ(fileOf(2).representation(), held[1].representation());
    EXPECT_EQ(fileOf(2).sampleRate(), 48000.0) << "a player takes any rate";
    EXPECT_TRUE(fileOf(3).isNull());
    // One signal for the whole drop, though two files were placed.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model()->cachedChannelCount(0), 2);
    EXPECT_EQ(model()->data(model()->index(0, 1)).toString(), QStringLiteral("2"));

    // From here the disk engine identifies the files.
    model()->soundfileForPath_ = [](const PortableFilePath& path) {
        return SoundfileEngine::soundfilePool().soundfile(path);
    };
    // A drop on the last row of the full table changes only that row.
    const Soundfile row2 = fileOf(2);
    const Soundfile row0 = fileOf(0);
    setFile(3, identified(sox("last-old.wav", 44100, 1)));
    // Created after setFile, whose refresh of the whole table would otherwise be recorded and fail
    // the row checks below.
    QSignalSpy rowsTouched(model(), &QAbstractItemModel::dataChanged);
    // The second file would belong to row 3 + 1 = 4, past the last row, and is left out; the drop
    // still counts as accepted.
    ASSERT_TRUE(drop(*urls({sox("last.wav", 44100, 1), sox("more.wav", 44100, 1)}), 3));
    waitForDrops();
    EXPECT_EQ(fileOf(0).representation(), row0.representation());
    EXPECT_EQ(fileOf(2).representation(), row2.representation());
    EXPECT_EQ(QString::fromStdString(fileOf(3).path().toNativePath()), QString::fromStdString(files_ + "/last.wav"));
    // The arguments of dataChanged are the top left and bottom right index. Last row at most 3 and
    // first row at least 3 together mean row 3 alone.
    for (const QList<QVariant>& args : rowsTouched) {
        EXPECT_LE(args[1].toModelIndex().row(), 3);
        EXPECT_GE(args[0].toModelIndex().row(), 3);
    }
}

// A file manager sends names that are not valid UTF-8 percent-encoded in
// its URI list. The table takes such a drag in, so the drop must place those
// very files; a drag it would lose must not be taken at all.
TEST_F(TableTest, DroppedFilesWhoseNamesAreNotValidUtf8FillRowsByTheirBytes)
{
    build("4FilePlayer", false);
    // A lone E9 byte and an FF byte are not valid UTF-8. The second name adds a space and a #,
    // which would start a fragment in a URL if it were not encoded, and an upper-case extension.
    const std::unique_ptr<QMimeData> data = testsupport::rawNameSoundFileDrag(
        files_, "-r 44100 -c 2 -b 16", {"caf\xe9.wav", "take \xff #2.AIFF"});
    QWidget* viewport = view_->viewport();
    const QPoint at = view_->visualRect(model()->index(0, fileColumn())).center();
    // Enter, move and drop go to the viewport, as in a real drag, so the view's decision to accept
    // is tested along with the model's placing. sendEvent returns after delivery, so the accepted
    // flag can be read at once.
    QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDragMoveEvent move(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &drop);
    waitForDrops();
    ASSERT_FALSE(fileOf(0).isNull());
    // Compared as bytes: a conversion to QString would not preserve the invalid ones.
    EXPECT_EQ(fileOf(0).path().toNativePath(), files_ + "/caf\xe9.wav");
    EXPECT_EQ(fileOf(0).state(), Soundfile::sReady);
    EXPECT_TRUE(fileOf(1).isNull());
    ASSERT_FALSE(fileOf(2).isNull());
    EXPECT_EQ(fileOf(2).path().toNativePath(), files_ + "/take \xff #2.AIFF");
    EXPECT_EQ(fileOf(2).channelCount(), 2);
}

TEST_F(TableTest, AFileStillUnknownAfterTwentySecondsTakesOneRow)
{
    build("4FilePlayer", false);
    const std::string stuck = sox("stuck.wav", 44100, 2);
    const std::string next = sox("next.wav", 44100, 1);
    std::vector<Soundfile> held;
    // The first file never leaves loading, while the second is identified by the engine as usual.
    model()->soundfileForPath_ = [&](const PortableFilePath& path) {
        if (path.toNativePath() == stuck)
            held.push_back(heldLoading(stuck));
        else
            held.push_back(SoundfileEngine::soundfilePool().soundfile(path));
        return held.back();
    };
    ASSERT_TRUE(drop(*urls({stuck, next}), 0));
    // Waits for the model's own limit plus 30 seconds of slack for a slow machine.
    ASSERT_TRUE(waitUntil([this] { return model()->pendingDropCount() == 0; },
                          MultiFilePlayerRecorderTableModel::kDropIdentificationTimeoutMs + 30000));
    EXPECT_EQ(fileOf(0).representation(), held[0].representation());
    EXPECT_EQ(fileOf(0).state(), Soundfile::sLoading);
    // The stuck file is stereo on disk, but with its channels unknown it counts as one row, so the
    // next file goes to row 1 and not row 2. The cached count of -1 below means unknown.
    EXPECT_EQ(fileOf(1).representation(), held[1].representation());
    EXPECT_EQ(model()->cachedChannelCount(0), -1);
}

TEST_F(TableTest, ARecorderRefusesAFileAtAnotherRateAndKeepsTheRow)
{
    build("4FileRecorder", true);
    const int rate = static_cast<int>(engineSampleRate(*contraption_));
    // Picks a rate that surely differs from the engine's, whichever rate that is: 44100 for 48000,
    // otherwise 48000.
    const int other = rate == 48000 ? 44100 : 48000;
    const Soundfile old = identified(sox("old.wav", rate, 1));
    setFile(0, old);
    // The file at the wrong rate comes first and is stereo, so the second one shows both that the
    // drop goes on after a refusal and how far the rows advance.
    ASSERT_TRUE(drop(*urls({pythonWave("other.wav", other, 2, 100), sox("fits.wav", rate, 1)}), 0));
    waitForDrops();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, QString::fromLatin1(kRateRefusal));
    EXPECT_EQ(boxes_[0].title, QStringLiteral("Velmora"));
    EXPECT_EQ(fileOf(0).representation(), old.representation());
    // The rows advance past the refused file's two channels.
    EXPECT_TRUE(fileOf(1).isNull());
    ASSERT_FALSE(fileOf(2).isNull());
    EXPECT_EQ(QString::fromStdString(fileOf(2).path().toNativePath()), QString::fromStdString(files_ + "/fits.wav"));
}

TEST_F(TableTest, RowMovesCopyReplaceInsertAndSwap)
{
    build("4FilePlayer", false);
    struct Case
    {
        const char* what;
        // Ctrl reaches the model as a copy action, Alt only through the keyboard modifiers, hence
        // the two separate fields.
        std::vector<bool> occupied;
        Qt::DropAction action;
        bool alt;
        int source;
        int target;
        // Which original row's file each row holds after the move; -1 none.
        std::vector<int> after;
    };
    // An insert shifts files from the target towards the source until one fills an empty row; the
    // source's own row counts as empty. Moving 0 to 3 with all rows full shifts three files up:
    // {1, 2, 3, 0}. With index 2 empty, the file of row 3 moves there, row 1 stays put and row 0
    // is left empty: {-1, 1, 3, 0}. The row numbers in the names count from 1.
    const std::vector<Case> cases = {
        {"Ctrl copy", {true, false, true, false}, Qt::CopyAction, false, 0, 2, {0, -1, 0, -1}},
        {"Alt replace", {true, false, true, false}, Qt::MoveAction, true, 0, 2, {-1, -1, 0, -1}},
        {"insert, rows 2-4 full (a rotation)", {true, true, true, true}, Qt::MoveAction, false, 0, 3, {1, 2, 3, 0}},
        {"insert, row 3 empty", {true, true, false, true}, Qt::MoveAction, false, 0, 3, {-1, 1, 3, 0}},
        {"swap", {true, true, false, false}, Qt::MoveAction, false, 1, 0, {1, 0, -1, -1}},
        {"insert onto an empty row", {true, false, false, false}, Qt::MoveAction, false, 0, 2, {-1, -1, 0, -1}},
        {"onto itself", {true, true, false, false}, Qt::MoveAction, false, 1, 1, {0, 1, -1, -1}},
    };
    for (const Case& c : cases) {
        // Each case starts from fresh files, as the one before has moved its own.
        const std::vector<Soundfile> files = fill(c.occupied);
        bool alt = c.alt;
        // Replaces the real keyboard state, which a test can't hold down.
        model()->keyboardModifiers_ = [&alt] { return alt ? Qt::AltModifier : Qt::NoModifier; };
        QSignalSpy changed(view_.get(), &MultiFilePlayerRecorderTableView::fileChanged);
        ASSERT_TRUE(drop(*rowPayload(QString::number(c.source)), c.target, c.action)) << c.what;
        // The spy was created after fill, so this is the move's own signal. A drop onto the same
        // row is accepted and reported once as well.
        EXPECT_EQ(changed.count(), 1) << c.what;
        for (int r = 0; r < 4; ++r) {
            const int from = c.after[static_cast<size_t>(r)];
            const Soundfile expected = from < 0 ? Soundfile() : files[static_cast<size_t>(from)];
            EXPECT_EQ(fileOf(r).representation(), expected.representation()) << c.what << " row " << r;
            EXPECT_EQ(model()->data(model()->index(r, 0)).toString().isEmpty(), from < 0) << c.what << " row " << r;
        }
    }
}

TEST_F(TableTest, BracketCurvesFollowTheirFormula)
{
    struct Span
    {
        double xs, ys, xe, ye;
    };
    // One curve to the right, one to the left, and one of no width. With a point per pixel step
    // they have 30, 31 and 1 points.
    for (const Span& s : {Span{0.5, 10.5, 29.5, 54.5}, Span{41.5, 32.5, 11.5, 10.5}, Span{3.5, 7.5, 3.5, 7.5}}) {
        const std::vector<QPointF> points = MultiFilePlayerRecorderTableView::bracketCurvePoints(s.xs, s.ys, s.xe, s.ye);
        // The formula is computed again by numpy. At t = 0 the cosine is 1 and y is ys; at t = 1
        // it is -1 and y is ye. With no width t would be 0/0, so it is taken as 1, which gives the
        // end point.
        const std::string script =
            "-c 'import numpy as np\n"
            "xs,ys,xe,ye=" + std::to_string(s.xs) + "," + std::to_string(s.ys) + "," + std::to_string(s.xe) + "," +
            std::to_string(s.ye) + "\n"
            "step=-1 if xe<xs else 1\n"
            "x=xs+step*np.arange(int(abs(xe-xs))+1)\n"
            "t=np.ones_like(x) if xe==xs else (x-xs)/(xe-xs)\n"
            "y=ye-(ye-ys)*(np.cos(np.pi*t*t)*0.5+0.5)\n"
            "print(\"\\n\".join(\"%.9f\\n%.9f\" % p for p in zip(x,y)))'";
        const std::vector<double> expected = testsupport::numberLines(testsupport::runPythonPeer(script, {"numpy"}));
        // Each point prints x and then y on its own line, hence twice the size and the 2 * i
        // indexing below. Checked first, as the loop relies on it.
        ASSERT_EQ(expected.size(), points.size() * 2);
        for (size_t i = 0; i < points.size(); ++i) {
            EXPECT_NEAR(points[i].x(), expected[2 * i], 1e-6);
            EXPECT_NEAR(points[i].y(), expected[2 * i + 1], 1e-6);
        }
        EXPECT_DOUBLE_EQ(points.front().x(), s.xs);
        EXPECT_DOUBLE_EQ(points.back().x(), s.xe);
        EXPECT_DOUBLE_EQ(points.back().y(), s.ye);
    }
}

TEST_F(TableTest, ColumnWidthsAndTheBracketsOfFilesKnownAndUnknown)
{
    build("4FilePlayer", false);
    const int w = view_->horizontalHeader()->fontMetrics().horizontalAdvance(QStringLiteral("000")) + 6;
    EXPECT_EQ(view_->columnWidth(1), w);
    EXPECT_EQ(view_->columnWidth(2), w);
    EXPECT_EQ(view_->columnWidth(3), w);
    EXPECT_EQ(view_->delegateSizeHint(), QSize(w, 10));

    // A file the engine still identifies draws one dotted line in its row;
    // identified as stereo, two curves, from row 1 to rows 1 and 2.
    const std::string stereo = sox("br.wav", 44100, 2);
    const Soundfile loading = heldLoading(stereo);
    setFile(0, loading);
    // Paints one bracket cell on a white image the size of the viewport, so the cell's own
    // coordinates can be used unshifted. Returns the number of dark pixels and of pixel columns
    // holding at least one.
    const auto bracketPixels = [this](int row) {
        const QRect cell = view_->visualRect(model()->index(row, 2));
        QImage image(view_->viewport()->size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        {
            // The painter lives in a block of its own so that it has finished with the image
            // before the pixels are read.
            QPainter painter(&image);
            painter.setPen(QPen(Qt::black, 1));
            QStyleOptionViewItem option;
            option.rect = cell;
            view_->paintBracketCell(&painter, option, model()->index(row, 2));
        }
        int dark = 0;
        std::vector<int> columnsHit;
        for (int x = cell.left(); x <= cell.right(); ++x) {
            bool hit = false;
            for (int y = cell.top(); y <= cell.bottom(); ++y)
                if (qGray(image.pixel(x, y)) < 128) {
                    ++dark;
                    hit = true;
                }
            if (hit)
                columnsHit.push_back(x);
        }
        return std::make_pair(dark, static_cast<int>(columnsHit.size()));
    };
    const auto [dottedDark, dottedColumns] = bracketPixels(0);
    EXPECT_GT(dottedDark, 0);
    EXPECT_LT(dottedColumns, w) << "a dotted line leaves gaps";
    EXPECT_EQ(bracketPixels(1).first, 0) << "no curve reaches row 2 yet";
    // The row's property shares this file's state, so nothing has to be stored again; refreshing
    // the rows is enough for the model to see the two channels.
    identifyAs(loading, stereo);
    model()->updateRows(0, 4, false);
    EXPECT_EQ(model()->cachedChannelCount(0), 2);
    EXPECT_GT(bracketPixels(1).first, 0) << "the second channel's curve reaches row 2";
    // Two channels reach two rows, so the third stays blank.
    EXPECT_EQ(bracketPixels(2).first, 0);
}

TEST_F(TableTest, TheRequestedCountMenuListsEveryRowAndItsButtonWritesItsRow)
{
    build("8FileRecorder", true);
    QMenu* menu = view_->requestedChannelCountMenu();
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << action->text();
    // One entry for each of the table's eight rows, so a count can't exceed the number of inputs.
    EXPECT_EQ(texts, (QStringList{"1", "2", "3", "4", "5", "6", "7", "8"}));
    auto* button = static_cast<QToolButton*>(view_->rowWidget(2, 1));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isEnabled());
    // The menu reports its choice through the button that popped it.
    emit button->triggered(menu->actions().at(2));
    // Index 2 of the menu is the entry "3". Row 0 must keep its 1, as the rows' buttons are
    // offered the same menu and the choice belongs to the button that reported it.
    EXPECT_EQ(PropertyRef<int32_t>(countRefs_[1].property_).value(), 3);
    EXPECT_EQ(PropertyRef<int32_t>(countRefs_[0].property_).value(), 1);
    EXPECT_EQ(button->text(), QStringLiteral("3"));
    model()->updateRows(0, 8, false);
    // With no file in the row, the count the model works with is the requested one.
    EXPECT_EQ(model()->cachedChannelCount(1), 3);
}

} // namespace
} // namespace multifiletest
