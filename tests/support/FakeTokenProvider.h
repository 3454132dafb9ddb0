#pragma once

#include "cloud/TokenProvider.h"

#include <functional>

namespace quillora::test {

// A session source whose snapshot the test sets; counts reads and can run a step on each read.
class FakeTokenProvider : public TokenProvider {
public:
    explicit FakeTokenProvider(CloudSessionSnapshot snapshot = {})
        : snapshot(std::move(snapshot)) {}

    QCoro::Task<CloudSessionSnapshot> currentSnapshot() override {
        ++reads;
        if (onRead) {
            onRead(reads);
        }
        // A copy: QCoro 0.8 moves from an lvalue handed to co_return, which would empty the member.
        co_return CloudSessionSnapshot(snapshot);
    }

    CloudSessionSnapshot snapshot;
    int reads = 0;
    std::function<void(int read)> onRead;
};

} // namespace quillora::test
