#pragma once

#include <stdexcept>

namespace quillora {

// Base of every failure the user gets to read: what() is the sentence shown, word for word.
class UserError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace quillora
