/*
 * Helpers for window tests: they point QSettings at a test folder, show a CLoomwickDlg wired to a
 * file chooser and a document opener that the caller keeps, imitate user input with QTest, answer
 * modal windows from a polling timer, and write small picture files. ShowNewWindow clears the
 * settings and renews the bench's fakes before the window is made.
 */
#include "UiTestSupport.h"

#include <gif_lib.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include "frames/qt/FrameListView.h"

namespace uitest {

bool IsProgress(QWidget* modal)
{
    return qobject_cast<QProgressDialog*>(modal) != nullptr;
}

void UseSettingsFolder(const QString& folder)
{
    // This applies to every native-format, user-scope QSettings made afterwards, so it must run
    // before any window reads its settings.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
}

void ResetSettings(bool questions)
{
    std::unique_ptr<QSettings> store(CLoomwickDlg::NewSettingsStore());
    store->clear();
    if (!questions) {
        // The keys are written after clear(), which would otherwise remove them along with
        // everything else.
        store->setValue(QLatin1String(CLoomwickDlg::kAskBeforeCloseKey), false);
        store->setValue(QLatin1String(CLoomwickDlg::kAskBeforeRemoveAllKey), false);
    }
}

bool WindowTestBench::UseOwnFolders()
{
    if (!folder.isValid() || !settingsFolder.isValid())
        return false;
    UseSettingsFolder(settingsFolder.path());
    return true;
}

std::unique_ptr<CLoomwickDlg> WindowTestBench::ShowNewWindow(bool questions, const QLocale& locale)
{
    ResetSettings(questions);
    // Fresh fakes drop the calls and answers recorded by the previous test; the window is given
    // pointers to these members.
    chooser = FakeChooser();
    opener = RecordingOpener();
    return ShowWindow(chooser, opener, locale);
}

std::unique_ptr<CLoomwickDlg> ShowWindow(IFileChooser& chooser, IDocumentOpener& opener, const QLocale& locale)
{
    auto window = std::make_unique<CLoomwickDlg>(locale);
    window->SetFileChooser(&chooser);
    window->SetDocumentOpener(&opener);
    window->show();
    return window;
}

bool WaitForPictureChecks(CLoomwickDlg& window)
{
    return QTest::qWaitFor([&window] { return !window.PictureChecksPending(); }, 30000);
}

void TypeInto(QLineEdit* field, const QString& text)
{
    field->selectAll();
    // Select-all followed by Delete empties the field by keystroke, so keyClicks replaces the text
    // instead of appending to it.
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
}

void ClickEntry(CLoomwickDlg& window, int position, Qt::KeyboardModifiers modifiers)
{
    CFrameListView* view = window.ListView();
    // The click lands on the centre of the item's rectangle, in viewport coordinates.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, view->visualItemRect(view->item(position)).center());
}

QList<SeenModal> AnswerModals(const std::function<void()>& action, const std::function<bool(QWidget*)>& skip,
                              const std::function<void(QWidget*)>& during)
{
    QList<SeenModal> seen;
    QTimer timer;
    // Polls every 10 ms; the timer fires only while action runs an event loop, such as a modal
    // exec or a QTest wait.
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        if (skip && skip(modal)) {
            if (during) during(modal);
            return;
        }
        SeenModal record{QString::fromLatin1(modal->metaObject()->className()), modal->windowTitle(), {}};
        // Only a QMessageBox or another QDialog is recorded and closed; any other modal widget
        // stays open and unrecorded.
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            record.text = box->text();
            seen << record;
            // A box with no default button takes its first button; a box with no buttons is closed
            // with done(0).
            QAbstractButton* answer = box->defaultButton() ? box->defaultButton() : box->buttons().value(0);
            if (answer) answer->click();
            else box->done(0);
        } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            seen << record;
            dialog->reject();
        }
    });
    timer.start();
    action();
    timer.stop();
    return seen;
}

QString WritePicture(const QString& path, QColor colour, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    image.save(path);
    return path;
}

QString WriteAnimatedGif(const QString& path, int frameCount, int width, int height)
{
    static const GifColorType kColours[16] = {
        {0, 0, 0},     {255, 0, 0},   {0, 255, 0},     {0, 0, 255},     {255, 255, 0},   {0, 255, 255},
        {255, 0, 255}, {128, 0, 0},   {0, 128, 0},     {0, 0, 128},     {128, 128, 0},   {0, 128, 128},
        {128, 0, 128}, {64, 64, 64},  {192, 192, 192}, {255, 255, 255},
    };
    int error = 0;
    // The false argument lets an existing file be overwritten; when opening fails the function
    // returns an empty string.
    GifFileType* gif = EGifOpenFileName(path.toLocal8Bit().constData(), false, &error);
    if (!gif) return {};
    EGifSetGifVersion(gif, true);
    ColorMapObject* map = GifMakeMapObject(16, kColours);
    // Colour resolution 4 with the 16-entry global map; frames are written without a local map, so
    // their indices refer to kColours.
    EGifPutScreenDesc(gif, width, height, 4, 0, map);
    std::vector<GifPixelType> row(static_cast<size_t>(width));
    for (int j = 0; j < frameCount; ++j) {
        // Graphic control extension: no disposal, a delay of 10 hundredths, no transparency.
        const GifByteType control[4] = {0x04, 10, 0, 0};
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control);
        EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr);
        // Frame j uses index j % 16, so frame 16 repeats the colour of frame 0.
        std::fill(row.begin(), row.end(), static_cast<GifPixelType>(j % 16));
        for (int y = 0; y < height; ++y) EGifPutLine(gif, row.data(), width);
    }
    GifFreeMapObject(map);
    EGifCloseFile(gif, &error);
    return path;
}

QColor MiddleColour(const QImage& image)
{
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

}  // namespace uitest
