#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "UiTestSupport.h"
#include "frames/qt/FrameListView.h"
#include "frames/qt/ImageArea.h"
#include "ui/ControlNumbers.h"
#include "ui/CropOverlay.h"
#include "ui/LoomwickDlg.h"
#include "ui/PreviewPanel.h"

using namespace uitest;
using namespace control;

namespace {

// Every widget of the window with its rectangle in window coordinates, keyed by its object name,
// or by its class and its place among the unnamed widgets of that class under the same parent.
QMap<QString, QRect> Layout(const QWidget& window)
{
    QMap<QString, QRect> layout;
    QMap<QString, int> unnamedCount;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (widget->isWindow()) continue;
        const QString parentName = widget->parentWidget() == &window ? QString() : widget->parentWidget()->objectName();
        QString key = widget->objectName();
        if (key.isEmpty() || key.startsWith(QLatin1String("qt_"))) {
            const QString base = parentName + QLatin1Char('/') + QLatin1String(widget->metaObject()->className());
            key = base + QLatin1Char('#') + QString::number(unnamedCount[base]++);
        }
        layout[key] = QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size());
    }
    return layout;
}

// Where each control stood while the window had a fixed size: its template position in pixels
// (picture buttons take the size of their masks), the options button, the crop field and the row
// under the preview.
const QMap<QString, QRect> kTemplateLayout = {
    {"/QGroupBox#0", QRect(2, 180, 682, 425)},      {"/CPreviewPlayer#0", QRect(8, 192, 672, 404)},
    {"1000", QRect(5, 11, 417, 132)},               {"1001", QRect(8, 192, 672, 404)},
    {"1008", QRect(90, 154, 70, 24)},               {"1010", QRect(6, 154, 70, 24)},
    {"1011", QRect(174, 154, 70, 24)},              {"1012", QRect(258, 154, 70, 24)},
    {"1013", QRect(342, 154, 70, 24)},              {"1014", QRect(525, 150, 90, 30)},
    {"1019", QRect(540, 20, 107, 24)},              {"1020", QRect(645, 18, 18, 26)},
    {"1021", QRect(476, 111, 73, 26)},              {"1022", QRect(606, 111, 71, 26)},
    {"1025", QRect(642, 166, 16, 16)},              {"1026", QRect(428, 7, 255, 84)},
    {"1027", QRect(440, 24, 90, 17)},               {"1028", QRect(441, 49, 234, 39)},
    {"1029", QRect(428, 93, 255, 50)},              {"1030", QRect(437, 114, 36, 23)},
    {"1031", QRect(558, 111, 45, 26)},              {"1040", QRect(432, 154, 84, 23)},
    {"PreviewPlay", QRect(8, 619, 64, 22)},         {"PreviewOriginal", QRect(76, 619, 92, 22)},
    {"PreviewAsMade", QRect(172, 619, 80, 22)},     {"PreviewStillAsMade", QRect(8, 192, 672, 404)},
    {"PreviewSizeLine", QRect(258, 619, 425, 13)},  {"PreviewActiveLine", QRect(258, 632, 425, 13)},
    {"cropOverlay", QRect(9, 193, 670, 402)},       {"cropText", QRect(420, 571, 164, 22)},
    {"cropReset", QRect(586, 572, 91, 20)},
};

const QSize kTemplateSize(692, 648);

// The settings column and the buttons beside and under it: they keep their size and their
// distance from the right edge.
const char* const kRightColumn[] = {"1014", "1019", "1020", "1021", "1022", "1025", "1026",
                                    "1027", "1028", "1029", "1030", "1031", "1040"};
// The editing buttons under the strip keep their place.
const char* const kLeftButtons[] = {"1008", "1010", "1011", "1012", "1013"};

}  // namespace

class WindowGrowthTest : public QObject, private WindowTestBench {
    Q_OBJECT

    std::unique_ptr<CLoomwickDlg> window;

    void CompareToTemplate(const QMap<QString, QRect>& layout)
    {
        for (auto it = kTemplateLayout.begin(); it != kTemplateLayout.end(); ++it) {
            QVERIFY2(layout.contains(it.key()), qPrintable(it.key()));
            QVERIFY2(layout[it.key()] == it.value(),
                     qPrintable(QStringLiteral("%1 stands at %2,%3 %4x%5")
                                    .arg(it.key())
                                    .arg(layout[it.key()].x())
                                    .arg(layout[it.key()].y())
                                    .arg(layout[it.key()].width())
                                    .arg(layout[it.key()].height())));
        }
    }

    void ResizeTo(QSize size)
    {
        window->resize(size);
        QTRY_COMPARE(window->size(), size);
    }

private slots:
    void initTestCase() { QVERIFY(UseOwnFolders()); }

    void init()
    {
        window = ShowNewWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void cleanup() { window.reset(); }

    void OpensAtTheTemplateSizeWhichIsTheSmallest()
    {
        QCOMPARE(window->size(), kTemplateSize);
        QCOMPARE(window->minimumSize(), kTemplateSize);
        QVERIFY(window->maximumWidth() > 4000 && window->maximumHeight() > 4000);
        QVERIFY(window->windowFlags() & Qt::WindowMaximizeButtonHint);
        CompareToTemplate(Layout(*window));
        // Smaller than the template is refused.
        window->resize(500, 400);
        QTest::qWait(50);
        QCOMPARE(window->size(), kTemplateSize);
    }

    // The strip and the preview take the new room; the settings keep their size beside the right
    // edge, the editing buttons their place, the row under the preview follows its bottom edge.
    void GrownWindowGivesTheRoomToTheStripAndThePreview()
    {
        const QSize extra(300, 200);
        ResizeTo(kTemplateSize + extra);
        const QMap<QString, QRect> layout = Layout(*window);
        const auto was = [](const char* key) { return kTemplateLayout[QLatin1String(key)]; };
        QCOMPARE(layout["1000"], was("1000").adjusted(0, 0, extra.width(), 0));
        QCOMPARE(layout["1001"], was("1001").adjusted(0, 0, extra.width(), extra.height()));
        QCOMPARE(layout["/CPreviewPlayer#0"], layout["1001"]);
        QCOMPARE(layout["/QGroupBox#0"], was("/QGroupBox#0").adjusted(0, 0, extra.width(), extra.height()));
        for (const char* key : kRightColumn) {
            QCOMPARE(layout[key], was(key).translated(extra.width(), 0));
        }
        for (const char* key : kLeftButtons) QCOMPARE(layout[key], was(key));
        QCOMPARE(layout["PreviewPlay"], was("PreviewPlay").translated(0, extra.height()));
        QCOMPARE(layout["PreviewSizeLine"],
                 was("PreviewSizeLine").translated(0, extra.height()).adjusted(0, 0, extra.width(), 0));
        // The crop layer covers the grown picture, its field still in the bottom right corner.
        QCOMPARE(layout["cropOverlay"], window->Preview()->contentsRect().translated(layout["1001"].topLeft()));
        QCOMPARE(layout["cropReset"].bottomRight(), was("cropReset").bottomRight() + QPoint(extra.width(), extra.height()));

        // Back to the template size, back to the template's places.
        ResizeTo(kTemplateSize);
        CompareToTemplate(Layout(*window));
    }

    void MaximisedAndBackStandsWhereItStood()
    {
        const QMap<QString, QRect> before = Layout(*window);
        window->showMaximized();
        QTRY_VERIFY(window->size().width() > kTemplateSize.width());
        QVERIFY(window->size().height() > kTemplateSize.height());
        QVERIFY(window->ListView()->width() > kTemplateLayout["1000"].width());
        window->showNormal();
        QTRY_COMPARE(window->size(), kTemplateSize);
        QCOMPARE(Layout(*window), before);
    }

    // The preview clears its picture when it changes size; the window draws the current picture
    // again at the new size, so a grown window does not show an empty panel.
    void PreviewDrawnAgainAtTheNewSize()
    {
        chooser.filesToOpen = {WritePicture(folder.filePath("red.png"), Qt::red),
                               WritePicture(folder.filePath("blue.png"), Qt::blue)};
        AnswerModals([&] { window->AddImageFiles(); }, IsProgress);
        QTRY_VERIFY(!window->ListView()->ThumbnailsPending());
        QCOMPARE(MiddleColour(window->Preview()->Canvas()), QColor(Qt::red));
        ResizeTo(kTemplateSize + QSize(120, 80));
        QTRY_COMPARE(window->Preview()->Canvas().deviceIndependentSize(), QSizeF(window->Preview()->contentsRect().size()));
        QTRY_COMPARE(MiddleColour(window->Preview()->Canvas()), QColor(Qt::red));
    }
};

// A screen large enough to maximise the window on.
int main(int argc, char** argv)
{
    QTemporaryDir screenFolder;
    const QString config = screenFolder.filePath(QStringLiteral("screen.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return 2;
    file.write(R"({"screens": [{"name": "big", "x": 0, "y": 0, "width": 1600, "height": 1000,
                  "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    file.close();
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QFile::encodeName(config));
    QApplication application(argc, argv);
    WindowGrowthTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_window_growth.moc"
