#pragma once

#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

class FileSystemEntityLineEdit;
class InfoButton;
class ListenHostComboBox;
class MButton;
class MLabel;
class MLineEdit;
class ProcessViewer;
class QTimer;
class ServerProcess;

namespace os_layer {
class StorageLock;
}

// The panel's central widget: the server's launch options with their info buttons,
// "Clear log", "Settings" and Start/Stop, and the log view; it owns the server process.
//
// Start stores the editors' options, validates them and starts the server with the
// stored ones, so with those validated; a server that ends while it should run is
// started again 2000 ms after all of its process group has ended. Stop asks the server
// to end and kills it 2000 ms later if it has not, without holding up the window; only
// quitting and destruction wait for the server to be gone. From the start until all
// of the server's group has ended, its storage directory is locked, so that no second
// server starts on the same storage, from this panel (a Start meanwhile waits) or
// another.
class CentralWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kRestartDelayMs = 2000;

    explicit CentralWidget(QWidget* parent = nullptr);
    // Ends the server and waits until it is gone.
    ~CentralWidget() override;

    void start();
    void stop();
    void restart();
    // Begins to end the server: it returns at once.
    void stopProcess();
    // Stores the editors as a new server-launch section. A port text that is not a
    // port is not stored (the section keeps its port); with `explainUnstoredPort` a
    // warning says why.
    void saveOptions(bool explainUnstoredPort = true);
    // The server's command line, from the stored server-launch section.
    static QStringList serverArguments();
    // Checks the editors; logs the first problem at critical level.
    bool validateMainOptions() const;
    void setRunning(bool running);
    // Opens the settings.
    void showSettings();

    // Called on the GUI thread right after each start of the server has returned, before
    // anything else of the panel runs. Tests set their own (one that never returns is a
    // GUI thread that stops there); nullptr, the default, calls nothing.
    using ServerStartHook = void (*)();
    static void setAfterServerStartHook(ServerStartHook hook);

private:
    void createWidgets();
    void connectSignals();
    void createLayout();
    void onOptionChanged();
    void onOptionEditingFinished();
    void onProcessStateChanged(QProcess::ProcessState state);
    void onProcessErrorOccurred(QProcess::ProcessError error);
    // The server and all of its group have ended, or what the kill did not end was
    // given up.
    void onServerEnded();
    // The server's child could not record the server in the storage lock.
    void onRecordFailed(int error);
    void stopBeforeQuit();
    // Takes the panel's windows and tray icon off the screen at once.
    void hideBeforeQuit();
    bool lockStorage();
    void releaseStorage();

    QPointer<ServerProcess> m_process;
    MLabel* m_listenHostLabel = nullptr;
    ListenHostComboBox* m_listenHostComboBox = nullptr;
    MLabel* m_listenPortLabel = nullptr;
    MLineEdit* m_listenPortLineEdit = nullptr;
    MLabel* m_storageDirLabel = nullptr;
    FileSystemEntityLineEdit* m_storageDirLineEdit = nullptr;
    MLabel* m_otherOptionsLabel = nullptr;
    MLineEdit* m_otherOptionsLineEdit = nullptr;
    MButton* m_clearLogButton = nullptr;
    MButton* m_settingsButton = nullptr;
    MButton* m_startStopButton = nullptr;
    ProcessViewer* m_processViewer = nullptr;
    QTimer* m_restartTimer = nullptr;
    bool m_serverShouldRun = false;
    bool m_optionsDirty = false;
    // Start was pressed while the last server was still ending.
    bool m_startWhenStopped = false;
    std::unique_ptr<os_layer::StorageLock> m_storageLock;
    QString m_lockedStorage;
};
