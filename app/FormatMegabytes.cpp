#include "app/FormatMegabytes.h"

#include <algorithm>
#include <cstddef>
#include <string>

namespace {

constexpr int megabyteShift = 20;
constexpr std::uint64_t fractionMask = (std::uint64_t{1} << megabyteShift) - 1;
constexpr std::size_t roundingDigits = 18;
constexpr std::size_t shownDigits = 4;

// Significant decimal digits d1 d2 ... of a positive value 0.d1d2... * 10^exponent.
struct Decimal {
    std::string digits;
    int exponent = 0;
};

// The exact decimal expansion of magnitude / 2^20. Dividing by 2^20 never
// needs more than 20 decimal places, so integer arithmetic gives every digit
// and no floating-point conversion can blur a tie.
Decimal exactMegabytes(std::uint64_t magnitude) {
    std::string integral = std::to_string(magnitude >> megabyteShift);
    std::string fraction;
    std::uint64_t remainder = magnitude & fractionMask;
    for (int place = 0; place < megabyteShift; ++place) {
        remainder *= 10;
        fraction += static_cast<char>('0' + (remainder >> megabyteShift));
        remainder &= fractionMask;
    }

    Decimal value;
    std::string all = integral + fraction;
    const std::size_t firstNonZero = all.find_first_not_of('0');
    value.digits = all.substr(firstNonZero);
    value.exponent = static_cast<int>(integral.size()) - static_cast<int>(firstNonZero);
    return value;
}

// Adds one unit in the last place; a carry out of the left end gives "1"
// followed by zeros and raises the exponent.
void incrementLastDigit(Decimal& value) {
    for (auto digit = value.digits.rbegin(); digit != value.digits.rend(); ++digit) {
        if (*digit != '9') {
            ++*digit;
            return;
        }
        *digit = '0';
    }
    value.digits.insert(value.digits.begin(), '1');
    value.digits.pop_back();
    ++value.exponent;
}

void roundToNearestEven(Decimal& value, std::size_t count) {
    if (value.digits.size() <= count) return;
    const char next = value.digits[count];
    const bool exactHalf = next == '5' && value.digits.find_first_not_of('0', count + 1) == std::string::npos;
    const bool lastIsOdd = (value.digits[count - 1] - '0') % 2 == 1;
    value.digits.resize(count);
    if (next > '5' || (next == '5' && (!exactHalf || lastIsOdd))) incrementLastDigit(value);
}

void roundHalfUp(Decimal& value, std::size_t count) {
    if (value.digits.size() <= count) return;
    const char next = value.digits[count];
    value.digits.resize(count);
    if (next >= '5') incrementLastDigit(value);
}

void dropTrailingZeros(Decimal& value) { value.digits.erase(value.digits.find_last_not_of('0') + 1); }

}  // namespace

std::string FormatMegabytes(std::int64_t processedBytes, std::string_view decimalSeparator) {
    if (processedBytes == 0) return "0";

    // Unsigned negation keeps INT64_MIN's magnitude.
    const bool negative = processedBytes < 0;
    const std::uint64_t magnitude = negative ? std::uint64_t{0} - static_cast<std::uint64_t>(processedBytes)
                                             : static_cast<std::uint64_t>(processedBytes);

    // Rounded twice on purpose, first to 18 significant digits and then to 4:
    // a value such as 1.23449999999999999996 reads 1.235, not 1.234.
    Decimal value = exactMegabytes(magnitude);
    roundToNearestEven(value, roundingDigits);
    roundHalfUp(value, shownDigits);
    dropTrailingZeros(value);

    std::string text = negative ? "-" : "";
    const std::string& digits = value.digits;
    const int exponent = value.exponent;
    if (exponent > 4 || exponent < -3) {
        text += digits.front();
        if (digits.size() > 1) {
            text += decimalSeparator;
            text.append(digits, 1);
        }
        text += 'E';
        text += std::to_string(exponent - 1);
    } else if (exponent <= 0) {
        text += '0';
        text += decimalSeparator;
        text.append(static_cast<std::size_t>(-exponent), '0');
        text += digits;
    } else {
        const auto integralDigits = static_cast<std::size_t>(exponent);
        text.append(digits, 0, std::min(integralDigits, digits.size()));
        if (digits.size() < integralDigits) text.append(integralDigits - digits.size(), '0');
        if (digits.size() > integralDigits) {
            text += decimalSeparator;
            text.append(digits, integralDigits);
        }
    }
    return text;
}
