// The library file's JSON reader against nlohmann's SAX parser: whatever the bytes, both accept or both
// refuse them, and report the same events, also when the input comes in pieces.
#include "FuzzCheck.h"
#include "JsonEventLog.h"

#include <cstdint>
#include <string_view>

using namespace quillora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto expected = test::nlohmannEvents(bytes);
    fuzz::require(test::readerEvents(bytes) == expected, "the reader agrees with nlohmann on the whole input");
    // A piece size from the input's length, so that the borders fall in different places for each input.
    const std::size_t piece = 1 + size % 7;
    fuzz::require(test::readerEvents(bytes, piece) == expected, "the reader agrees with nlohmann in pieces");
    return 0;
}
