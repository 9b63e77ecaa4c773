#include <QIcon>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include "UiTestSupport.h"
#include "frames/qt/FrameListView.h"
#include "frames/qt/ImageArea.h"
#include "ui/LoomwickDlg.h"

using namespace uitest;

namespace {

// Black and white columns one pixel wide: any scaling on the way to the screen greys them.
QString WriteStripes(const QString& path, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) image.setPixel(x, y, x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    }
    image.save(path);
    return path;
}

// True when the middle row of `image` still alternates black and white from column to column.
bool StripesKept(const QImage& image)
{
    const int y = image.height() / 2;
    for (int x = image.width() / 4; x < image.width() / 4 + 8; ++x) {
        if (qAbs(qGray(image.pixel(x, y)) - qGray(image.pixel(x + 1, y))) < 200) return false;
    }
    return true;
}

}  // namespace

// At 200 % the preview and the thumbnails are made in the screen's own pixels, not in points
// stretched twice over.
class WindowHiDpiTest : public QObject, private WindowTestBench {
    Q_OBJECT

    std::unique_ptr<CLoomwickDlg> window;

private slots:
    void initTestCase()
    {
        QVERIFY(UseOwnFolders());
        ResetSettings(false);
    }

    void init()
    {
        window = ShowWindow(chooser, opener);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(window->devicePixelRatioF(), 2.0);
    }

    void cleanup() { window.reset(); }

    void PreviewHoldsTheScreensPixels()
    {
        const QSize points = window->Preview()->contentsRect().size();
        chooser.filesToOpen = {WriteStripes(folder.filePath("stripes.png"), points * 2)};
        AnswerModals([&] { window->AddImageFiles(); }, IsProgress);
        QTRY_VERIFY(!window->ListView()->ThumbnailsPending());
        const QImage& canvas = window->Preview()->Canvas();
        QCOMPARE(canvas.size(), points * 2);
        QCOMPARE(canvas.devicePixelRatio(), 2.0);
        QVERIFY(StripesKept(canvas));

        // Grown, the panel is drawn again in the new number of device pixels.
        window->resize(window->size() + QSize(100, 60));
        QTRY_COMPARE(window->Preview()->Canvas().size(), window->Preview()->contentsRect().size() * 2);
        QTRY_VERIFY(qGray(MiddleColour(window->Preview()->Canvas()).rgb()) < 250);
    }

    // Every kind of thumbnail the row shows: a picture's, and the mark of a file that cannot be read.
    void ThumbnailsHoldTheScreensPixels()
    {
        QFile broken(folder.filePath("broken.png"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("\x89PNG\r\n\x1a\n not really");
        broken.close();
        chooser.filesToOpen = {WriteStripes(folder.filePath("small.png"), QSize(2 * ThumbnailList::kWidth, 2 * ThumbnailList::kHeight)),
                               broken.fileName()};
        AnswerModals(
            [&] {
                window->AddImageFiles();
                WaitForPictureChecks(*window);
            },
            IsProgress);
        CFrameListView* view = window->ListView();
        QTRY_VERIFY(!view->ThumbnailsPending());
        QCOMPARE(view->count(), 2);
        const QSize device(2 * ThumbnailList::kWidth, 2 * ThumbnailList::kHeight);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(view->Thumbnails().Image(i).size(), device);
            QCOMPARE(view->Thumbnails().Image(i).devicePixelRatio(), 2.0);
            // What the row paints: the item's icon at the thumbnail's size in points.
            const QPixmap shown = view->item(i)->icon().pixmap(view->iconSize(), 2.0);
            QCOMPARE(shown.size(), device);
        }
        QVERIFY(StripesKept(view->Thumbnails().Image(0)));
        QVERIFY(view->IsMarkedUnusable(broken.fileName()));
    }
};

int main(int argc, char** argv)
{
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication application(argc, argv);
    WindowHiDpiTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_window_hidpi.moc"
