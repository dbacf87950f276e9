#pragma once

#include <string>

namespace watch {

enum class Writers {
    None,     // no process has the file open for writing
    Some,     // a process still has it open for writing
    Unknown,  // the kernel cannot tell here (no right to a lease, a network file system)
};

// Whether a process holds the file open for writing, as the kernel tells it:
// a read lease is refused while any writer has the file open. The lease is
// given back at once, so no writer that opens it later is held up.
Writers writersOf(const std::string& path);

}  // namespace watch
