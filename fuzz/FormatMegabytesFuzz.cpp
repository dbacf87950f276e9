// Any byte total and any separator: the text reads back as the total in
// megabytes to four significant digits, in fixed notation from 0.0001 to
// below 10,000 and in scientific notation outside, and the separator is used
// as given.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/FormatMegabytes.h"

namespace {

// Aborts instead of using assert, so the checks still run in builds that define NDEBUG.
void require(bool condition) {
    if (!condition) std::abort();
}

// Counts from the first nonzero digit on and skips the point: "0.0123" gives 3 and "1000" gives 4.
// A mantissa without a nonzero digit gives 0, which the caller rejects for a nonzero total.
std::size_t significantDigits(const std::string& mantissa) {
    const std::size_t first = mantissa.find_first_of("123456789");
    if (first == std::string::npos) return 0;
    std::size_t count = 0;
    for (std::size_t i = first; i < mantissa.size(); ++i) count += mantissa[i] >= '0' && mantissa[i] <= '9';
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first eight bytes are the total and whatever follows is the separator, which may be
    // empty or hold zero bytes.
    if (size < sizeof(std::int64_t)) return 0;
    std::int64_t bytes = 0;
    std::memcpy(&bytes, data, sizeof bytes);
    const std::string separator(reinterpret_cast<const char*>(data) + sizeof bytes, size - sizeof bytes);

    const std::string text = FormatMegabytes(bytes, ".");
    require(!text.empty());
    if (bytes == 0) {
        require(text == "0");
        return 0;
    }
    require((text[0] == '-') == (bytes < 0));

    const std::string::size_type exponentAt = text.find('E');
    const std::string mantissa = text.substr(0, exponentAt);
    require(significantDigits(mantissa) >= 1 && significantDigits(mantissa) <= 4);
    if (mantissa.find('.') != std::string::npos) require(mantissa.back() != '0' && mantissa.back() != '.');

    char* end = nullptr;
    const long double shown = std::strtold(text.c_str(), &end);
    require(end == text.c_str() + text.size());
    const long double exact = static_cast<long double>(bytes) / 1048576.0L;
    // Rounding to four digits moves a value by at most half a unit of the fourth, which weighs
    // most just above a power of ten: 1.0005 may show as 1.001. The excess over 5e-4 leaves room
    // for floating-point error.
    require(std::fabs(shown - exact) <= std::fabs(exact) * 5.0000001e-4L);
    const long double magnitude = std::fabs(shown);
    // Judged on the value shown, not the exact one: 9999.7 rounds to 10,000 and so needs the
    // exponent.
    require((exponentAt != std::string::npos) == (magnitude >= 1e4L || magnitude < 1e-4L));

    std::string expected = text;
    if (const auto point = expected.find('.'); point != std::string::npos)
        expected.replace(point, 1, separator);
    require(FormatMegabytes(bytes, separator) == expected);
    return 0;
}
