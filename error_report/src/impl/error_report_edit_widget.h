#pragma once

#include <QWidget>

class MButton;
class QLabel;
class QTextEdit;

namespace error_report_impl {

// The report in an editable field, with "Save as..." and "Copy to Clipboard" below it
// and an optional header above.
class ErrorReportEditWidget final : public QWidget
{
public:
    ErrorReportEditWidget(const QString& reportText, QWidget* parent);

    void setHeaderVisible(bool visible);

    void onSaveAsButtonClicked();
    void onCopyToClipboardButtonClicked();

    QLabel* headerLabel() const { return m_headerLabel; }
    QTextEdit* reportEditor() const { return m_reportEditor; }
    MButton* saveButton() const { return m_saveButton; }
    MButton* copyButton() const { return m_copyButton; }
    // Says why the last save failed; hidden until one does.
    QLabel* saveErrorLabel() const { return m_saveErrorLabel; }

private:
    // Writes the editor's text; false with the reason in *error.
    bool saveTo(const QString& fileName, QString* error) const;

    QLabel* m_headerLabel = nullptr;
    QTextEdit* m_reportEditor = nullptr;
    MButton* m_saveButton = nullptr;
    MButton* m_copyButton = nullptr;
    QLabel* m_saveErrorLabel = nullptr;
};

}  // namespace error_report_impl
