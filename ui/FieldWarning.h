#pragma once

#include <QString>

#include "pipeline/AnimationSettings.h"

// The warning box's text for a field that did not read back: which field, and what it takes, in
// the window's language (the core's warning names neither the field nor a language).
QString FieldWarningText(const ReadBackResult& result);
