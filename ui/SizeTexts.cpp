/*
 * Turns a byte count into a translated size text. RoundByteSize chooses the number and its unit,
 * and each unit has its own translatable template, with bytes handled after the switch.
 */
#include "ui/SizeTexts.h"

#include <QCoreApplication>

#include "pipeline/OptionTexts.h"

QString DataSizeText(std::uint64_t bytes)
{
    const RoundedByteSize size = RoundByteSize(bytes);
    const QString number = QString::fromStdString(size.number);
    switch (size.unit) {
    case ByteUnit::Bytes:
        break;
    case ByteUnit::KB:
        return QCoreApplication::translate("CSizeTexts", "%1 KB").arg(number);
    case ByteUnit::MB:
        return QCoreApplication::translate("CSizeTexts", "%1 MB").arg(number);
    case ByteUnit::GB:
        return QCoreApplication::translate("CSizeTexts", "%1 GB").arg(number);
    }
    return QCoreApplication::translate("CSizeTexts", "%1 bytes").arg(number);
}
