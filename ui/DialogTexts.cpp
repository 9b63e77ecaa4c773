/*
 * Picks the window's language from the locale, installs the matching translations, finds the help
 * page and gives translated labels and tooltips by control number. Two translators are kept: the
 * one for Qt's own texts is a static inside UseQtLanguage, and the program's is kept in file-level
 * state along with the path it came from. Each UseLanguage call first removes and deletes whatever
 * it installed before, so at most one of each is installed. DataFolders sets the search order used
 * for translations and help pages alike.
 */
#include "ui/DialogTexts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

#include "ui/ControlNumbers.h"

namespace {

// The one translation the program has installed, if any.
QTranslator* installedTranslator = nullptr;
QString installedTranslationFile;

}  // namespace

DialogLanguage ChooseLanguage(const QLocale& locale)
{
    // A locale with no script given, such as plain zh_CN, counts as simplified.
    const bool simplified =
        locale.script() == QLocale::SimplifiedHanScript || locale.script() == QLocale::AnyScript;
    // Territory is checked too, so zh_TW or zh_SG gives English even when the script is
    // simplified.
    if (locale.language() == QLocale::Chinese && locale.territory() == QLocale::China && simplified) {
        return DialogLanguage::Chinese;
    }
    return DialogLanguage::English;
}

QString LanguageSuffix(DialogLanguage language)
{
    return language == DialogLanguage::Chinese ? QStringLiteral("zh_CN") : QString();
}

QStringList DataFolders()
{
    const QString executableFolder = QCoreApplication::applicationDirPath();
    // cleanPath resolves the "..": an executable in /usr/bin gives /usr/share/brelvon.
    return {QDir::cleanPath(executableFolder + QStringLiteral("/../share/brelvon")), executableFolder};
}

// Qt's own texts (OK, Cancel, Yes, No, the file and colour dialogs) come from its qtbase
// translation, which the system's Qt translations package installs.
void UseQtLanguage(DialogLanguage language)
{
    // Kept across calls so that the next call can remove and delete it before installing another.
    static QTranslator* qtTranslator = nullptr;
    if (qtTranslator) {
        QCoreApplication::removeTranslator(qtTranslator);
        delete qtTranslator;
        qtTranslator = nullptr;
    }
    if (language == DialogLanguage::English) return;
    auto translator = std::make_unique<QTranslator>();
    // When qtbase has no file for the language, nothing is installed and the unique_ptr deletes
    // the translator, so Qt's texts stay English.
    if (translator->load(QStringLiteral("qtbase_%1").arg(LanguageSuffix(language)),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator.get());
        qtTranslator = translator.release();
    }
}

QString UseLanguage(DialogLanguage language)
{
    UseQtLanguage(language);
    // The earlier translation is removed even when the same language is chosen again, so a reload
    // starts clean.
    if (installedTranslator) {
        QCoreApplication::removeTranslator(installedTranslator);
        delete installedTranslator;
        installedTranslator = nullptr;
        installedTranslationFile.clear();
    }
    if (language == DialogLanguage::English) return {};

    const QString fileName = QStringLiteral("brelvon_%1.qm").arg(LanguageSuffix(language));
    QStringList candidates;
    for (const QString& folder : DataFolders()) candidates << folder + QStringLiteral("/translations/") + fileName;
    // Built into the program too, so that a window run from neither layout (a test) still speaks it.
    candidates << QStringLiteral(":/translations/") + fileName;

    auto translator = std::make_unique<QTranslator>();
    for (const QString& candidate : candidates) {
        // Candidates are tried in order: share/brelvon, then the executable's folder, then the
        // built-in copy. The first one that exists and loads is installed and its path is kept for
        // LanguageFileInUse.
        if (QFileInfo::exists(candidate) && translator->load(candidate)) {
            QCoreApplication::installTranslator(translator.get());
            installedTranslator = translator.release();
            installedTranslationFile = candidate;
            return candidate;
        }
    }
    // Nothing loaded: the unique_ptr frees the translator and the texts stay English.
    return {};
}

QString LanguageFileInUse()
{
    return installedTranslationFile;
}

QString FindHelpPage(DialogLanguage language)
{
    QStringList names;
    if (language != DialogLanguage::English) {
        names << QStringLiteral("Help/Help_%1.htm").arg(LanguageSuffix(language));
    }
    names << QStringLiteral("Help/Help.htm");
    const QStringList folders = DataFolders();
    // Names form the outer loop, so the language's page in any folder wins over the English page
    // in the first folder.
    for (const QString& name : names) {
        for (const QString& folder : folders) {
            const QString page = folder + QLatin1Char('/') + name;
            if (QFileInfo::exists(page)) return page;
        }
    }
    // The executable folder's English path is returned even though no file is there.
    return folders.last() + QLatin1Char('/') + names.last();
}

QString LabelText(int control)
{
    // The display time's group box and its label read the same in English but not in Chinese.
    switch (control) {
    case control::kDisplayTimeGroup:
        // The two "Display time" texts differ only by their disambiguation, which gives them
        // separate entries in the translation file.
        return QCoreApplication::translate("CLoomwickDlg", "Display time", "group box");
    case control::kDisplayTimeLabel:
        return QCoreApplication::translate("CLoomwickDlg", "Display time", "field label");
    case control::kDisplayTimeHint:
        return QCoreApplication::translate(
            "CLoomwickDlg", "Display time '1' is 1/100 sec. if you enter 100,the frame will be displayed for 1 sec.");
    case control::kImageSizeGroup:
        return QCoreApplication::translate("CLoomwickDlg", "Image Size");
    case control::kWidthLabel:
        return QCoreApplication::translate("CLoomwickDlg", "Width");
    case control::kHeightLabel:
        return QCoreApplication::translate("CLoomwickDlg", "Height");
    default:
        return {};
    }
}

QString TooltipText(int control)
{
    switch (control) {
    case control::kAddButton:
        return QCoreApplication::translate("CLoomwickDlg", "Add image files to list");
    case control::kDeleteButton:
        return QCoreApplication::translate("CLoomwickDlg", "Delete a image file from list");
    case control::kMoveLeftButton:
        return QCoreApplication::translate("CLoomwickDlg", "Left move");
    case control::kMoveRightButton:
        return QCoreApplication::translate("CLoomwickDlg", "Right move");
    case control::kRemoveAllButton:
        return QCoreApplication::translate("CLoomwickDlg", "Remove All");
    case control::kMakeButton:
        return QCoreApplication::translate("CLoomwickDlg", "make a GIF animited file(.gif)");
    case control::kHelpButton:
        return QCoreApplication::translate("CLoomwickDlg", "Help");
    default:
        return {};
    }
}
