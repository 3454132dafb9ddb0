/*
 * Finds and sets request headers by name without regard to case, so setHeader() replaces a value
 * instead of adding a second entry.
 */
#include "cloud/CloudTransporting.h"

namespace quillora {

std::optional<QByteArray> CloudRequest::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

void CloudRequest::setHeader(const QByteArray& name, const QByteArray& value) {
    for (auto& [key, existing] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            // The entry keeps its position and first spelling.
            existing = value;
            return;
        }
    }
    headers.emplace_back(name, value);
}

} // namespace quillora
