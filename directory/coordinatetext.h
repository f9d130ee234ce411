#pragma once

#include <QString>

// The text a coordinate travels as in a request: the shortest decimal that
// reads back to the same double, with at least one digit after the point
// ("33.0"), and exponent notation below 1e-4 or from 1e16 on ("5e-05",
// "1e+16"; the exponent has a sign and at least two digits). Not-a-number
// and infinities give "nan", "inf" and "-inf".
QString coordinateText(double value);
