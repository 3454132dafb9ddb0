#pragma once

namespace quillora {

// What one sync did, as the account store words it in its status:
// upToDate  - nothing of the service's was applied, nothing local kept against it, and the push sent nothing
//             or was answered with neither accepted ids nor conflicts;
// pulled    - as upToDate, but the first pull applied at least one change of the service's;
// pushed    - the push was answered with at least one accepted id or conflict, and no apply kept a local change;
// conflict  - a pull's apply kept at least one local change against a copy the service changed after that
//             change began (a pending change based on the service's current version is no conflict).
enum class SyncOutcome { upToDate, pulled, pushed, conflict };

} // namespace quillora
