/*
 * Lays out the report editor, with a header label above it, a hidden save-error label below it and
 * right-aligned save and copy buttons, and it handles those two buttons. Copy puts the editor's
 * current plain text on the clipboard. Save asks for a file name, suggesting the logger's next
 * crash report name in the home folder, and writes the editor's text as UTF-8 through saveTo. A
 * failed save shows the file and the reason in the error label; a later successful save hides the
 * label again.
 */
#include "error_report/impl/error_report_edit_widget.h"

#include "error_report/impl/error_report_texts.h"
#include "pelux_core/logger/application_logger.h"
#include "pelux_gui/base/dpi_scaler.h"
#include "pelux_gui/base/mpalette.h"
#include "pelux_gui/icons/glyphs.h"
#include "pelux_gui/widgets/mbutton.h"

#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextEdit>
#include <QVBoxLayout>

namespace error_report_impl {

namespace {

// Placeholders: %1 the heading level, used twice, %2 the heading, %3 the note below it and %4 the
// note's colour. A single arg call fills them all in one pass, so a % inside a text is not
// substituted again.
const QString& headerTemplate()
{
    static const QString text = QStringLiteral(
        "<div style='text-align:center;'><h%1 style='margin: 0;'>%2</h%1>"
        "<p style='margin: 0; color: %4;'>%3</p></div>");
    return text;
}

}  // namespace

ErrorReportEditWidget::ErrorReportEditWidget(const QString& reportText, QWidget* parent)
    : QWidget(parent)
{
    m_headerLabel = new QLabel(this);
    m_reportEditor = new QTextEdit(this);
    m_saveButton = new MButton(Glyphs::saveFile(), saveAsText().text(), this);
    m_copyButton = new MButton(Glyphs::paperClip(), copyToClipboardText().text(), this);

    const QColor red = MPalette::of(this)->systemColor(MPalette::Red);
    // Level "3" makes the heading an h3 element, and the red colour name is used for the note.
    m_headerLabel->setText(headerTemplate().arg(QStringLiteral("3"), technicalInformationText().text(),
                                                leaveBlankText().text(), red.name()));

    m_reportEditor->setLineWrapMode(QTextEdit::WidgetWidth);
    // Tab stops fall every four space widths of the editor's font, so tab-indented report lines
    // keep their columns.
    m_reportEditor->setTabStopDistance(4 * m_reportEditor->fontMetrics().horizontalAdvance(QLatin1Char(' ')));
    m_reportEditor->setText(reportText);

    m_saveButton->setToolTip(m_saveButton->text());
    m_copyButton->setToolTip(m_copyButton->text());

    // A failed save is said here, in the dialog, where the user is looking.
    m_saveErrorLabel = new QLabel(this);
    m_saveErrorLabel->setWordWrap(true);
    // Plain text, so a file name or error string containing < or & shows as typed rather than
    // being parsed as rich text.
    m_saveErrorLabel->setTextFormat(Qt::PlainText);
    QPalette errorPalette = m_saveErrorLabel->palette();
    errorPalette.setColor(QPalette::WindowText, red);
    m_saveErrorLabel->setPalette(errorPalette);
    m_saveErrorLabel->hide();

    const DpiScaler scaler(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The 12 spacing is scaled for DPI, in the same way as the dialog's size hints.
    layout->setSpacing(scaler.scaled(12));
    layout->addWidget(m_headerLabel);
    layout->addWidget(m_reportEditor);
    layout->addWidget(m_saveErrorLabel);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setAlignment(Qt::AlignRight);
    buttons->addWidget(m_saveButton);
    buttons->addWidget(m_copyButton);
    layout->addLayout(buttons);

    // This widget is the context object, so both connections end when it is destroyed.
    connect(m_saveButton, &QAbstractButton::clicked, this, [this] { onSaveAsButtonClicked(); });
    connect(m_copyButton, &QAbstractButton::clicked, this, [this] { onCopyToClipboardButtonClicked(); });
}

void ErrorReportEditWidget::setHeaderVisible(bool visible)
{
    m_headerLabel->setVisible(visible);
}

void ErrorReportEditWidget::onCopyToClipboardButtonClicked()
{
    QApplication::clipboard()->setText(m_reportEditor->toPlainText(), QClipboard::Clipboard);
}

void ErrorReportEditWidget::onSaveAsButtonClicked()
{
    // The suggestion is the home folder, a slash and the logger's new crash report file name, with
    // separators shown in the platform's native form.
    const QString suggested = QDir::toNativeSeparators(
        QStandardPaths::writableLocation(QStandardPaths::HomeLocation) + QLatin1Char('/')
        + ApplicationLogger::global()->newCrashReportFileName());
    const QString fileName = QFileDialog::getSaveFileName(
        this, saveErrorReportText().text(), suggested, textFilesText().text() + QStringLiteral(" (*.log *.txt)"));
    // An empty name means the user cancelled; the error label keeps whatever it showed.
    if (fileName.isEmpty())
        return;
    QString error;
    if (saveTo(fileName, &error)) {
        m_saveErrorLabel->hide();
        return;
    }
    // Reads "path: reason", with the path in native separators and the reason being QSaveFile's
    // error string.
    m_saveErrorLabel->setText(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(fileName), error));
    m_saveErrorLabel->show();
}

bool ErrorReportEditWidget::saveTo(const QString& fileName, QString* error) const
{
    // Through a temporary beside it, so that a failed save leaves an existing file whole.
    QSaveFile file(fileName);
    // Fails, for example, on a missing folder or with no write permission; the target file is
    // untouched.
    if (!file.open(QIODevice::WriteOnly)) {
        qCritical() << "Can't open file for write: " << fileName << file.errorString();
        *error = file.errorString();
        return false;
    }
    // The editor's text, not the reportText given to the constructor, so whatever the user edited
    // is what gets saved, as with copy.
    const QByteArray bytes = m_reportEditor->toPlainText().toUtf8();
    // A short write and a failed commit both count as failure. commit is what replaces fileName
    // with the temporary file, so until it succeeds the old file stays as it was.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        qCritical() << "Can't write file: " << fileName << file.errorString();
        *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

}  // namespace error_report_impl
