#pragma once

#include <QString>

namespace veskar::formats {

// Python's repr of a float: the shortest digits that read back as the same value, always with a
// fraction or an exponent ("42.0", "0.1", "1e-05", "1.5e+20"; exponent form below 1e-4 and from
// 1e16 on), "nan", "inf", "-inf", and "-0.0" for negative zero. Both workbook readers store
// numbers this way.
QString float_repr_text(double value);

}  // namespace veskar::formats
