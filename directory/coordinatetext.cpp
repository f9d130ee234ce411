/*
 * Formats a double by taking the shortest scientific digits and exponent from to_chars. It then
 * lays them out either in exponent notation or as a plain decimal with at least one fractional
 * digit.
 */
#include "directory/coordinatetext.h"

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

QString coordinateText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");

    // The shortest round-trip digits, in scientific form: "d[.ddd]e±XX".
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    // If to_chars fails, a 17-significant-digit 'g' form is returned instead of the layout below.
    if (ec != std::errc())
        return QString::number(value, 'g', 17);
    const std::string scientific(buffer, end);

    std::string::size_type pos = 0;
    std::string sign;
    if (scientific[pos] == '-') {
        sign = "-";
        ++pos;
    }
    const std::string::size_type ePos = scientific.find('e', pos);
    std::string digits;
    for (std::string::size_type i = pos; i < ePos; ++i) {
        if (scientific[i] != '.')
            digits += scientific[i];
    }
    const int exponent = std::stoi(scientific.substr(ePos + 1));

    std::string out = sign;
    // Exponents outside -4..15 keep exponent form: 0.00005 gives "5e-05", with the one-digit
    // exponent padded to two.
    if (exponent < -4 || exponent >= 16) {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out.append(digits, 1, std::string::npos);
        }
        out += 'e';
        out += exponent < 0 ? '-' : '+';
        const std::string magnitude = std::to_string(std::abs(exponent));
        if (magnitude.size() < 2)
            out += '0';
        out += magnitude;
    } else if (exponent < 0) {
        out += "0.";
        // The zeros after the point number one less than the exponent's size: 0.0123 has digits
        // "123" and exponent -2, giving "0.0123".
        out.append(std::string::size_type(-exponent - 1), '0');
        out += digits;
    } else {
        const std::string::size_type whole = std::string::size_type(exponent) + 1;
        // When all digits sit before the point, 100 ("1", exponent 2) pads to "100" and then gets
        // ".0". With more digits, 34.5 splits after two digits into "34.5".
        if (digits.size() <= whole) {
            out += digits;
            out.append(whole - digits.size(), '0');
            out += ".0";
        } else {
            out.append(digits, 0, whole);
            out += '.';
            out.append(digits, whole, std::string::npos);
        }
    }
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}
