#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace fileio {

// A file that could not be opened, created, read or written. Its message is
// what the user is shown.
class FileError : public std::runtime_error {
  public:
    enum class Kind { Open, Create, Read, Write };

    // "Cannot <open|create|read|write> file <path>", then ": <reason>" when there is one.
    FileError(Kind kind, const std::string& path, const std::string& reason = {});
    // A failure of that kind told in its own words.
    static FileError withText(Kind kind, const std::string& text) { return FileError(kind, text, Told{}); }

    Kind kind() const noexcept { return kind_; }

  private:
    struct Told {};
    FileError(Kind kind, const std::string& text, Told) : std::runtime_error(text), kind_(kind) {}

    Kind kind_;
};

// A file whose size or time of change differs between two looks at it: what
// was read of it is not a whole version of it. "Cannot read file <path>:
// changed while it was read".
class FileChanged final : public FileError {
  public:
    explicit FileChanged(const std::string& path)
        : FileError(Kind::Read, path, "changed while it was read") {}
};

// A file that cannot take its name: a name that is a path, or one that the
// folder refuses or holds already. Told as "Cannot create file <path>", its
// cause kept apart, so that a run that goes on can say why.
class NameRefused final : public FileError {
  public:
    NameRefused(const std::string& path, std::string cause)
        : FileError(Kind::Create, path), cause_(std::move(cause)) {}
    const std::string& cause() const noexcept { return cause_; }

  private:
    std::string cause_;
};

}  // namespace fileio
