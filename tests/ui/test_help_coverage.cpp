#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QtTest>

#include "UiTestSupport.h"
#include "ui/DialogTexts.h"
#include "ui/LoomwickDlg.h"
#include "ui/OptionsDlg.h"

namespace {

// What a user reads on a control, as a help page would name it: no mnemonic, no trailing dots,
// colon or blanks.
QString ShownName(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("\\(&\\w\\)")));  // a Chinese text's "(&O)"
    text.remove(QRegularExpression(QStringLiteral("&(?=[^&])")));
    text.remove(QRegularExpression(QStringLiteral("[\\s.:\u2026\uff1a]+$")));
    text.remove(QRegularExpression(QStringLiteral("\\s*\\([^)]*\\)$")));  // "(Alt+O)"
    return text.simplified();
}

// The names of the controls a user meets in `window` and in the dialogs below it: every button,
// check box and radio button by its text (a picture button by its tooltip), every group box by its
// title, every short label (a field's name), and every menu entry.
QStringList ControlNames(QWidget* window)
{
    QStringList names;
    const auto add = [&names](const QString& text) {
        const QString name = ShownName(text);
        if (!name.isEmpty() && !names.contains(name)) names << name;
    };
    static const QRegularExpression colourValue(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        // The standard OK and Cancel of a button box are Qt's, and need no sentence.
        if (!button->isVisibleTo(window) || qobject_cast<QDialogButtonBox*>(button->parentWidget())) continue;
        const bool showsValue = colourValue.match(button->text()).hasMatch();
        add(button->text().isEmpty() || showsValue ? button->toolTip() : button->text());
    }
    for (QGroupBox* group : window->findChildren<QGroupBox*>()) add(group->title());
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(window)) continue;
        const QString text = ShownName(label->text());
        // A sentence explains; only a name of a few words labels a field.
        if (text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size() <= 3 && text.size() <= 24) add(text);
    }
    for (QMenu* menu : window->findChildren<QMenu*>()) {
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator()) add(action->text());
        }
    }
    return names;
}

// The page's words as a reader sees them: no tags, entities decoded, blanks folded.
QString PageText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QTextDocumentFragment::fromHtml(QString::fromUtf8(file.readAll())).toPlainText().simplified();
}

}  // namespace

class HelpCoverageTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir settingsFolder;

private slots:
    void initTestCase()
    {
        QVERIFY(settingsFolder.isValid());
        uitest::UseSettingsFolder(settingsFolder.path());
    }

    void EveryControlIsNamedInTheHelp_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedStates);
        QTest::newRow("Chinese") << QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
    }

    // The list of controls comes from the window as it is built, so a control added anywhere in it
    // fails here until its help sentence is written, in both pages.
    void EveryControlIsNamedInTheHelp()
    {
        QFETCH(QLocale, locale);
        CLoomwickDlg window(locale);
        window.ShowEntryMenu(-1, QPoint());
        window.EntryMenu()->hide();
        QStringList names = ControlNames(&window);
        COptionsDlg options(window.Options(), &window);
        for (const QString& name : ControlNames(&options)) {
            if (!names.contains(name)) names << name;
        }
        QVERIFY(names.size() > 15);

        const QString suffix = LanguageSuffix(window.Language());
        const QString pagePath = QStringLiteral(BRELVON_SOURCE_DIR "/resources/Help/Help%1.htm")
                                     .arg(suffix.isEmpty() ? QString() : QLatin1Char('_') + suffix);
        const QString page = PageText(pagePath);
        QVERIFY(!page.isEmpty());
        QStringList missing;
        for (const QString& name : names) {
            if (!page.contains(name, Qt::CaseInsensitive)) missing << name;
        }
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("%1 does not name: \"%2\"")
                                                   .arg(pagePath,
                                                        missing.join(QStringLiteral("\", \"")))));
    }
};

QTEST_MAIN(HelpCoverageTest)
#include "test_help_coverage.moc"
