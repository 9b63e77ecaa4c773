/*
 * Turns a read-back that failed into the warning box's text in the window's language. The message
 * names the field and asks either for an integer or for one within the field's range from RangeOf,
 * depending on which warning the core gave.
 */
#include "ui/FieldWarning.h"

#include <QCoreApplication>

namespace {

QString Translated(const char* text)
{
    return QCoreApplication::translate("CFieldWarning", text);
}

QString FieldName(SettingField field)
{
    switch (field) {
    case SettingField::DisplayTime:
        return Translated("Display time");
    case SettingField::OutputWidth:
        return Translated("Width");
    case SettingField::OutputHeight:
        return Translated("Height");
    }
    // Reached only for a value outside the enum's three fields.
    return {};
}

}  // namespace

QString FieldWarningText(const ReadBackResult& result)
{
    if (result.ok) return {};
    const QString field = FieldName(result.failedField);
    // The core's warning is compared with its own not-an-integer text to tell that case from an
    // out-of-range number.
    if (result.warning == NotIntegerWarning(result.failedField))
        return Translated("%1: Please enter an integer.").arg(field);
    const SettingRange range = RangeOf(result.failedField);
    return Translated("%1: Please enter an integer between %2 and %3.").arg(field).arg(range.minimum).arg(range.maximum);
}
