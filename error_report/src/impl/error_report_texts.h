#pragma once

#include "error_report/localized_string.h"

// The crash report dialog's texts, each built on first use.
namespace error_report_impl {

const LocalizedString& fatalErrorText();
const LocalizedString& technicalInformationText();
const LocalizedString& leaveBlankText();
const LocalizedString& saveAsText();
const LocalizedString& copyToClipboardText();
const LocalizedString& saveErrorReportText();
const LocalizedString& textFilesText();

}  // namespace error_report_impl
