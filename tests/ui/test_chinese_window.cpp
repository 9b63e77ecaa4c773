#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "UiTestSupport.h"
#include "ui/AboutDlg.h"
#include "ui/ControlNumbers.h"
#include "ui/LoomwickDlg.h"
#include "ui/PictureButton.h"

using namespace uitest;
using namespace control;

namespace {

// The English words left in `text` once the file names and the names that stay Latin in Chinese
// (the program, the formats, the units) are taken out.
QStringList EnglishWords(QString text, const QStringList& fileNames = {})
{
    for (const QString& name : fileNames) text.remove(name);
    static const QRegularExpression kept(QStringLiteral("\\b(Brelvon|GIF|WebP|APNG|PNG|MP4|WebM|KB|MB|GB)\\b"));
    text.remove(kept);
    QStringList words;
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    for (auto match = word.globalMatch(text); match.hasNext();) words << match.next().captured();
    return words;
}

}  // namespace

class ChineseWindowTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir folder;
    QTemporaryDir settingsFolder;
    FakeChooser chooser;
    RecordingOpener opener;
    std::unique_ptr<CLoomwickDlg> dialog;

private slots:
    void initTestCase()
    {
        QVERIFY(folder.isValid());
        QVERIFY(settingsFolder.isValid());
        UseSettingsFolder(settingsFolder.path());
    }

    void init()
    {
        ResetSettings();
        chooser = FakeChooser();
        dialog = ShowWindow(chooser, opener, QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China));
        QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    }

    void cleanup() { dialog.reset(); }

    // Qt's own buttons, the window menu and the About box speak Chinese.
    void QtTextsTheMenuAndTheAboutBox()
    {
        QMessageBox box(QMessageBox::Question, QString(), QString(), QMessageBox::Yes | QMessageBox::No);
        QVERIFY2(EnglishWords(box.button(QMessageBox::Yes)->text()).isEmpty(), qPrintable(box.button(QMessageBox::Yes)->text()));
        QVERIFY2(EnglishWords(box.button(QMessageBox::No)->text()).isEmpty(), qPrintable(box.button(QMessageBox::No)->text()));
        QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QVERIFY(EnglishWords(buttons.button(QDialogButtonBox::Cancel)->text()).isEmpty());

        for (QAction* action : dialog->SystemMenu()->actions()) {
            QVERIFY2(EnglishWords(action->text()).isEmpty(), qPrintable(action->text()));
        }
        CAboutDlg about(dialog.get(), {});
        QVERIFY2(EnglishWords(about.windowTitle()).isEmpty(), qPrintable(about.windowTitle()));
        for (QWidget* child : about.findChildren<QWidget*>()) {
            const QString text = child->property("text").toString();
            QVERIFY2(EnglishWords(text).isEmpty(), qPrintable(text));
        }
    }

    // The messages of the add and of a field, the core's reasons among them, keep to Chinese but
    // for the file names.
    void MessagesWithReasonsFromTheCore()
    {
        QFile text(folder.filePath("notes.jpg"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("no picture here");
        text.close();
        chooser.filesToOpen = {WritePicture(folder.filePath("good.png"), Qt::red), folder.filePath("notes.jpg"),
                               folder.filePath("missing.png")};
        QList<SeenModal> seen = AnswerModals([&] { dialog->Button(kAddButton)->click(); }, IsProgress);
        QCOMPARE(seen.size(), 1);
        const QStringList names = {QDir::toNativeSeparators(folder.path()), QStringLiteral("notes.jpg"),
                                   QStringLiteral("missing.png")};
        QVERIFY2(EnglishWords(seen[0].text, names).isEmpty(),
                 qPrintable(EnglishWords(seen[0].text, names).join(' ') + " in " + seen[0].text));
        QVERIFY(seen[0].text.contains(QStringLiteral("notes.jpg")));

        qobject_cast<QLineEdit*>(dialog->Control(kWidthEdit))->setText(QStringLiteral("7"));
        seen = AnswerModals([&] { dialog->Button(kMakeButton)->click(); });
        QCOMPARE(seen.size(), 1);
        QVERIFY2(EnglishWords(seen[0].text).isEmpty(), qPrintable(seen[0].text));
        QVERIFY(seen[0].text.contains(QStringLiteral("宽度")));
    }
};

QTEST_MAIN(ChineseWindowTest)
#include "test_chinese_window.moc"
