/*
 * Assembles the modal crash window: a title from the fatal-error text and the application name, a
 * palette watcher, and an ErrorReportEditWidget with its header hidden, filling a vertical layout.
 * Both size hints return the same 550 by 640, scaled by DpiScaler.
 */
#include "error_report/impl/crash_report_dialog_impl.h"

#include "error_report/impl/error_report_edit_widget.h"
#include "error_report/impl/error_report_texts.h"
#include "pelux_gui/base/dpi_scaler.h"
#include "pelux_gui/base/mpalette.h"

#include <QCoreApplication>
#include <QVBoxLayout>

namespace error_report_impl {

CrashReportDialogImpl::CrashReportDialogImpl(const QString& reportText, QWidget* parent)
    : CrashReportDialog(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::CustomizeWindowHint
                   | Qt::WindowCloseButtonHint);
    // For example, with English in force the title becomes "Fatal Error - " followed by the
    // application name.
    setWindowTitle(fatalErrorText().text() + QStringLiteral(" - ") + QCoreApplication::applicationName());
    new MPaletteWatcher(MPalette::of(parent), this);

    m_editWidget = new ErrorReportEditWidget(reportText, this);
    m_editWidget->setHeaderVisible(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_editWidget);
}

QSize CrashReportDialogImpl::sizeHint() const
{
    return DpiScaler(this).scaled(QSize(550, 640));
}

QSize CrashReportDialogImpl::minimumSizeHint() const
{
    return DpiScaler(this).scaled(QSize(550, 640));
}

}  // namespace error_report_impl
