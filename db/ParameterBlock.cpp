/*
 * Collects a parameter block in one string, which starts as the version byte and grows by each
 * add.
 */
#include "db/ParameterBlock.h"

#include <stdexcept>

namespace db {

ParameterBlock::ParameterBlock(int version) : bytes_(1, static_cast<char>(version)) {}

ParameterBlock& ParameterBlock::add(int tag) {
    bytes_ += static_cast<char>(tag);
    return *this;
}

ParameterBlock& ParameterBlock::add(int tag, std::string_view value) {
    if (value.size() > kMaxValue) throw std::length_error("parameter block value longer than 255 bytes");
    add(tag);
    // The length must fit one byte, hence the check above: 256 would be stored as 0.
    bytes_ += static_cast<char>(value.size());
    bytes_ += value;
    return *this;
}

}  // namespace db
