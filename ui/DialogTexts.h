#pragma once

#include <QLocale>
#include <QString>

// The language of the main window's labels and tooltips, chosen once when it is set up. Every other
// text (caption, menu entry, About box, message boxes, file dialogs) is the same in both.
enum class DialogLanguage { English, Chinese };

// Chinese only for Chinese as written in the People's Republic (simplified script); Taiwan, Hong
// Kong, Singapore and every other locale get English.
DialogLanguage ChooseLanguage(const QLocale& locale);

// The labels of the two groups and their four texts, the tooltips of the seven picture buttons
// (ui/ControlNumbers.h). Empty for any other number.
QString LabelText(int control, DialogLanguage language);
QString TooltipText(int control, DialogLanguage language);
