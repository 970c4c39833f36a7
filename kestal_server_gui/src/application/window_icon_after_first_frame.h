#pragma once

#include <QIcon>
#include <QObject>

class QApplication;

// Gives the application its window icon once the windows shown at start have drawn
// their first frame. The toolkit copies every size of the window icon (eight, up to 512
// pixels, 1.4 MB) into each new X window's icon property, twice for a window created
// with it in place: some 1100 freshly touched memory pages before the main window's
// first frame. Set afterwards, each window gets it once, and the first frame does not
// wait for it. A start with no window shown gets it on the event loop's first turn; a
// shown window that never draws, after a second.
class WindowIconAfterFirstFrame : public QObject
{
public:
    WindowIconAfterFirstFrame(const QIcon& icon, QApplication* application);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyAfterFrame();
    void applyUnlessAWindowIsShown();
    void apply();

    QIcon m_icon;
    bool m_applied = false;
};
