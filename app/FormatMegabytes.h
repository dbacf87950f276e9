#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The byte total in megabytes of 2^20 bytes, to 4 significant digits: fixed
// notation from 0.0001 to below 10000, otherwise scientific ("9.537E-7",
// "2.048E4"). `decimalSeparator` is UTF-8 text, used as given.
std::string FormatMegabytes(std::int64_t processedBytes, std::string_view decimalSeparator);
