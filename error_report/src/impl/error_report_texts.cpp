/*
 * Holds each dialog text as a function-local static LocalizedString. make builds it on the first
 * call, and later calls share it by reference, so each string is converted only once. make pairs
 * the five given translations with fixed language ids and gives the remaining ids empty strings,
 * and LocalizedString::text then falls back to English for those.
 */
#include "error_report/impl/error_report_texts.h"

namespace error_report_impl {

namespace {

// The languages in their table order; 6, 4, 2 and 7 have no texts.
LocalizedString make(const char* english, const char* russian, const char* chinese, const char* german,
                     const char* french)
{
    // Ids 1, 5, 8, 0 and 3 match English, Russian, ChineseSimplified, German and French in
    // LocalizedString::Language. With currentLanguage 6, text() finds the empty string stored here
    // and returns the English text instead.
    return LocalizedString({{1, QString::fromUtf8(english)},
                            {5, QString::fromUtf8(russian)},
                            {8, QString::fromUtf8(chinese)},
                            {0, QString::fromUtf8(german)},
                            {3, QString::fromUtf8(french)},
                            {6, QString()},
                            {4, QString()},
                            {2, QString()},
                            {7, QString()}});
}

}  // namespace

// Begins the dialog's window title, followed by " - " and the application name.
const LocalizedString& fatalErrorText()
{
    static const LocalizedString text = make("Fatal Error", "Фатальная ошибка", "致命错误", "Fataler Fehler",
                                             "Erreur fatale");
    return text;
}

// The heading of the edit widget's header, which the crash dialog hides.
const LocalizedString& technicalInformationText()
{
    static const LocalizedString text =
        make("Technical information that will be sent to us:",
             "Техническая информация, которая будет отправлена нам:", "将发送给我们的技术信息：",
             "Technische Informationen, die an uns gesendet werden:",
             "Informations techniques qui nous seront envoyées:");
    return text;
}

const LocalizedString& leaveBlankText()
{
    // The note under that heading, drawn in the palette's red.
    static const LocalizedString text =
        make("Leave this field blank if you don't want to send this information to us",
             "Оставьте это поле пустым, если вы не хотите отправлять нам эту информацию",
             "如果您不想将此信息发送给我们，请将此字段留空",
             "Lassen Sie dieses Feld leer, wenn Sie diese Informationen nicht an uns senden wollen",
             "Laissez ce champ vide si vous ne souhaitez pas nous envoyer ces informations");
    return text;
}

// The save button's label, and also its tooltip.
const LocalizedString& saveAsText()
{
    static const LocalizedString text =
        make("Save as...", "Сохранить как...", "另存为...", "Speichern als...", "Enregistrer sous...");
    return text;
}

const LocalizedString& copyToClipboardText()
{
    static const LocalizedString text =
        make("Copy to Clipboard", "Копировать в буфер обмена", "复制到剪贴板", "In die Zwischenablage kopieren",
             "Copier dans le presse-papier");
    return text;
}

// The caption of the save file dialog.
const LocalizedString& saveErrorReportText()
{
    static const LocalizedString text =
        make("Save Error Report", "Сохранить отчет об ошибке", "保存错误报告", "Fehlerbericht speichern",
             "Enregistrer le rapport d'erreur");
    return text;
}

// The file dialog's filter label; the edit widget appends " (*.log *.txt)" to it.
const LocalizedString& textFilesText()
{
    static const LocalizedString text =
        make("Text Files", "Текстовые файлы", "文本文件", "Textdateien", "Fichiers texte");
    return text;
}

}  // namespace error_report_impl
