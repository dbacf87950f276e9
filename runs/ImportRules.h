#pragma once

namespace runs {

// What an import asks of a file beyond the window's own rules: the window takes every "*.jpg" entry
// and stores a file whose identity number no patient has with PACIENT_ID 0.
struct ImportRules {
    // A file that does not begin with a JPEG start-of-image marker, or whose bytes do not end with an
    // end-of-image marker, is refused.
    bool wholeJpegsOnly = false;
    // A file whose identity number no patient has is refused.
    bool patientRequired = false;
};

}  // namespace runs
