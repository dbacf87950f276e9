#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace testsupport {

// The file's bytes; nothing when no regular file stands there.
std::optional<std::string> readBytes(const std::filesystem::path& file);
// The file's bytes; throws when it cannot be read.
std::string readFile(const std::filesystem::path& file);
// Replaces the file's content; throws when it cannot be written.
void writeBytes(const std::filesystem::path& file, const std::string& bytes);

// The file told against the content it should hold: "whole", "absent", or its
// length when it holds something else.
std::string fileState(const std::filesystem::path& file, const std::string& content);

// The names of the folder's entries.
std::set<std::string> entriesOf(const std::filesystem::path& folder);

// Bytes that differ from file to file and from place to place, so that a
// lost, repeated or swapped piece shows.
std::string sampleContent(unsigned seed, std::size_t size);
// sampleContent framed as a whole JPEG, size bytes in all (at least 4): the start-of-image marker
// FF D8 first, the end-of-image marker FF D9 last. The command line takes nothing else for a scan.
std::string jpegContent(unsigned seed, std::size_t size);
// The text between the two markers: a whole JPEG as the command line tells one, whose bytes still read.
std::string asJpeg(const std::string& text);

// Three whole JPEGs of 70,000 bytes written into the folder, named 7001011234_2005-03-14_ and a, b or c:
// the name of the middle one, which a test makes change while it is read, and the contents of the others.
struct ThreeScans {
    std::string middle;
    std::set<std::string> others;
};
ThreeScans writeThreeScans(const std::filesystem::path& folder);

}  // namespace testsupport
