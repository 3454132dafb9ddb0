#pragma once

#include "UserError.h"

namespace quillora {

// Why a user-initiated update check could not answer; what() is the sentence in the result dialog.
class UpdateCheckError : public UserError {
public:
    using UserError::UserError;

    static UpdateCheckError unreachable() { return UpdateCheckError("The update feed could not be loaded."); }
    static UpdateCheckError unreadable() { return UpdateCheckError("The update feed could not be read."); }
    static UpdateCheckError unverified() {
        return UpdateCheckError("The update feed's signature could not be verified.");
    }
};

} // namespace quillora
