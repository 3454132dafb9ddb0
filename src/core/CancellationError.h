#pragma once

#include <exception>

namespace quillora {

// Work overtaken by a newer session or attempt; callers drop it quietly. Deliberately not a UserError,
// so a catch of user-visible failures never swallows it by accident.
class CancellationError : public std::exception {
public:
    [[nodiscard]] const char* what() const noexcept override { return "The operation was cancelled."; }
};

} // namespace quillora
