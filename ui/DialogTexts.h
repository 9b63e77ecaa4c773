#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

// The language of the window, chosen once when it is set up. Its texts go through tr(); the
// Chinese ones come from the translation file brelvon_zh_CN.qm, which lrelease builds from
// resources/translations/brelvon_zh_CN.ts.
enum class DialogLanguage { English, Chinese };

// Chinese only for Chinese as written in the People's Republic (simplified script); Taiwan, Hong
// Kong, Singapore and every other locale get English.
DialogLanguage ChooseLanguage(const QLocale& locale);

// "zh_CN" for Chinese, empty for English, the language the texts are written in. It names the
// translation file (brelvon_zh_CN.qm) and the help page (Help_zh_CN.htm).
QString LanguageSuffix(DialogLanguage language);

// The folders that hold the help pages and translations, in the order they are searched: the
// installed share/brelvon beside the executable's bin folder, then the executable's own folder
// (a build tree, where the build copies them).
QStringList DataFolders();

// Makes `language` the language of every tr() text of the program: loads its translation file
// from DataFolders()/translations, else from the copy built into the program, and installs it on
// the application; English removes the translation. Returns the file loaded (empty for English,
// or when no file could be loaded and the texts stay English).
QString UseLanguage(DialogLanguage language);

// The translation file UseLanguage loaded last; empty when the texts are English.
QString LanguageFileInUse();

// The help page in `language`: Help/Help_<suffix>.htm (Help/Help.htm for English) in the first
// data folder that has it, the English page when the language has none, and when no page exists
// at all the English page's path beside the executable, where a build puts it.
QString FindHelpPage(DialogLanguage language);

// The labels of the two groups and their four texts, the tooltips of the seven picture buttons
// (ui/ControlNumbers.h). Empty for any other number. Translated by the language in use (UseLanguage).
QString LabelText(int control);
QString TooltipText(int control);
