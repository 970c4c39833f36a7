/*
 * Checks and assembles the server's launch options. Host text is accepted as "localhost", or as an
 * address passed by hand-written IPv4 or IPv6 scanners; the IPv6 result is cross-checked with
 * QHostAddress. Free-form extra options are tokenized by a small quote-and-escape state machine
 * and appended to the fixed listen and storage arguments. displayText renders such a list for the
 * log. checkMainOptions runs host, port and storage checks in that order and reports only the
 * first problem.
 */
#include "kestal_server_gui/server/server_options.h"

#include "kestal_server_gui/config/server_launch_config.h"
#include "pelux_core/misc/number_util.h"

#include <QAbstractSocket>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>

#include <algorithm>

namespace server_options {

namespace {

// Only ASCII digits count: other scripts' digits are no part of an address.
bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isHexDigit(QChar c)
{
    return isAsciiDigit(c) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// What the scanners accept must also be what the network layer reads, in the same
// family: "::1:" has the shape of an IPv6 address but is none.
bool readsAs(const QString& text, QAbstractSocket::NetworkLayerProtocol family)
{
    QHostAddress address;
    return address.setAddress(text) && address.protocol() == family;
}

bool isLocalhost(const QString& host)
{
    // ASCII only: a caseless compare folds U+017F (long s) to "s".
    static constexpr char kName[] = "localhost";
    // The length is compared first so kName[i] stays in range; sizeof counts the terminating NUL,
    // hence 9 letters.
    if (host.size() != qsizetype(sizeof(kName) - 1))
        return false;
    for (qsizetype i = 0; i < host.size(); ++i) {
        const char16_t c = host.at(i).unicode();
        // Only A to Z are folded, so "LocalHost" matches and no other letter can.
        const char16_t lower = c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
        if (lower != char16_t(kName[i]))
            return false;
    }
    return true;
}

}  // namespace

bool isOptionSeparator(QChar c)
{
    return c.isSpace();
}

QStringList splitOptions(const QString& text)
{
    QStringList arguments;
    QString token;
    bool escaped = false;
    bool quoted = false;
    QChar openingQuote;
    for (const QChar c : text) {
        // An escaped character is taken literally even when it is a quote or a separator.
        if (escaped) {
            token += c;
            escaped = false;
        } else if (isOptionSeparator(c) && !quoted) {
            if (!token.isEmpty()) {
                arguments << token;
                token.clear();
            }
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            if (!quoted) {
                openingQuote = c;
                quoted = true;
            } else if (c == openingQuote) {
                quoted = false;
            } else {
                token += c;
            }
        } else if (c == QLatin1Char('\\')) {
            escaped = true;
        } else {
            token += c;
        }
    }
    // Text after an unclosed quote is still kept: a "b c yields a and b c.
    if (!token.isEmpty())
        arguments << token;
    return arguments;
}

QStringList serverArgumentsOf(const ServerLaunchConfig& section)
{
    QStringList arguments{QStringLiteral("--listen"),
                          section.m_listenHost + QLatin1Char(':') + QString::number(section.m_listenPort),
                          QStringLiteral("--storage-dir"), section.m_storageDir};
    if (!section.m_otherOptions.isEmpty())
        arguments += splitOptions(section.m_otherOptions);
    return arguments;
}

QString displayText(const QStringList& arguments)
{
    QString text;
    for (const QString& argument : arguments) {
        // An empty argument shows as nothing followed by the blank.
        if (std::any_of(argument.cbegin(), argument.cend(), isOptionSeparator))
            text += QLatin1Char('\'') + argument + QLatin1Char('\'');
        else
            text += argument;
        text += QLatin1Char(' ');
    }
    return text;
}

bool isIpV4Address(const QString& text)
{
    int digits = 0;
    int value = 0;
    int dots = 0;
    for (const QChar c : text) {
        if (isAsciiDigit(c)) {
            ++digits;
            value = value * 10 + (c.unicode() - '0');
            // "256" fails on value, and "0001" fails on digit count.
            if (value > 255 || digits > 3)
                return false;
        } else if (c == QLatin1Char('.')) {
            // This rejects an empty group such as "1..2.3", and a fourth dot.
            if (digits == 0 || dots == 3)
                return false;
            ++dots;
            digits = 0;
            value = 0;
        } else {
            return false;
        }
    }
    // A trailing dot leaves digits at 0, so "1.2.3." fails.
    return dots == 3 && digits > 0;
}

bool isIpV6Address(const QString& text)
{
    // The shortest accepted text is "::".
    if (text.size() < 2)
        return false;
    int groups = 0;
    int digits = 0;
    bool doubleColon = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (isHexDigit(c)) {
            if (++digits > 4)
                return false;
        } else if (c == QLatin1Char(':') && digits > 0) {
            // A colon after digits closes a group, and at most seven are closed this way. The
            // eighth is the trailing group counted below.
            if (++groups > 7)
                return false;
            digits = 0;
        } else if (c == QLatin1Char(':')) {
            if (doubleColon)
                return false;
            if (i == 0) {
                if (text.at(1) != QLatin1Char(':'))
                    return false;
                ++i;
            } else if (text.at(i - 1) != QLatin1Char(':')) {
                return false;
            }
            doubleColon = true;
        } else {
            return false;
        }
    }
    const int total = groups + (digits > 0 ? 1 : 0);
    // "::" must stand for at least one group, so fewer than eight remain; without it all eight are
    // required.
    return doubleColon ? total < 8 : total == 8;
}

bool isValidListenHost(const QString& host)
{
    if (isLocalhost(host))
        return true;
    // IPv4 groups may carry leading zeros, which the network layer would read as
    // octal: only the IPv6 shape needs its second opinion.
    if (host.size() >= 7 && isIpV4Address(host))
        return true;
    return isIpV6Address(host) && readsAs(host, QAbstractSocket::IPv6Protocol);
}

std::optional<quint16> portFromText(const QString& text)
{
    const std::optional<quint16> port = NumberUtil::toUShort(text);
    // "0" parses but is no usable listen port.
    if (!port || *port == 0)
        return std::nullopt;
    return port;
}

std::optional<OptionProblem> checkPort(const QString& port)
{
    if (port.isEmpty())
        return OptionProblem{"Listen port is not specified.", std::nullopt};
    if (!portFromText(port))
        return OptionProblem{"Invalid port:", port};
    return std::nullopt;
}

std::optional<OptionProblem> checkMainOptions(const QString& host, const QString& port,
                                              const QString& storageDir, const QString& serverDir)
{
    if (host.isEmpty())
        return OptionProblem{"Listen host is not specified.", std::nullopt};
    if (!isValidListenHost(host))
        return OptionProblem{"Invalid listen host ip address:", host};
    // The port is checked only after the host passes, so one call reports a single problem.
    if (auto problem = checkPort(port))
        return problem;
    if (storageDir.isEmpty())
        return OptionProblem{"Storage directory is not specified.", std::nullopt};
    // An absolute storageDir is used as given, while a relative one is resolved against serverDir.
    const QFileInfo storage(QDir(serverDir).absoluteFilePath(storageDir));
    // A directory that does not exist yet passes; only an existing non-directory is refused.
    if (storage.exists() && !storage.isDir())
        return OptionProblem{"Specified storage directory is not a directory:", storageDir};
    return std::nullopt;
}

}  // namespace server_options
