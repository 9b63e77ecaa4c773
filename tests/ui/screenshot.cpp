// Shows the window as a person sees it, with a few pictures in the list, and saves it as a PNG:
//   brelvon_screenshot OUTPUT.png
// The labels follow the system locale (LANG / LC_ALL), as in the program itself.

#include <QApplication>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include "UiTestSupport.h"
#include "ui/LoomwickDlg.h"

namespace {

QString Scene(const QString& path, int index)
{
    QImage image(320, 240, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 240);
    sky.setColorAt(0, QColor::fromHsv((200 + 40 * index) % 360, 160, 230));
    sky.setColorAt(1, QColor::fromHsv((230 + 40 * index) % 360, 90, 255));
    painter.fillRect(image.rect(), sky);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(255, 210, 60));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(60 + 60 * index, 70), 30, 30);
    painter.setBrush(QColor(40, 130, 60));
    painter.drawRect(0, 180, 320, 60);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(40);
    painter.setFont(font);
    painter.drawText(image.rect().adjusted(0, 0, 0, -80), Qt::AlignCenter, QStringLiteral("Frame %1").arg(index + 1));
    painter.end();
    image.save(path);
    return path;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc != 2) {
        qWarning("usage: brelvon_screenshot OUTPUT.png");
        return 2;
    }
    QTemporaryDir folder;
    uitest::FakeChooser chooser;
    // One long name shows how the row treats names wider than a thumbnail.
    const QStringList names{"scene1.png", "a rather long name for the second scene.png", "scene3.png", "scene4.png",
                            "scene5.png"};
    for (int i = 0; i < names.size(); ++i) chooser.filesToOpen << Scene(folder.filePath(names[i]), i);

    CLoomwickDlg window;
    window.SetFileChooser(&chooser);
    window.show();
    window.AddImageFiles();
    QTimer::singleShot(300, [&] {
        window.grab().save(QString::fromLocal8Bit(argv[1]));
        window.reject();
    });
    window.exec();
    return 0;
}
