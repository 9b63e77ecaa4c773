/*
 * Tests the picture button from its pure parts up to real mouse and key input: the order in which
 * a state's picture is chosen, turning a mask into a click region, the sizes of the bitmap and
 * icon resources, the hover tracker, resizing to the mask, drawing through the mask, and clicking.
 * The pure functions are called directly. The drawing and clicking tests put the button on a
 * parent with a known plain background, grab what is shown, and compare it with ExpectedPixel.
 * Bitmap resources come in runs of four pictures, one per state, each with the mask it is drawn
 * through.
 */
#include <QSignalSpy>
#include <QtTest>

#include "ui/PictureButton.h"
#include "ui/Resources.h"

// Lets ButtonPicture be a column type in the data-driven test below.
Q_DECLARE_METATYPE(ButtonPicture)

namespace {

// A parent with a known solid background, so the bitwise drawing can be worked out by hand.
struct ButtonOnBackground {
    // The parent owns the button, so both go away together when the scene ends.
    QWidget parent;
    CPictureButton* button;

    // The numbers go to SetSkin in this order: normal, pressed, hover, disabled and mask.
    explicit ButtonOnBackground(int normal, int pressed, int hover, int disabled, int mask)
    {
        parent.resize(200, 100);
        QPalette palette = parent.palette();
        // The same colour the drawing tests expect wherever the mask lets the background through.
        palette.setColor(QPalette::Window, QColor(0x35, 0x9a, 0xc6));
        parent.setPalette(palette);
        parent.setAutoFillBackground(true);
        button = new CPictureButton(&parent);
        // The offset makes button and parent coordinates differ, so a mix-up between the two shows
        // up in the tests.
        button->move(20, 30);
        button->SetSkin(normal, pressed, hover, disabled, mask);
        parent.show();
        // Only tests that grab pixels or click through the window check this.
        exposed = QTest::qWaitForWindowExposed(&parent);
    }

    bool exposed = false;

    // Maps to the parent's coordinates, which are those of both the grabbed image and the parent's
    // window, as the parent is top-level.
    QPoint Global(QPoint inButton) const { return button->mapTo(&parent, inButton); }
};

// The mask chooses bit by bit: where it has a 1 the background's bit comes through, and where it
// has a 0 the picture's bit does. A white mask pixel gives the background and a black one gives
// the picture; the alpha byte is dropped.
QRgb ExpectedPixel(QRgb background, QRgb picture, QRgb mask)
{
    return (((background ^ picture) & mask) ^ picture) & 0xffffff;
}

}  // namespace

class PictureButtonTest : public QObject {
    Q_OBJECT

private slots:
    void ChoosesFirstStateThatHolds_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("pressed");
        QTest::addColumn<bool>("hover");
        QTest::addColumn<ButtonPicture>("expected");
        QTest::newRow("disabled beats pressed and hover") << false << true << true << ButtonPicture::Disabled;
        QTest::newRow("pressed beats hover") << true << true << true << ButtonPicture::Pressed;
        QTest::newRow("hover") << true << false << true << ButtonPicture::Hover;
        QTest::newRow("normal") << true << false << false << ButtonPicture::Normal;
    }

    void ChoosesFirstStateThatHolds()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, pressed);
        QFETCH(bool, hover);
        QFETCH(ButtonPicture, expected);
        // Disabled is checked first, then pressed, then hover, and normal is what is left.
        QCOMPARE(ChooseButtonPicture(enabled, pressed, hover), expected);
    }

    // Row 0 keeps two runs, x 1 to 2 and x 4; row 1, all black, keeps one full run; row 2 stays
    // white and keeps nothing.
    void RegionKeepsEveryRunThatIsNotPureWhite()
    {
        QImage mask(6, 3, QImage::Format_RGB32);
        mask.fill(qRgb(255, 255, 255));
        mask.setPixel(1, 0, qRgb(0, 0, 0));
        mask.setPixel(2, 0, qRgb(254, 255, 255));  // light but not white still counts
        mask.setPixel(4, 0, qRgb(0, 0, 0));
        for (int x = 0; x < 6; ++x) mask.setPixel(x, 1, qRgb(0, 0, 0));
        const QRegion region = ButtonRegionFromMask(mask);
        QRegion expected;
        expected += QRect(1, 0, 2, 1);
        expected += QRect(4, 0, 1, 1);
        expected += QRect(0, 1, 6, 1);
        QCOMPARE(region, expected);
        // An image with no pixels gives an empty region.
        QVERIFY(ButtonRegionFromMask(QImage()).isEmpty());
    }

    void MasksGiveTheButtonShapes()
    {
        // The small buttons' mask has light corners, so they stay whole rectangles.
        const QImage small = LoadBitmapResource(133);
        QCOMPARE(small.size(), QSize(70, 24));
        // The whole 70 by 24 rectangle is kept, and the corner pixel is neither pure white nor
        // black.
        QCOMPARE(ButtonRegionFromMask(small), QRegion(0, 0, 70, 24));
        QVERIFY(small.pixel(0, 0) != qRgb(255, 255, 255));
        QVERIFY(small.pixel(0, 0) != qRgb(0, 0, 0));

        const QRegion make = ButtonRegionFromMask(LoadBitmapResource(166));
        QCOMPARE(make.boundingRect(), QRect(0, 0, 90, 29));  // the bottom row is white
        // The four corners and the white bottom row at y 29 are outside the shape; the middle and
        // the left edge halfway down are inside.
        for (QPoint corner : {QPoint(0, 0), QPoint(89, 0), QPoint(0, 28), QPoint(89, 28), QPoint(45, 29)}) {
            QVERIFY2(!make.contains(corner), qPrintable(QStringLiteral("%1,%2").arg(corner.x()).arg(corner.y())));
        }
        QVERIFY(make.contains(QPoint(45, 15)));
        QVERIFY(make.contains(QPoint(0, 15)));

        const QRegion help = ButtonRegionFromMask(LoadBitmapResource(167));
        QCOMPARE(help.boundingRect(), QRect(0, 0, 16, 16));
        QVERIFY(help.contains(QPoint(8, 8)));
        QVERIFY(!help.contains(QPoint(0, 0)));
        QVERIFY(!help.contains(QPoint(15, 15)));
    }

    void EveryBitmapHasItsSize_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<QSize>("size");
        // Five runs of small buttons, each named after the number of its first resource.
        for (int first : {138, 142, 147, 151, 156}) QTest::addRow("%d", first) << first << QSize(70, 24);
        QTest::newRow("make") << 161 << QSize(90, 30);
        QTest::newRow("help") << 168 << QSize(16, 16);
    }

    void EveryBitmapHasItsSize()
    {
        QFETCH(int, first);
        QFETCH(QSize, size);
        // Checks the four consecutive resources that start at first.
        for (int number = first; number < first + 4; ++number) {
            const QImage bitmap = LoadBitmapResource(number);
            QCOMPARE(bitmap.size(), size);
            QCOMPARE(bitmap.depth(), 32);  // 24-bit files come in as RGB32
            QVERIFY(!bitmap.hasAlphaChannel());
        }
    }

    void IconHoldsThreeSizes()
    {
        const QList<QSize> sizes = LoadIconResource(136).availableSizes();
        QVERIFY(sizes.contains(QSize(16, 16)));
        QVERIFY(sizes.contains(QSize(32, 32)));
        QVERIFY(sizes.contains(QSize(48, 48)));
    }

    void HoverFollowsMovesPressesAndLeaves()
    {
        // MouseMoved, Pressed and MouseLeft return whether the hover changed; the first move turns
        // it on.
        CButtonHover hover;
        QVERIFY(hover.MouseMoved());
        QVERIFY(hover.Hover());
        QVERIFY(!hover.MouseMoved());  // already awaiting the leave: nothing to repaint
        QVERIFY(hover.Pressed());      // a press puts the hover out
        QVERIFY(!hover.Hover());
        QVERIFY(!hover.MouseMoved());  // held: no hover
        // After the release, the next move turns the hover on again, and leaving turns it off only
        // once.
        hover.Released();
        QVERIFY(hover.MouseMoved());
        QVERIFY(hover.MouseLeft());
        QVERIFY(!hover.Hover());
        QVERIFY(!hover.MouseLeft());
    }

    void SkinResizesToTheMaskKeepingTheCorner()
    {
        QWidget parent;
        auto* button = new CPictureButton(&parent);
        button->setGeometry(30, 40, 5, 5);
        // The 5 by 5 button takes the mask's 90 by 30 size and keeps its top-left corner at 30,40.
        QVERIFY(button->SetSkin(162, 164, 161, 163, 166));
        QCOMPARE(button->geometry(), QRect(30, 40, 90, 30));
        QCOMPARE(button->mask(), button->Shape());
        // A mask number that does not load makes SetSkin return false and leaves the size as it
        // was.
        QVERIFY(!button->SetSkin(162, 164, 161, 163, 999));
        QCOMPARE(button->geometry(), QRect(30, 40, 90, 30));
    }

    void DrawsPictureThroughMaskOverBackground()
    {
        ButtonOnBackground scene(139, 141, 138, 140, 133);
        // Grabbed in RGB32 so the pixels compare in the same form ExpectedPixel uses.
        const QImage shown = scene.parent.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage picture = LoadBitmapResource(139);
        const QImage mask = LoadBitmapResource(133);
        const QRgb background = qRgb(0x35, 0x9a, 0xc6);
        for (QPoint p : {QPoint(0, 0), QPoint(69, 23), QPoint(35, 12), QPoint(10, 3)}) {
            const QPoint at = scene.Global(p);
            // Corners, the middle and a point near the edge; alpha is masked off on both sides.
            QCOMPARE(shown.pixel(at) & 0xffffff, ExpectedPixel(background, picture.pixel(p), mask.pixel(p)));
        }
    }

    void WhiteMaskCornersShowTheBackgroundAndTakeNoClicks()
    {
        ButtonOnBackground scene(162, 164, 161, 163, 166);
        QVERIFY(scene.exposed);
        const QImage shown = scene.parent.grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The white corner of mask 166 shows the parent's background, while the middle shows
        // picture 162 unchanged.
        QCOMPARE(QColor(shown.pixel(scene.Global(QPoint(0, 0)))), QColor(0x35, 0x9a, 0xc6));
        QCOMPARE(shown.pixel(scene.Global(QPoint(45, 15))) & 0xffffff,
                 LoadBitmapResource(162).pixel(45, 15) & 0xffffff);

        // Through the window, as the window system delivers a click, so the mask decides who gets it.
        QSignalSpy clicked(scene.button, &QAbstractButton::clicked);
        // Where the mask is white the click belongs to the parent, so it does not count; the same
        // click in the middle does.
        QTest::mouseClick(scene.parent.windowHandle(), Qt::LeftButton, {}, scene.Global(QPoint(0, 0)));
        QCOMPARE(clicked.count(), 0);
        QTest::mouseClick(scene.parent.windowHandle(), Qt::LeftButton, {}, scene.Global(QPoint(45, 15)));
        QCOMPARE(clicked.count(), 1);
    }

    void PressDragOffDragBackAndReleaseOff()
    {
        ButtonOnBackground scene(148, 150, 147, 149, 133);
        QVERIFY(scene.exposed);
        CPictureButton* button = scene.button;
        QSignalSpy clicked(button, &QAbstractButton::clicked);

        QTest::mouseMove(button, QPoint(10, 10));
        // Waits until the move has turned the picture to Hover, before pressing.
        QTRY_COMPARE(button->CurrentPicture(), ButtonPicture::Hover);
        QTest::mousePress(button, Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(button->CurrentPicture(), ButtonPicture::Pressed);
        // Held but off the button it shows Normal, and back on it shows Pressed; releasing off the
        // button gives no click.
        QTest::mouseMove(button, QPoint(100, 10));  // off the button, still held
        QCOMPARE(button->CurrentPicture(), ButtonPicture::Normal);
        QTest::mouseMove(button, QPoint(12, 10));  // back on
        QCOMPARE(button->CurrentPicture(), ButtonPicture::Pressed);
        QTest::mouseMove(button, QPoint(100, 10));
        QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(100, 10));
        QCOMPARE(clicked.count(), 0);
        QCOMPARE(button->CurrentPicture(), ButtonPicture::Normal);

        // Disabled wins over every other state, as in ChoosesFirstStateThatHolds.
        button->setEnabled(false);
        QCOMPARE(button->CurrentPicture(), ButtonPicture::Disabled);
    }

    void DoubleClickRunsTwiceAndSpacePresses()
    {
        ButtonOnBackground scene(148, 150, 147, 149, 133);
        CPictureButton* button = scene.button;
        QSignalSpy clicked(button, &QAbstractButton::clicked);
        // What the window system delivers for two quick clicks: the second press comes as a double click.
        const QPointF at(10, 10);
        const QPointF global = button->mapToGlobal(at);
        const QEvent::Type sequence[] = {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                         QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease};
        for (QEvent::Type type : sequence) {
            // The press and the double click hold the left button, and the releases hold none, as
            // the window system reports them.
            const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
            QMouseEvent event(type, at, global, Qt::LeftButton, held, Qt::NoModifier);
            QApplication::sendEvent(button, &event);
        }
        // The double click acts as the second press, so the pair counts as two clicks.
        QCOMPARE(clicked.count(), 2);

        button->setFocus();
        // With focus, Space clicks the button too, and the button can be reached with Tab.
        QTest::keyClick(button, Qt::Key_Space);
        QCOMPARE(clicked.count(), 3);
        QVERIFY(button->focusPolicy() & Qt::TabFocus);
    }
};

QTEST_MAIN(PictureButtonTest)
#include "test_picture_button.moc"
