#pragma once

#include "mline_edit.h"

// A path editor with a browse button at its right end that opens a file dialog for an
// existing file (mode 0) or a directory (any other mode).
class FileSystemEntityLineEdit : public MLineEdit
{
public:
    FileSystemEntityLineEdit(int mode, QWidget* parent);
    ~FileSystemEntityLineEdit() override;

    void openFileDialog();

private:
    int m_mode = 0;
};
