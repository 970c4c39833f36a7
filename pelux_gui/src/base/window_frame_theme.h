#pragma once

class QWindow;

// Light or dark native title bar for a window. Only Windows 10 1809 and later have
// one; elsewhere this does nothing. Messages carry no source location.
void setNativeWindowFrameTheme(QWindow* window, bool dark);
