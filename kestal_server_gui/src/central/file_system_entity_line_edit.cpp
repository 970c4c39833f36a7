/*
 * Gives the path editor its browse button and the dialog that button opens. The constructor puts
 * an OpenFileDialogAction at the edit's right end and routes the action's trigger to
 * openFileDialog. openFileDialog builds a read-only open dialog for an existing file (mode 0) or a
 * directory. The dialog starts in the folder that holds the current entry, taken relative to the
 * base, and writes the chosen path back into the edit. The dialog deletes itself when it closes.
 */
#include "kestal_server_gui/central/file_system_entity_line_edit.h"

#include "kestal_server_gui/central/open_file_dialog_action.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>

#include <utility>

FileSystemEntityLineEdit::FileSystemEntityLineEdit(int mode, QWidget* parent)
    : MLineEdit(parent)
    , m_mode(mode)
{
    auto* action = new OpenFileDialogAction(this);
    addAction(action, QLineEdit::TrailingPosition);
    connect(action, &QAction::triggered, this, &FileSystemEntityLineEdit::openFileDialog);
}

FileSystemEntityLineEdit::~FileSystemEntityLineEdit() = default;

void FileSystemEntityLineEdit::setRelativeTo(std::function<QString()> directory)
{
    m_relativeTo = std::move(directory);
}

void FileSystemEntityLineEdit::openFileDialog()
{
    const bool directories = m_mode != 0;
    auto* dialog = new QFileDialog(this);
    dialog->setOption(QFileDialog::ReadOnly);
    if (directories) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog->setFileMode(QFileDialog::ExistingFile);
    }
    dialog->setViewMode(QFileDialog::Detail);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Select"));
    dialog->setLabelText(QFileDialog::FileName, directories ? QStringLiteral("Directory:") : QStringLiteral("File:"));

    const QString base = m_relativeTo ? m_relativeTo() : QString();
    // An empty text gives a QFileInfo that does not exist, so the dialog opens in the executable's
    // folder. With base "/srv", the text "data" becomes "/srv/data", and the dialog opens in
    // "/srv".
    const QFileInfo entry(text().isEmpty() ? QString() : QDir(base).absoluteFilePath(text()));
    if (entry.exists())
        dialog->setDirectory(entry.absoluteDir().absolutePath());
    else
        dialog->setDirectory(QCoreApplication::applicationDirPath());

    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The chosen path replaces the text as the dialog reports it. Nothing makes it relative to the
    // base again.
    connect(dialog, &QFileDialog::fileSelected, this, &QLineEdit::setText);
    // After the action's handler has returned.
    QTimer::singleShot(0, dialog, [dialog] { dialog->exec(); });
}
