#pragma once

#include "cloud/CloudSessionSnapshot.h"

#include <QCoro/QCoroTask>

namespace quillora {

// The source of the current session; the account store implements it. Never fails.
class TokenProvider {
public:
    virtual ~TokenProvider() = default;
    virtual QCoro::Task<CloudSessionSnapshot> currentSnapshot() = 0;
};

} // namespace quillora
