/*
 * Checks the frame strip view, its thumbnail list and the still preview against four pictures in
 * four colours, written to a temporary folder. After each FrameList edit, the matching view call
 * is made and VerifyInStep checks that every item's name, position, thumbnail colour and display
 * time still match its entry. Other tests cover how thumbnails are made, placeholders for bad
 * files, long names staying in their slot, the view's click and key signals, and how the preview
 * draws and clears pictures.
 */
#include <QAbstractItemModelTester>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "UiTestSupport.h"
#include "frames/FrameList.h"
#include "frames/qt/FrameListView.h"
#include "frames/qt/ImageArea.h"
#include "frames/qt/ThumbnailList.h"

using uitest::MiddleColour;
using uitest::WritePicture;

namespace {

// Splits at the last slash and keeps it on the folder: a path ending in /x/a.png gives the folder
// /x/ and the name a.png. With no slash, the index is -1, so the folder is empty and the whole
// text is the name.
ImageEntry EntryFor(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return {path.left(slash + 1).toStdString(), path.mid(slash + 1).toStdString()};
}

// Each channel on its own must lie within the tolerance, which is 6 unless a caller passes
// another.
bool Near(QColor a, QColor b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace

class FrameViewsTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir folder;
    // Index i of colours is the colour of the picture at paths[i].
    QList<QColor> colours{Qt::red, Qt::green, Qt::blue, Qt::yellow};
    QStringList paths;

    FrameList FourEntries()
    {
        FrameList frames;
        for (const QString& path : paths) frames.Append(EntryFor(path));
        return frames;
    }

    // Item i shows entry i's name and thumbnail; the thumbnails show the entries' colours.
    void VerifyInStep(const CFrameListView& view, const FrameList& frames)
    {
        // Thumbnails arrive in the background, so the checks wait until none are pending.
        QTRY_VERIFY(!view.ThumbnailsPending());
        QCOMPARE(view.count(), frames.Count());
        QCOMPARE(view.Thumbnails().ImageCount(), frames.Count());
        for (int i = 0; i < frames.Count(); ++i) {
            QCOMPARE(view.item(i)->text(), QString::fromStdString(frames.At(i).fileName));
            // Slots are 112 pixels apart from a 16-pixel start: item 2 sits at x = 240.
            QCOMPARE(view.ItemPosition(i).x(), 16 + 112 * i);
            // The entry's full path is looked up among the written files to find the colour it
            // should show.
            const QColor expected = colours[static_cast<int>(paths.indexOf(QString::fromStdString(frames.FullPath(i))))];
            QVERIFY(Near(MiddleColour(view.Thumbnails().Image(i)), expected));
            QVERIFY(Near(MiddleColour(view.item(i)->icon().pixmap(96, 72).toImage()), expected));
            const QVariant time = view.item(i)->data(CFrameListView::kDisplayTimeRole);
            // An item without the role stands for the common display time.
            QCOMPARE(time.isValid() ? time.toInt() : ImageEntry::kCommonDisplayTime, frames.At(i).displayTime);
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(folder.isValid());
        // Four different formats, so the thumbnail loader is checked on each of them.
        const char* names[] = {"a.png", "b.bmp", "c.tif", "d.png"};
        for (int i = 0; i < 4; ++i) paths << WritePicture(folder.filePath(names[i]), colours[i]);
    }

    void ThumbnailIsStretchedWithBlackTransparency()
    {
        QImage portrait(30, 90, QImage::Format_ARGB32);
        portrait.fill(Qt::transparent);
        // A 30x90 portrait, white on top and transparent below.
        QPainter(&portrait).fillRect(0, 0, 30, 45, Qt::white);  // top half opaque
        const QString path = folder.filePath("portrait.png");
        QVERIFY(portrait.save(path));
        const QImage thumbnail = ThumbnailList::MakeThumbnail(path);
        QCOMPARE(thumbnail.size(), QSize(96, 72));
        // Stretched to the full 96x72, not letterboxed, so white reaches both sides.
        QVERIFY(Near(thumbnail.pixelColor(2, 2), Qt::white));    // stretched across the whole width
        QVERIFY(Near(thumbnail.pixelColor(93, 20), Qt::white));
        QVERIFY(Near(thumbnail.pixelColor(48, 68), Qt::black));  // transparent part
    }

    void UnreadableFileGetsPlaceholder()
    {
        const QString broken = folder.filePath("broken.png");
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a picture");
        file.close();
        // Garbage contents and a missing file must give the same placeholder.
        for (const QString& path : {broken, folder.filePath("missing.jpg")}) {
            const QImage thumbnail = ThumbnailList::MakeThumbnail(path);
            QCOMPARE(thumbnail.size(), QSize(96, 72));
            QCOMPARE(thumbnail, ThumbnailList::Placeholder());
        }
    }

    void ItemsFollowEveryEdit()
    {
        CFrameListView view;
        // The tester checks every change signal the view's model sends during the edits below.
        QAbstractItemModelTester tester(view.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        view.resize(420, 130);
        view.show();
        FrameList frames;
        frames.Append(EntryFor(paths[0]));
        frames.Append(EntryFor(paths[1]));
        // The second argument is the first entry to add: 0 adds all of them, and 2 later adds only
        // C and D.
        view.AppendItems(frames, 0);
        frames.Append(EntryFor(paths[2]));
        frames.Append(EntryFor(paths[3]));
        view.AppendItems(frames, 2);
        QVERIFY(frames.SetDisplayTime(1, 250));
        view.ShowDisplayTime(1, frames.At(1));

        // A B C D, A current: move left swaps first and last, the middle items untouched. The
        // thumbnails may still be on their way: each lands on its entry wherever that went.
        MoveResult moved = frames.MoveCurrentLeft();
        view.SwapItems(moved.first, moved.second);
        VerifyInStep(view, frames);

        // D B C A: B taken out and put back at the end, D C A B, B current.
        moved = frames.MoveEntry(1, 3);
        // Moving B from 1 to 3 gives D C A B and makes B current.
        QVERIFY(moved.ran);
        QCOMPARE(frames.CurrentIndex(), 3);
        view.MoveItem(moved.first, moved.second);
        VerifyInStep(view, frames);

        frames.SetCurrentIndex(1);
        // Index 1 in D C A B is C, so D A B is left.
        DeleteResult deleted = frames.DeleteCurrent();
        view.RemoveItem(deleted.position, frames);
        VerifyInStep(view, frames);

        view.ShowSelection(frames.CurrentIndex());
        QCOMPARE(view.currentRow(), frames.CurrentIndex());
        QCOMPARE(view.selectedItems().size(), 1);

        view.ClearItems();
        frames.RemoveAll();
        // Clearing the items empties the thumbnail list too.
        QCOMPARE(view.Thumbnails().ImageCount(), 0);
        QCOMPARE(view.count(), 0);
        frames.Append(EntryFor(paths[2]));
        view.AppendItems(frames, 0);
        VerifyInStep(view, frames);
    }

    void LongNamesStayInTheirSlot()
    {
        CFrameListView view;
        view.resize(420, 130);
        view.show();
        const QString longName =
            WritePicture(folder.filePath("a rather long name for a picture of the second scene.png"), Qt::red);
        FrameList frames;
        frames.Append(EntryFor(longName));
        frames.Append(EntryFor(paths[0]));
        view.AppendItems(frames, 0);
        // The long name's item must end before the next item starts, so its text does not spill
        // over.
        QVERIFY(view.visualItemRect(view.item(0)).right() < view.visualItemRect(view.item(1)).left());
    }

    void ClicksAndKeysReportPositions()
    {
        CFrameListView view;
        view.resize(420, 130);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        FrameList frames = FourEntries();
        view.AppendItems(frames, 0);
        view.ShowSelection(0);
        QSignalSpy clicked(&view, &CFrameListView::ClickedAt);
        QSignalSpy right(&view, &CFrameListView::RightKey);
        QSignalSpy deleted(&view, &CFrameListView::DeleteKey);

        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualItemRect(view.item(1)).center());
        // A click on empty space near the bottom left reports -1.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(5, view.viewport()->height() - 3));
        QCOMPARE(clicked.count(), 2);
        QCOMPARE(clicked[0][0].toInt(), 1);
        QCOMPARE(clicked[1][0].toInt(), -1);

        view.ShowSelection(1);
        QTest::keyClick(&view, Qt::Key_Right);
        QCOMPARE(right.count(), 1);
        QCOMPARE(view.currentRow(), 2);  // the view's own handling moved along
        QTest::keyClick(&view, Qt::Key_Delete);
        QCOMPARE(deleted.count(), 1);
    }

    void PreviewStretchesAndLetsEarlierPictureShowThrough()
    {
        CImageArea area;
        area.resize(300, 200);
        area.show();
        // The canvas matches the area inside the frame, not the whole widget.
        const QSize inner = area.contentsRect().size();
        QCOMPARE(area.Canvas().size(), inner);

        const QString small = WritePicture(folder.filePath("tiny.png"), Qt::blue, 10, 10);
        // The 10x10 picture is stretched to fill the canvas, so both far corners turn blue.
        QVERIFY(area.DrawPicture(small));
        QVERIFY(Near(area.Canvas().pixelColor(0, 0), Qt::blue));
        QVERIFY(Near(area.Canvas().pixelColor(inner.width() - 1, inner.height() - 1), Qt::blue));

        QImage holed(20, 20, QImage::Format_ARGB32);
        holed.fill(Qt::transparent);
        QPainter(&holed).fillRect(0, 0, 20, 10, Qt::red);
        const QString overlay = folder.filePath("holed.png");
        QVERIFY(holed.save(overlay));
        // The overlay's transparent lower half lets the blue drawn earlier show through.
        QVERIFY(area.DrawPicture(overlay));
        QVERIFY(Near(area.Canvas().pixelColor(inner.width() / 2, 5), Qt::red));
        QVERIFY(Near(area.Canvas().pixelColor(inner.width() / 2, inner.height() - 5), Qt::blue));

        // A missing file returns false and leaves the canvas as it was.
        QVERIFY(!area.DrawPicture(folder.filePath("gone.png")));
        QVERIFY(Near(area.Canvas().pixelColor(inner.width() / 2, 5), Qt::red));

        area.Clear();
        // Clear fills the canvas with the palette's window colour.
        QCOMPARE(area.Canvas().pixelColor(inner.width() / 2, 5), area.palette().color(QPalette::Window));
    }
};

QTEST_MAIN(FrameViewsTest)
#include "test_frame_views.moc"
