#pragma once

namespace quillora {

// What the owner's refresh hook reports for a session whose request the service refused with 401.
enum class CloudRefreshResult { refreshed, rejected, transientFailure, stale };

} // namespace quillora
