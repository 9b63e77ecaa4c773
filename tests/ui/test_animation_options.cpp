// The window's animation options: chosen in the options dialog, they reach the file made, a new
// window remembers them, and a saved list carries them to the CLI's names.
#include <cstring>

#include <gif_lib.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include "UiTestSupport.h"
#include "frames/qt/FrameListView.h"
#include "frames/qt/ImageArea.h"
#include "ui/ControlNumbers.h"
#include "ui/CropOverlay.h"
#include "ui/LoomwickDlg.h"
#include "ui/OptionsDlg.h"
#include "ui/PictureButton.h"

using namespace uitest;

namespace {

// What a viewer reads from a GIF: the loop block (absent, or its repeat count), and each frame's
// middle colour and delay.
struct ReadBackGif {
    bool opened = false;
    int loopRepeats = -1;  // -1: no loop block
    QList<QRgb> colours;
    QList<int> delays;
    int width = 0;
    int height = 0;
};

ReadBackGif ReadGif(const QString& path)
{
    ReadBackGif gif;
    int error = 0;
    GifFileType* file = DGifOpenFileName(QFile::encodeName(path).constData(), &error);
    if (!file) return gif;
    if (DGifSlurp(file) != GIF_OK || file->ImageCount == 0) {
        DGifCloseFile(file, &error);
        return gif;
    }
    gif.opened = true;
    gif.width = file->SWidth;
    gif.height = file->SHeight;
    const SavedImage& first = file->SavedImages[0];
    for (int i = 0; i + 1 < first.ExtensionBlockCount; ++i) {
        const ExtensionBlock& block = first.ExtensionBlocks[i];
        const ExtensionBlock& data = first.ExtensionBlocks[i + 1];
        if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
            std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0 && data.ByteCount == 3 && data.Bytes[0] == 1) {
            gif.loopRepeats = data.Bytes[1] | (data.Bytes[2] << 8);
        }
    }
    for (int i = 0; i < file->ImageCount; ++i) {
        const SavedImage& image = file->SavedImages[i];
        GraphicsControlBlock control{};
        DGifSavedExtensionToGCB(file, i, &control);
        gif.delays << control.DelayTime;
        const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : file->SColorMap;
        const int x = image.ImageDesc.Width / 2;
        const int y = image.ImageDesc.Height / 2;
        const GifColorType colour = map->Colors[image.RasterBits[y * image.ImageDesc.Width + x]];
        gif.colours << qRgb(colour.Red, colour.Green, colour.Blue);
    }
    DGifCloseFile(file, &error);
    return gif;
}

// A 40 x 30 picture: red but for its right quarter, which is `right`.
QString WriteSplitPicture(const QString& path, QColor right)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    QPainter(&image).fillRect(30, 0, 10, 30, right);
    image.save(path);
    return path;
}

// A drag with the left button over `widget`, from `from` to `to`, as the mouse sends it.
void Drag(QWidget* widget, QPointF from, QPointF to)
{
    const QPointF global = widget->mapToGlobal(QPointF(0, 0));
    QMouseEvent press(QEvent::MouseButtonPress, from, from + global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    const QPointF middle = (from + to) / 2;
    for (QPointF point : {middle, to}) {
        QMouseEvent move(QEvent::MouseMove, point, point + global, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &move);
    }
    QMouseEvent release(QEvent::MouseButtonRelease, to, to + global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// The choices a user makes in the Animation part of the dialog.
struct AnimationChoice {
    int plays;
    int order;  // the item of the order box
    double speed;
    int step;
};

}  // namespace

class AnimationOptionsTest : public QObject, private WindowTestBench {
    Q_OBJECT

private:
    std::unique_ptr<CLoomwickDlg> window;

    void NewWindow() { window = ShowWindow(chooser, opener); }

    // Adds `paths` through the Add button and waits for their thumbnails.
    void AddFiles(const QStringList& paths)
    {
        chooser.filesToOpen = paths;
        window->Button(control::kAddButton)->click();
        QTRY_VERIFY(!window->ListView()->ThumbnailsPending());
    }

    // Four pictures of distinct colours, each with a distinct time of its own where `ownTimes`.
    void AddPictures()
    {
        AddFiles({WritePicture(folder.filePath("a.png"), Qt::red), WritePicture(folder.filePath("b.png"), Qt::green),
                  WritePicture(folder.filePath("c.png"), Qt::blue), WritePicture(folder.filePath("d.png"), Qt::white)});
    }

    // A crop typed into the field over the preview, taken as the field is left.
    void TypeCrop(const QString& text)
    {
        window->CropOverlay()->Field()->setText(text);
        emit window->CropOverlay()->Field()->editingFinished();
    }

    void ChooseInDialog(const AnimationChoice& choice, bool merge = false)
    {
        bool seen = false;
        AnswerModals([&] { window->OptionsButton()->click(); },
                     [](QWidget* modal) { return qobject_cast<COptionsDlg*>(modal) != nullptr; },
                     [&](QWidget* modal) {
                         if (seen) return;
                         seen = true;
                         modal->findChild<QSpinBox*>(QStringLiteral("plays"))->setValue(choice.plays);
                         modal->findChild<QComboBox*>(QStringLiteral("order"))->setCurrentIndex(choice.order);
                         modal->findChild<QDoubleSpinBox*>(QStringLiteral("speed"))->setValue(choice.speed);
                         modal->findChild<QSpinBox*>(QStringLiteral("step"))->setValue(choice.step);
                         modal->findChild<QCheckBox*>(QStringLiteral("mergeDuplicates"))->setChecked(merge);
                         qobject_cast<QDialog*>(modal)->accept();
                     });
        QVERIFY(seen);
    }

    ReadBackGif Make(const QString& name)
    {
        chooser.fileToSave = folder.filePath(name);
        const auto seen = AnswerModals([&] { window->Button(control::kMakeButton)->click(); }, IsProgress);
        if (!seen.isEmpty()) qWarning() << seen[0].text;
        return ReadGif(chooser.fileToSave);
    }

private slots:
    void initTestCase() { QVERIFY(UseOwnFolders()); }

    void init()
    {
        window = ShowNewWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }

    void cleanup() { window.reset(); }

    // The choices, made with the dialog's controls, read back from the GIF with giflib; the common
    // display time is 40 cs, the pictures red, green, blue, white.
    void ChoicesReachTheFileMade_data()
    {
        QTest::addColumn<int>("plays");
        QTest::addColumn<int>("order");
        QTest::addColumn<double>("speed");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("loopRepeats");
        QTest::addColumn<QList<QRgb>>("colours");
        QTest::addColumn<QList<int>>("delays");
        const QRgb r = qRgb(255, 0, 0), g = qRgb(0, 255, 0), b = qRgb(0, 0, 255), w = qRgb(255, 255, 255);
        QTest::newRow("defaults") << 0 << 0 << 1.0 << 1 << 0 << QList<QRgb>{r, g, b, w} << QList<int>{40, 40, 40, 40};
        QTest::newRow("plays once, reversed")
            << 1 << 1 << 1.0 << 1 << -1 << QList<QRgb>{w, b, g, r} << QList<int>{40, 40, 40, 40};
        QTest::newRow("three plays, ping-pong, twice as fast")
            << 3 << 2 << 2.0 << 1 << 2 << QList<QRgb>{r, g, b, w, b, g} << QList<int>{20, 20, 20, 20, 20, 20};
        QTest::newRow("every second frame, slower")
            << 0 << 0 << 0.5 << 2 << 0 << QList<QRgb>{r, b} << QList<int>{160, 160};
    }

    void ChoicesReachTheFileMade()
    {
        QFETCH(int, plays);
        QFETCH(int, order);
        QFETCH(double, speed);
        QFETCH(int, step);
        AddPictures();
        qobject_cast<QLineEdit*>(window->Control(control::kDisplayTimeEdit))->setText(QStringLiteral("40"));
        ChooseInDialog({plays, order, speed, step});
        const ReadBackGif gif = Make(QStringLiteral("choices.gif"));
        QVERIFY(gif.opened);
        QTEST(gif.loopRepeats, "loopRepeats");
        QTEST(gif.colours, "colours");
        QTEST(gif.delays, "delays");
    }

    void MergedDuplicatesAreOneFrameWithTheSummedTime()
    {
        AddFiles({WritePicture(folder.filePath("same1.png"), Qt::red),
                  WritePicture(folder.filePath("same2.png"), Qt::red),
                  WritePicture(folder.filePath("other.png"), Qt::blue)});
        ChooseInDialog({0, 0, 1.0, 1}, true);
        const ReadBackGif gif = Make(QStringLiteral("merged.gif"));
        QCOMPARE(gif.colours, (QList<QRgb>{qRgb(255, 0, 0), qRgb(0, 0, 255)}));
        QCOMPARE(gif.delays, (QList<int>{200, 100}));
    }

    // A new window starts with the choices of the last, and the dialog shows them again.
    void ChoicesAreRemembered()
    {
        ChooseInDialog({5, 2, 1.5, 3}, true);
        CLoomwickDlg next(QLocale(QLocale::English, QLocale::UnitedStates));
        const MakeOptions remembered = next.Options();
        QCOMPARE(remembered.plays, 5);
        QCOMPARE(remembered.shape.order, ShapeOptions::Order::PingPong);
        QCOMPARE(remembered.shape.speed, 1.5);
        QCOMPARE(remembered.shape.step, 3);
        QVERIFY(remembered.shape.mergeDuplicates);
        QVERIFY(!remembered.shape.keepGifTimes);
        COptionsDlg again(remembered);
        QCOMPARE(again.Options(), remembered);

        // Stored values no make could use read as the defaults.
        {
            std::unique_ptr<QSettings> store(CLoomwickDlg::NewSettingsStore());
            store->setValue(QStringLiteral("make/plays"), 70000);
            store->setValue(QStringLiteral("make/order"), 7);
            store->setValue(QStringLiteral("make/speed"), 0.0);
            store->setValue(QStringLiteral("make/step"), -2);
        }
        CLoomwickDlg spoiled(QLocale(QLocale::English, QLocale::UnitedStates));
        QCOMPARE(spoiled.Options().plays, MakeOptions::kPlayForever);
        QCOMPARE(spoiled.Options().shape.order, ShapeOptions::Order::Forward);
        QCOMPARE(spoiled.Options().shape.speed, 1.0);
        QCOMPARE(spoiled.Options().shape.step, 1);
    }

    // A saved list carries the choices under the CLI's names, and opened in a window with none of
    // them it gives them back.
    void SavedListCarriesTheChoices()
    {
        AddPictures();
        ChooseInDialog({2, 1, 0.75, 2});
        chooser.fileToSave = folder.filePath("shaped.txt");
        QVERIFY(AnswerModals([&] { window->SaveList(); }).isEmpty());
        QFile saved(chooser.fileToSave);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(saved.readAll());
        QVERIFY2(text.contains(QStringLiteral("# brelvon: loop=2\n# brelvon: reverse=yes\n# brelvon: speed=0.75\n"
                                              "# brelvon: step=2\n")),
                 qPrintable(text));
        const MakeOptions chosen = window->Options();

        {
            std::unique_ptr<QSettings> store(CLoomwickDlg::NewSettingsStore());
            store->clear();
            store->setValue(QLatin1String(CLoomwickDlg::kAskBeforeCloseKey), false);
        }
        NewWindow();
        QCOMPARE(window->Options().shape, ShapeOptions{});
        chooser.filesToOpen = {chooser.fileToSave};
        QVERIFY(AnswerModals([&] { window->OpenList(); }).isEmpty());
        QCOMPARE(window->Options().plays, chosen.plays);
        QCOMPARE(window->Options().shape.order, chosen.shape.order);
        QCOMPARE(window->Options().shape.speed, chosen.shape.speed);
        QCOMPARE(window->Options().shape.step, chosen.shape.step);
        QCOMPARE(window->Options().shape.mergeDuplicates, chosen.shape.mergeDuplicates);
        QCOMPARE(window->Options().shape.keepGifTimes, chosen.shape.keepGifTimes);
        QCOMPARE(window->Options().shape.crop.unit, chosen.shape.crop.unit);
        QCOMPARE(window->Options().shape, chosen.shape);
    }

    // A value the option does not take is named, and leaves the option as it was.
    void BadListValuesAreNamed()
    {
        QFile list(folder.filePath("bad.txt"));
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write("# brelvon: loop=0\n# brelvon: speed=fast\n# brelvon: reverse=maybe\n# brelvon: crop=0x5\n"
                   "# brelvon: step=2\n");
        list.close();
        const auto seen = AnswerModals([&] { window->OpenListFile(list.fileName()); });
        QCOMPARE(seen.size(), 1);
        for (const char* named : {"loop=0", "speed=fast", "reverse=maybe", "crop=0x5"})
            QVERIFY2(seen[0].text.contains(QLatin1String(named)), named);
        QVERIFY(!seen[0].text.contains(QLatin1String("step")));
        QCOMPARE(window->Options().plays, MakeOptions::kPlayForever);
        QCOMPARE(window->Options().shape.order, ShapeOptions::Order::Forward);
        QCOMPARE(window->Options().shape.step, 2);
        QVERIFY(!window->Options().shape.crop.IsSet());
    }

    // A rectangle dragged over the preview is the crop of every picture, in the picture's pixels,
    // and the make cuts it: the right quarter alone fills the frames.
    void DrawnCropReachesTheMake()
    {
        AddFiles({WriteSplitPicture(folder.filePath("blue.png"), Qt::blue),
                  WriteSplitPicture(folder.filePath("green.png"), Qt::green)});
        CCropOverlay* overlay = window->CropOverlay();
        QVERIFY(overlay->isVisible());
        QCOMPARE(overlay->geometry(), window->Preview()->contentsRect());
        const qreal sx = overlay->width() / 40.0;
        const qreal sy = overlay->height() / 30.0;
        const auto at = [&](qreal x, qreal y) { return QPointF(x * sx, y * sy); };

        // From the top-left corner of the blue quarter to past the picture's bottom-right corner.
        Drag(overlay, at(30, 2), at(45, 40));
        QCOMPARE(overlay->Field()->text(), QStringLiteral("10x28+30+2"));
        QCOMPARE(window->Options().shape.crop, (CropSpec{CropSpec::Unit::Pixels, 10, 28, 30, 2}));
        // The top handle pulled up to the picture's edge; a press inside moves, never redraws.
        Drag(overlay, at(35, 2), at(35, 0));
        QCOMPARE(overlay->Field()->text(), QStringLiteral("10x30+30+0"));
        Drag(overlay, at(35, 15), at(25, 15));
        QCOMPARE(overlay->Field()->text(), QStringLiteral("10x30+20+0"));
        Drag(overlay, at(25, 15), at(40, 15));
        QCOMPARE(overlay->Field()->text(), QStringLiteral("10x30+30+0"));
        // A click beside the rectangle is no new crop.
        Drag(overlay, at(5, 5), at(5, 5) + QPointF(2, 2));
        QCOMPARE(overlay->Field()->text(), QStringLiteral("10x30+30+0"));

        // The same rectangle stands over the other picture.
        window->ListView()->setCurrentRow(0);
        window->DrawPreview();
        QVERIFY(!overlay->ShownRect().isEmpty());

        const ReadBackGif gif = Make(QStringLiteral("cropped.gif"));
        QCOMPARE(gif.colours, (QList<QRgb>{qRgb(0, 0, 255), qRgb(0, 255, 0)}));

        // Reset: the whole picture again, red in the middle.
        overlay->ResetButton()->click();
        QVERIFY(!window->Options().shape.crop.IsSet());
        QVERIFY(overlay->Field()->text().isEmpty());
        QCOMPARE(Make(QStringLiteral("whole.gif")).colours, (QList<QRgb>{qRgb(255, 0, 0), qRgb(255, 0, 0)}));
    }

    // The field takes the CLI's forms; a text that is none of them is marked and changes nothing.
    void CropFieldTakesTheCliForms()
    {
        CCropOverlay* overlay = window->CropOverlay();
        TypeCrop(QStringLiteral("50%x50%+25%+25%"));
        QCOMPARE(window->Options().shape.crop, (CropSpec{CropSpec::Unit::Percent, 50, 50, 25, 25}));
        TypeCrop(QStringLiteral("20x10"));
        QCOMPARE(window->Options().shape.crop, (CropSpec{CropSpec::Unit::Pixels, 20, 10, 0, 0}));
        QCOMPARE(overlay->Field()->text(), QStringLiteral("20x10+0+0"));
        TypeCrop(QStringLiteral("20x"));
        QCOMPARE(window->Options().shape.crop, (CropSpec{CropSpec::Unit::Pixels, 20, 10, 0, 0}));
        QVERIFY(overlay->Field()->toolTip().contains(QStringLiteral("20x is not a crop")));
        TypeCrop(QString());
        QVERIFY(!window->Options().shape.crop.IsSet());

        // A list's crop shows in the field when the list is opened.
        QFile list(folder.filePath("cropped.txt"));
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write("# brelvon: crop=12x8+1+2\n");
        list.close();
        QVERIFY(AnswerModals([&] { window->OpenListFile(list.fileName()); }).isEmpty());
        QCOMPARE(overlay->Field()->text(), QStringLiteral("12x8+1+2"));
    }

    // Each crop change is one step of the list's undo: a drag (however many moves), a typed crop,
    // the reset and a list's own crop; a refused text and a list command leave the crop as it was.
    void CropChangesAreUndoSteps()
    {
        AddFiles({WritePicture(folder.filePath("a.png"), Qt::red),
                  WritePicture(folder.filePath("b.png"), Qt::green)});
        CCropOverlay* overlay = window->CropOverlay();
        const auto at = [&](qreal x, qreal y) { return QPointF(x * overlay->width() / 40.0, y * overlay->height() / 30.0); };
        const auto crop = [&] { return overlay->Field()->text(); };
        const size_t afterAdd = window->History().UndoCount();

        Drag(overlay, at(10, 5), at(30, 25));
        QCOMPARE(crop(), QStringLiteral("20x20+10+5"));
        QCOMPARE(window->History().UndoCount(), afterAdd + 1);
        TypeCrop(QStringLiteral("8x6+1+2"));
        TypeCrop(QStringLiteral("8x"));  // refused: no step
        QCOMPARE(window->History().UndoCount(), afterAdd + 2);
        overlay->ResetButton()->click();
        QCOMPARE(crop(), QString());
        // A list command between the crops: its undo leaves the crop alone.
        window->DeleteCurrentEntry();
        QCOMPARE(window->Frames().Count(), 1);

        const QStringList back{QString(), QStringLiteral("8x6+1+2"), QStringLiteral("20x20+10+5"), QString()};
        for (int i = 0; i < back.size(); ++i) {
            window->UndoListChange();
            QCOMPARE(crop(), back[i]);
            QCOMPARE(window->Options().shape.crop.IsSet(), !back[i].isEmpty());
            QCOMPARE(window->Frames().Count(), 2);
        }
        QTest::keyClick(window.get(), Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(crop(), QStringLiteral("20x20+10+5"));
        QCOMPARE(window->Options().shape.crop, (CropSpec{CropSpec::Unit::Pixels, 20, 20, 10, 5}));
        window->RedoListChange();
        window->RedoListChange();
        QCOMPARE(crop(), QString());
        QCOMPARE(window->Frames().Count(), 2);
        window->RedoListChange();
        QCOMPARE(window->Frames().Count(), 1);

        // A list opened with a crop of its own: one undo takes back its pictures and its crop.
        QFile list(folder.filePath("cropped.txt"));
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write("# brelvon: crop=12x8+1+2\na.png\n");
        list.close();
        QVERIFY(AnswerModals([&] { window->OpenListFile(list.fileName()); }, IsProgress).isEmpty());
        QCOMPARE(window->Frames().Count(), 2);
        QCOMPARE(crop(), QStringLiteral("12x8+1+2"));
        window->UndoListChange();
        QCOMPARE(window->Frames().Count(), 1);
        QCOMPARE(crop(), QString());
    }

    // The dialog offers, for the type shown, only the options that type takes.
    void OptionsFollowTheFileType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("enabled");
        QTest::newRow("GIF") << int(OutputFormat::Gif) << QStringLiteral("exact quality level limit transparent blendBackground");
        QTest::newRow("WebP") << int(OutputFormat::Webp) << QStringLiteral("quality level limit lossless");
        QTest::newRow("APNG") << int(OutputFormat::Apng) << QString();
        QTest::newRow("MP4") << int(OutputFormat::Mp4) << QStringLiteral("quality level");
        QTest::newRow("WebM") << int(OutputFormat::Webm) << QStringLiteral("quality level");
    }

    void OptionsFollowTheFileType()
    {
        QFETCH(int, type);
        QFETCH(QString, enabled);
        MakeOptions options;
        options.quality.level = 70;
        COptionsDlg dialog(options, nullptr, static_cast<OutputFormat>(type));
        QStringList found;
        for (const char* name : {"exact", "quality", "level", "limit", "lossless", "transparent", "blendBackground"}) {
            auto* control = dialog.findChild<QWidget*>(QLatin1String(name));
            QVERIFY2(control, name);
            if (control->isEnabled()) found << QLatin1String(name);
        }
        QCOMPARE(found.join(QLatin1Char(' ')), enabled);
        if (type == int(OutputFormat::Webp)) {
            // Lossless has no quality level.
            dialog.findChild<QCheckBox*>(QStringLiteral("lossless"))->setChecked(true);
            QVERIFY(!dialog.findChild<QSpinBox*>(QStringLiteral("level"))->isEnabled());
        }
    }

    // The type's choices reach the make and are remembered.
    void TypeChoicesReachTheMake()
    {
        bool seen = false;
        AnswerModals([&] { window->OptionsButton()->click(); },
                     [](QWidget* modal) { return qobject_cast<COptionsDlg*>(modal) != nullptr; },
                     [&](QWidget* modal) {
                         if (seen) return;
                         seen = true;
                         auto* type = modal->findChild<QComboBox*>(QStringLiteral("type"));
                         type->setCurrentIndex(type->findData(int(OutputFormat::Webp)));
                         modal->findChild<QCheckBox*>(QStringLiteral("lossless"))->setChecked(true);
                         type->setCurrentIndex(type->findData(int(OutputFormat::Gif)));
                         modal->findChild<QCheckBox*>(QStringLiteral("transparent"))->setChecked(true);
                         modal->findChild<QCheckBox*>(QStringLiteral("blendBackground"))->setChecked(true);
                         QVERIFY(modal->findChild<QPushButton*>(QStringLiteral("background"))->isEnabled());
                         qobject_cast<QDialog*>(modal)->accept();
                     });
        QVERIFY(seen);
        MakeOptions received;
        window->SetAnimationMaker([&](const std::vector<ImageEntry>&, const AnimationSettings&, const std::string&,
                                      const MakeProgress&, const MakeOptions& options) {
            received = options;
            return MakeResult::Done();
        });
        AddFiles({WritePicture(folder.filePath("t.png"), Qt::red)});
        chooser.fileToSave = folder.filePath("typed.webp");
        AnswerModals([&] { window->Button(control::kMakeButton)->click(); }, IsProgress);
        QCOMPARE(received.format, OutputFormat::Webp);
        QVERIFY(received.lossless);
        QVERIFY(received.transparent);
        QVERIFY(received.blendBackground);
        CLoomwickDlg next(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY(next.Options().lossless && next.Options().transparent && next.Options().blendBackground);
    }
};

QTEST_MAIN(AnimationOptionsTest)
#include "test_animation_options.moc"
