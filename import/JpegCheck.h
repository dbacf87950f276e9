#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace import {

// Why the regular file at path, of the size its folder's listing gave, is no whole JPEG: it does not begin
// with the start-of-image marker FF D8, or its last bytes that are not zeros (the padding some writers add)
// are not the end-of-image marker FF D9. Nothing when it is framed as one. Reads its first two bytes and its
// tail only, so the import still reads the file's bytes once to store them. Throws fileio::FileError when the
// file cannot be opened or read, fileio::FileChanged when it is not of that size (a writer is not done with
// it).
std::optional<std::string> jpegProblem(const std::string& path, std::uint64_t listedSize);

}  // namespace import
