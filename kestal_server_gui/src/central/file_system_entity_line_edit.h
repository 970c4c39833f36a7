#pragma once

#include "pelux_gui/widgets/mline_edit.h"

#include <QString>

#include <functional>

// A path editor with a browse button at its right end that opens a file dialog for an
// existing file (mode 0) or a directory (any other mode). A relative path is taken in
// the folder `setRelativeTo` gives (by default the current one), as whoever uses the
// path will take it.
class FileSystemEntityLineEdit : public MLineEdit
{
public:
    FileSystemEntityLineEdit(int mode, QWidget* parent);
    ~FileSystemEntityLineEdit() override;

    void setRelativeTo(std::function<QString()> directory);
    void openFileDialog();

private:
    int m_mode = 0;
    std::function<QString()> m_relativeTo;
};
