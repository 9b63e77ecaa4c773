#pragma once

#include <QString>

#include "pipeline/MakeAnimation.h"
#include "ui/DialogTexts.h"

class QWidget;

// The line under "could not be made": the file the core named, how, and why. In English the
// reason is the core's own words; in another language it is worded from the failure's code, and
// the core's words go to the box's details.
QString MakeFailureText(const MakeResult& result, DialogLanguage language);

// The sentence of a failure's code alone, in the language in use; empty for MakeProblem::None.
QString MakeProblemText(MakeProblem problem);

// The warning box of a make that failed into `target`.
void ShowMakeFailure(QWidget* parent, const QString& target, const MakeResult& result, DialogLanguage language);
