#pragma once

#include <cstdio>
#include <cstdlib>

namespace quillora::fuzz {

// A property every input must keep. A broken one ends the run the way a sanitizer does, so the fuzzer
// keeps the input as a finding.
inline void require(bool condition, const char* property) {
    if (!condition) {
        std::fprintf(stderr, "Property broken: %s\n", property);
        std::abort();
    }
}

} // namespace quillora::fuzz
