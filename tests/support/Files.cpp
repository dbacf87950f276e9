/*
 * Reads and writes whole files as bytes and makes contents for tests. The generated bytes depend
 * on nothing but seed and size, so a test can compute the expected content again. jpegContent()
 * frames such bytes, and writeThreeScans() puts three of them on disk.
 */
#include "tests/support/Files.h"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace testsupport {

namespace fs = std::filesystem;

std::optional<std::string> readBytes(const fs::path& file) {
    // symlink_status does not follow links, so a symbolic link gives nothing here even when it
    // leads to a regular file; readFile() follows it.
    if (!fs::is_regular_file(fs::symlink_status(file))) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    // The flush brings a failed write to light here; the stream's destructor would drop the error.
    if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
}

std::string fileState(const fs::path& file, const std::string& content) {
    const auto bytes = readBytes(file);
    if (!bytes) return "absent";
    return *bytes == content ? "whole" : std::to_string(bytes->size()) + " other bytes";
}

std::set<std::string> entriesOf(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

std::string sampleContent(unsigned seed, std::size_t size) {
    // minstd_rand treats the seed 0 as 1, so without the + 1 the seeds 0 and 1 would give the same
    // bytes.
    std::minstd_rand generator(seed + 1);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
    return bytes;
}

std::string jpegContent(unsigned seed, std::size_t size) {
    if (size < 4) throw std::invalid_argument("a JPEG's two markers take 4 bytes");
    std::string bytes = sampleContent(seed, size);
    // The markers overwrite bytes instead of adding any, so the size stays; at size 4 nothing but
    // FF D8 FF D9 is left.
    bytes.replace(0, 2, "\xFF\xD8");
    bytes.replace(size - 2, 2, "\xFF\xD9");
    return bytes;
}

std::string asJpeg(const std::string& text) { return "\xFF\xD8" + text + "\xFF\xD9"; }

ThreeScans writeThreeScans(const fs::path& folder) {
    ThreeScans scans;
    for (const char piece : {'a', 'b', 'c'}) {
        const std::string name = "7001011234_2005-03-14_" + std::string(1, piece) + ".jpg";
        const std::string content = jpegContent(static_cast<unsigned>(piece), 70000);
        writeBytes(folder / name, content);
        if (piece == 'b')
            scans.middle = name;
        else
            scans.others.insert(content);
    }
    return scans;
}

}  // namespace testsupport
