// Texts of numbers and dates appended to a string in place, for writers that build long lines
// (an export): the same texts as FloatToStr and DateText, without a string per value.
#pragma once

#include "platform/rtl/SysUtils.h"

#include <QDate>
#include <QString>

namespace rtl
{

// FloatToStr's text (defined with it).
void AppendFloatToStr(QString &out, double value, const FormatSettings &fs = DefaultFormatSettings());
// DateText's text (defined with it).
void AppendDateText(QString &out, const QDate &d);

} // namespace rtl
