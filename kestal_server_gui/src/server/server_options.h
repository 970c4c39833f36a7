#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

class ServerLaunchConfig;

// The rules behind the server's launch options, apart from the widgets that edit them.
namespace server_options {

// The characters that separate the extra options outside quotes: every white space
// of Unicode (QChar::isSpace), the non-breaking space and U+0085 among them.
bool isOptionSeparator(QChar c);

// Splits the extra options into arguments as a shell would for plain words: white
// space separates, apostrophes and double quotes group (each is plain inside the
// other), a backslash takes the next character as it is, in quotes too. Empty tokens
// are dropped, and so are a trailing backslash and an unterminated quote.
QStringList splitOptions(const QString& text);

// The server's command line for a launch section: "--listen" host:port, "--storage-dir"
// the directory (each one argument, also when empty), then the split extra options.
QStringList serverArgumentsOf(const ServerLaunchConfig& section);

// The arguments as the log shows them: each one followed by a blank, in apostrophes
// when it holds a character that splitOptions separates at.
QString displayText(const QStringList& arguments);

// Four dot-separated groups of one to three ASCII digits, each at most 255.
bool isIpV4Address(const QString& text);
// Up to eight colon-separated groups of one to four hex digits, at most one "::".
bool isIpV6Address(const QString& text);
// "localhost" in any case of its ASCII letters, or an IPv4 or IPv6 address that
// QHostAddress also reads as one of that family.
bool isValidListenHost(const QString& host);

// Why an option is not valid: the message, and the value it names when it names one.
struct OptionProblem
{
    const char* message = nullptr;
    std::optional<QString> value;
};

// The port a trimmed port text stands for: 1 to 65535 in ASCII digits (a plus sign
// may lead), the whole text, or nothing.
std::optional<quint16> portFromText(const QString& text);

// The first problem of the editors' texts, or nothing when they can be launched. A
// relative storage directory is taken relative to `serverDir`, where the server runs.
std::optional<OptionProblem> checkMainOptions(const QString& host, const QString& port,
                                              const QString& storageDir, const QString& serverDir);

// The problem of a port text alone, or nothing.
std::optional<OptionProblem> checkPort(const QString& port);

}  // namespace server_options
