#pragma once

#include "error_report/crash_report_dialog.h"

namespace error_report_impl {

class ErrorReportEditWidget;

// The crash report dialog: a modal window with a title and a close button only,
// holding the report in an editable field with its save and copy buttons. Deletes
// itself when closed.
class CrashReportDialogImpl final : public CrashReportDialog
{
public:
    CrashReportDialogImpl(const QString& reportText, QWidget* parent);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    ErrorReportEditWidget* editWidget() const { return m_editWidget; }

private:
    ErrorReportEditWidget* m_editWidget = nullptr;
};

}  // namespace error_report_impl
