/*
 * Creates the shared registry on first use, with both hooks empty.
 */
#include "workspace/EditorDraftRegistry.h"

namespace quillora {

EditorDraftRegistry& EditorDraftRegistry::shared() {
    static EditorDraftRegistry registry;
    return registry;
}

} // namespace quillora
