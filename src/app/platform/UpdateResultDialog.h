#pragma once

#include "platform/UpdateCheckResult.h"

#include <QMessageBox>

namespace quillora {

// The message box that answers "Check for Updates…". Its one action opens the release's https page
// in the browser; nothing is downloaded.
class UpdateResultDialog final : public QMessageBox {
    Q_OBJECT

public:
    explicit UpdateResultDialog(const UpdateCheckResult& result, QWidget* parent = nullptr);

    // Shows a dialog for the result without blocking; it deletes itself when closed.
    static UpdateResultDialog* present(const UpdateCheckResult& result, QWidget* parent = nullptr);

    [[nodiscard]] QAbstractButton* openPageButton() const { return m_openPage; }

private:
    QAbstractButton* m_openPage = nullptr;
};

} // namespace quillora
