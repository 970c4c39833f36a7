#include "kestal_server_gui/central/central_widget.h"

#include "kestal_server_gui/central/file_system_entity_line_edit.h"
#include "kestal_server_gui/central/listen_host_combo_box.h"
#include "kestal_server_gui/config/config.h"
#include "kestal_server_gui/config/general_config.h"
#include "kestal_server_gui/config/path_util.h"
#include "kestal_server_gui/config/server_launch_config.h"
#include "kestal_server_gui/log_view/process_viewer.h"
#include "kestal_server_gui/os_layer/storage_lock.h"
#include "kestal_server_gui/server/server_options.h"
#include "kestal_server_gui/server/server_process.h"
#include "pelux_core/config/application_config.h"
#include "pelux_core/os_layer/system_error.h"
#include "pelux_core/startup_manager/startup_manager.h"
#include "pelux_gui/icons/glyphs.h"
#include "pelux_gui/widgets/info_button.h"
#include "pelux_gui/widgets/mbutton.h"
#include "pelux_gui/widgets/mbutton_style.h"
#include "pelux_gui/widgets/mlabel.h"
#include "pelux_gui/widgets/mline_edit.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

// The storage directory as the server will see it: relative to where it runs, with
// the links of its longest existing ancestor resolved and the rest appended, so that
// two spellings of one directory lock alike, also before and after the server creates
// it below a linked folder.
QString resolvedStorageDir(const QString& storageDir, const QString& serverDir)
{
    // Not cleaned first: ".." after a link goes where the system takes it.
    const QString absolute = QDir::fromNativeSeparators(QDir(serverDir).absoluteFilePath(storageDir));
    QStringList parts = absolute.split(QLatin1Char('/'));
    QStringList missing;
    while (!parts.isEmpty()) {
        const QString ancestor = parts.join(QLatin1Char('/'));
        const QString canonical = QFileInfo(ancestor.isEmpty() ? QStringLiteral("/") : ancestor).canonicalFilePath();
        if (!canonical.isEmpty()) {
            missing.prepend(canonical);
            return QDir::cleanPath(missing.join(QLatin1Char('/')));
        }
        missing.prepend(parts.takeLast());
    }
    return QDir::cleanPath(absolute);
}

QString storageLockName(const QString& storageDir)
{
    return QStringLiteral("kestal-storage-")
        + QString::fromLatin1(QCryptographicHash::hash(storageDir.toUtf8(), QCryptographicHash::Sha1).toHex());
}

// No server runs without a record of it in its storage lock: this is why one did not.
void logRecordError(const QString& lockFile, int error)
{
    bool known = false;
    qCritical() << "Cannot record the server in the storage lock file:" << lockFile
                << os_layer::systemErrorText(error, &known);
}

CentralWidget::ServerStartHook g_afterServerStart = nullptr;

}  // namespace

void CentralWidget::setAfterServerStartHook(ServerStartHook hook)
{
    g_afterServerStart = hook;
}

CentralWidget::CentralWidget(QWidget* parent)
    : QWidget(parent)
{
    m_restartTimer = new QTimer(this);
    m_restartTimer->setSingleShot(true);
    m_restartTimer->setInterval(kRestartDelayMs);
    connect(m_restartTimer, &QTimer::timeout, this, &CentralWidget::restart);

    m_process = new ServerProcess(this);
    m_process->setProgram(PathUtil::kestalServerAppPathName());
    m_process->setWorkingDirectory(PathUtil::serverAppDir());
    connect(m_process, &QProcess::stateChanged, this, &CentralWidget::onProcessStateChanged);
    connect(m_process, &QProcess::errorOccurred, this, &CentralWidget::onProcessErrorOccurred);
    connect(m_process, &ServerProcess::ended, this, &CentralWidget::onServerEnded);
    // What the panel could not end keeps its storage: the next start finds it in the
    // lock's record and is refused.
    connect(m_process, &ServerProcess::leftBehind, this, &CentralWidget::onServerEnded);
    connect(m_process, &ServerProcess::recordFailed, this, &CentralWidget::onRecordFailed);
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &CentralWidget::stopBeforeQuit);

    createWidgets();

    const ServerLaunchConfig& launch = ServerLaunchConfig::getFromConfig(Config::global());
    m_listenHostComboBox->setEditText(launch.m_listenHost);
    m_listenPortLineEdit->setText(QString::number(launch.m_listenPort));
    m_storageDirLineEdit->setText(launch.m_storageDir);
    m_otherOptionsLineEdit->setText(launch.m_otherOptions);

    connectSignals();
    createLayout();
    setRunning(false);

    const GeneralConfig general = GeneralConfig::getFromConfig(Config::global());
    if (general.m_startAtSystemStartup && StartupManager::isStartedAtSystemStartup())
        QTimer::singleShot(0, this, &CentralWidget::start);
}

CentralWidget::~CentralWidget()
{
    // A panel that is a window of its own closes in QWidget's destructor, when this part
    // of it has gone, and the focused editor's editingFinished would then reach a
    // half-destroyed panel. A change still in an editor is stored now, as leaving the
    // editor stores it, and the editors tell this panel nothing more.
    onOptionEditingFinished();
    for (QObject* editor : {static_cast<QObject*>(m_listenHostComboBox), static_cast<QObject*>(m_listenHostComboBox->lineEdit()),
                            static_cast<QObject*>(m_listenPortLineEdit), static_cast<QObject*>(m_storageDirLineEdit),
                            static_cast<QObject*>(m_otherOptionsLineEdit)})
        editor->disconnect(this);
    m_serverShouldRun = false;
    m_startWhenStopped = false;
    m_restartTimer->stop();
    setRunning(false);
    if (m_process) {
        m_process->stopAndWait();
        // From here on nothing of the process reaches this half-destroyed panel; the
        // log view, still whole, sees the process go.
        m_process->disconnect(this);
        delete m_process;
    }
    releaseStorage();
}

void CentralWidget::createWidgets()
{
    m_listenHostLabel = new MLabel(QStringLiteral("Listen Host:"), this);
    m_listenHostComboBox = new ListenHostComboBox(this);
    m_listenHostComboBox->setMinimumWidth(240);
    m_listenPortLabel = new MLabel(QStringLiteral("Port:"), this);
    m_listenPortLineEdit = new MLineEdit(this);
    m_listenPortLineEdit->setFixedWidth(100);
    m_storageDirLabel = new MLabel(QStringLiteral("Storage Directory:"), this);
    m_storageDirLineEdit = new FileSystemEntityLineEdit(1, this);
    // A relative storage directory is the server's, taken where it runs.
    m_storageDirLineEdit->setRelativeTo([this] { return m_process ? m_process->workingDirectory() : QString(); });
    m_otherOptionsLabel = new MLabel(QStringLiteral("Other Options:"), this);
    m_otherOptionsLineEdit = new MLineEdit(this);

    m_startStopButton = new MButton(this);
    m_startStopButton->setFocusPolicy(Qt::TabFocus);
    m_clearLogButton = new MButton(Glyphs::broom(), QStringLiteral("Clear log"), this);
    m_clearLogButton->setButtonStyle(MButtonStyleLight::global());
    m_clearLogButton->setFocusPolicy(Qt::TabFocus);
    m_settingsButton = new MButton(Glyphs::settings(), QStringLiteral("Settings"), this);
    m_settingsButton->setButtonStyle(MButtonStyleLight::global());
    m_settingsButton->setFocusPolicy(Qt::TabFocus);

    m_processViewer = new ProcessViewer(this);
    m_processViewer->setProcess(m_process);
    m_processViewer->setFocusPolicy(Qt::NoFocus);
}

void CentralWidget::connectSignals()
{
    connect(m_listenHostComboBox, &QComboBox::editTextChanged, this, &CentralWidget::onOptionChanged);
    connect(m_listenHostComboBox->lineEdit(), &QLineEdit::editingFinished, this,
            &CentralWidget::onOptionEditingFinished);
    for (QLineEdit* editor : {static_cast<QLineEdit*>(m_listenPortLineEdit),
                              static_cast<QLineEdit*>(m_storageDirLineEdit), static_cast<QLineEdit*>(m_otherOptionsLineEdit)}) {
        connect(editor, &QLineEdit::textChanged, this, &CentralWidget::onOptionChanged);
        connect(editor, &QLineEdit::editingFinished, this, &CentralWidget::onOptionEditingFinished);
    }
    connect(m_clearLogButton, &QAbstractButton::clicked, m_processViewer, &QTextEdit::clear);
    connect(m_settingsButton, &QAbstractButton::clicked, this, &CentralWidget::showSettings);
}

void CentralWidget::createLayout()
{
    auto* layout = new QGridLayout(this);
    layout->addWidget(m_listenHostLabel, 0, 0, Qt::AlignRight);
    layout->addWidget(m_listenHostComboBox, 0, 1);
    layout->addWidget(m_listenPortLabel, 0, 2);
    layout->addWidget(m_listenPortLineEdit, 0, 3);
    layout->addWidget(new InfoButton(QStringLiteral("The Listen Host and Port together represent a unique identifier "
                                                    "for the Kestal server on the network. Kestal client must use "
                                                    "the same values to connect to the Kestal server."),
                                     this),
                      0, 4, Qt::AlignLeft);
    layout->addWidget(m_clearLogButton, 0, 5, Qt::AlignRight);
    layout->addWidget(m_settingsButton, 0, 6);
    layout->addWidget(m_startStopButton, 0, 7);

    layout->addWidget(m_storageDirLabel, 1, 0, Qt::AlignRight);
    layout->addWidget(m_storageDirLineEdit, 1, 1, 1, 7);
    layout->addWidget(new InfoButton(QStringLiteral("The Storage Directory contains the message history database "
                                                    "and attachment files. This location must be writable."),
                                     this),
                      1, 8);

    layout->addWidget(m_otherOptionsLabel, 2, 0, Qt::AlignRight);
    layout->addWidget(m_otherOptionsLineEdit, 2, 1, 1, 7);
    layout->addWidget(new InfoButton(QStringLiteral("The Kestal server has optional command line arguments that "
                                                    "you can enter here."),
                                     this),
                      2, 8);

    layout->addWidget(m_processViewer, 3, 0, 1, 9);
    layout->setRowStretch(3, 1);
    layout->setColumnStretch(4, 1);
}

void CentralWidget::setRunning(bool running)
{
    for (QWidget* editor : {static_cast<QWidget*>(m_listenHostComboBox), static_cast<QWidget*>(m_listenPortLineEdit),
                            static_cast<QWidget*>(m_storageDirLineEdit), static_cast<QWidget*>(m_otherOptionsLineEdit)}) {
        editor->setEnabled(!running);
    }
    if (running) {
        m_startStopButton->setText(QStringLiteral("Stop"));
        disconnect(m_startStopButton, &QAbstractButton::clicked, this, &CentralWidget::start);
        connect(m_startStopButton, &QAbstractButton::clicked, this, &CentralWidget::stop, Qt::UniqueConnection);
    } else {
        m_startStopButton->setText(QStringLiteral("Start"));
        disconnect(m_startStopButton, &QAbstractButton::clicked, this, &CentralWidget::stop);
        connect(m_startStopButton, &QAbstractButton::clicked, this, &CentralWidget::start, Qt::UniqueConnection);
    }
}

void CentralWidget::onOptionChanged()
{
    m_optionsDirty = true;
}

void CentralWidget::onOptionEditingFinished()
{
    if (!m_optionsDirty)
        return;
    saveOptions();
    m_optionsDirty = false;
}

void CentralWidget::saveOptions(bool explainUnstoredPort)
{
    ApplicationConfig* config = Config::global();
    ServerLaunchConfig section;
    section.m_listenHost = m_listenHostComboBox->currentText().trimmed().toLower();
    // Only a port that is one: a number cut to 16 bits would start the server elsewhere.
    const QString portText = m_listenPortLineEdit->text().trimmed();
    if (const std::optional<quint16> port = server_options::portFromText(portText)) {
        section.m_listenPort = *port;
    } else {
        section.m_listenPort = ServerLaunchConfig::getFromConfig(config).m_listenPort;
        if (explainUnstoredPort) {
            const std::optional<server_options::OptionProblem> problem = server_options::checkPort(portText);
            if (problem->value)
                qWarning() << problem->message << *problem->value << "The stored port stays" << section.m_listenPort;
            else
                qWarning() << problem->message << "The stored port stays" << section.m_listenPort;
        }
    }
    section.m_storageDir = m_storageDirLineEdit->text().trimmed();
    section.m_otherOptions = m_otherOptionsLineEdit->text().trimmed();
    ApplicationConfig::setCommonConfigSection(section, config);
}

QStringList CentralWidget::serverArguments()
{
    return server_options::serverArgumentsOf(ServerLaunchConfig::getFromConfig(Config::global()));
}

bool CentralWidget::validateMainOptions() const
{
    const std::optional<server_options::OptionProblem> problem = server_options::checkMainOptions(
        m_listenHostComboBox->currentText().trimmed(), m_listenPortLineEdit->text().trimmed(),
        m_storageDirLineEdit->text().trimmed(), m_process ? m_process->workingDirectory() : QString());
    if (!problem)
        return true;
    if (problem->value)
        qCritical() << problem->message << *problem->value;
    else
        qCritical() << problem->message;
    return false;
}

void CentralWidget::start()
{
    if (!m_process)
        return;
    if (!m_process->isIdle()) {
        if (m_process->state() != QProcess::NotRunning && !m_process->isStopping()) {
            qDebug() << "Server is already started.";
            return;
        }
        // Something of the last server is still ending: this one follows it.
        m_startWhenStopped = true;
        return;
    }
    // Untouched editors are stored too: the server starts with what is validated, and
    // a hand-edited stored value may differ from it (blanks around it). Storing an
    // unchanged section writes nothing. Validation says what is wrong with the port.
    saveOptions(false);
    m_optionsDirty = false;
    if (!validateMainOptions())
        return;
    if (!lockStorage())
        return;
    const QStringList arguments = serverArguments();
    qInfo() << "Starting server with options:" << server_options::displayText(arguments);
    m_serverShouldRun = true;
    m_process->setArguments(arguments);
    m_process->setStorageLock(m_storageLock.get());
    m_process->startServer(QIODevice::ReadWrite);
    if (g_afterServerStart)
        g_afterServerStart();
}

void CentralWidget::stop()
{
    m_serverShouldRun = false;
    m_startWhenStopped = false;
    m_restartTimer->stop();
    setRunning(false);
    stopProcess();
    if (!m_process || m_process->isIdle())
        releaseStorage();
}

void CentralWidget::restart()
{
    if (!m_serverShouldRun)
        return;
    qDebug() << "Restarting...";
    start();
    if (m_serverShouldRun && m_process && m_process->state() == QProcess::NotRunning) {
        // The start did not go ahead (the options no longer pass): no server, so the
        // stopped look.
        m_serverShouldRun = false;
        setRunning(false);
        releaseStorage();
    }
}

void CentralWidget::stopProcess()
{
    if (m_process)
        m_process->stopLater();
}

void CentralWidget::stopBeforeQuit()
{
    stop();
    // The panel is about to end: the server goes first. It may take its 2000 ms (or
    // ignore the request, or be stopped): nothing of the panel stays on the screen,
    // frozen, meanwhile.
    if (m_process && !m_process->isIdle()) {
        hideBeforeQuit();
        m_process->stopAndWait();
    }
    releaseStorage();
}

void CentralWidget::hideBeforeQuit()
{
    // All found before any is hidden: a hidden tray icon deletes the top-level window
    // it showed in, which may come later in the list.
    QList<QSystemTrayIcon*> icons;
    for (QWidget* window : QApplication::topLevelWidgets())
        icons += window->findChildren<QSystemTrayIcon*>();
    for (QSystemTrayIcon* icon : icons)
        icon->hide();
    for (QWidget* window : QApplication::topLevelWidgets())
        window->hide();
    // Hands the hiding to the display now; the wait that follows turns no event loop.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
}

void CentralWidget::onProcessStateChanged(QProcess::ProcessState state)
{
    switch (state) {
    case QProcess::NotRunning:
        // While it should run, the running look stays until the restart, which follows
        // once all of the server's group has ended.
        if (!m_serverShouldRun)
            setRunning(false);
        break;
    case QProcess::Starting:
        setRunning(true);
        break;
    case QProcess::Running:
        break;
    }
}

void CentralWidget::onServerEnded()
{
    if (m_serverShouldRun) {
        if (!m_restartTimer->isActive())
            m_restartTimer->start();
        return;
    }
    if (m_startWhenStopped) {
        // The storage stays locked for the start that follows.
        m_startWhenStopped = false;
        QTimer::singleShot(0, this, &CentralWidget::start);
        return;
    }
    releaseStorage();
}

void CentralWidget::onProcessErrorOccurred(QProcess::ProcessError error)
{
    if (error != QProcess::FailedToStart)
        return;
    m_serverShouldRun = false;
    m_restartTimer->stop();
    setRunning(false);
    releaseStorage();
}

void CentralWidget::onRecordFailed(int error)
{
    logRecordError(m_storageLock ? m_storageLock->filePath() : QString(), error);
    // As with a server that cannot be started: no restart, the stopped look.
    m_serverShouldRun = false;
    m_startWhenStopped = false;
    m_restartTimer->stop();
    setRunning(false);
}

bool CentralWidget::lockStorage()
{
    const QString storage = resolvedStorageDir(ServerLaunchConfig::getFromConfig(Config::global()).m_storageDir,
                                               m_process->workingDirectory());
    if (!m_storageLock || m_lockedStorage != storage) {
        releaseStorage();
        int error = 0;
        std::unique_ptr<os_layer::StorageLock> lock = os_layer::StorageLock::acquire(storageLockName(storage), &error);
        if (!lock) {
            if (error == os_layer::kErrorAlreadyExists) {
                qCritical() << "Another server runs on the storage directory:" << storage;
            } else {
                bool known = false;
                qCritical() << "Cannot lock the storage directory:" << storage << os_layer::systemErrorText(error, &known);
            }
            return false;
        }
        m_storageLock = std::move(lock);
        m_lockedStorage = storage;
    }
    // Also when the lock is still held: the last server may have left processes that
    // could not be ended.
    if (const os_layer::ProcessId server = m_storageLock->recordedServerStillRunning()) {
        qCritical() << "A server of an ended panel still runs on the storage directory:" << storage
                    << "process" << server;
        releaseStorage();
        return false;
    }
    if (const int error = m_storageLock->reserveRecord()) {
        logRecordError(m_storageLock->filePath(), error);
        releaseStorage();
        return false;
    }
    return true;
}

void CentralWidget::releaseStorage()
{
    if (m_process)
        m_process->setStorageLock(nullptr);
    m_storageLock.reset();
    m_lockedStorage.clear();
}
