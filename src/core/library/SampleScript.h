#pragma once

#include <QString>
#include <QStringList>

namespace quillora::samplescript {

// The script every new guest library starts with.
[[nodiscard]] QString title();
[[nodiscard]] QString content();
// Sample texts of earlier versions, replaced by content() while the sample was never touched.
[[nodiscard]] const QStringList& olderContents();

} // namespace quillora::samplescript
