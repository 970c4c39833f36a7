/*
 * Writes, deletes and lists string values under a registry key through os_layer calls, logging
 * each failure with the text from errorMessage. Names and data go to the layer as UTF-8 bytes.
 * String data carries a trailing NUL, which writeString appends and enumStringValues strips.
 * Enumeration fills a local map and hands it to the caller only after the key closes cleanly.
 */
#include "pelux_core/misc/win_reg_util.h"

#include "pelux_core/os_layer/system_error.h"

#include <QDebug>

namespace {

// Byte limit passed for both the name and the data of each enumerated value.
constexpr quint32 kEnumBufferSize = 16300;

}  // namespace

bool WinRegUtil::writeString(HKEY root, const QString& subKey, const QString& valueName, const QString& value)
{
    // The appended NUL ends the stored string: "ab" is written as three bytes.
    const QByteArray data = value.toUtf8() + QByteArray(1, '\0');
    const int result = os_layer::regSetValue(root, subKey.toUtf8(), valueName.toUtf8(), os_layer::kRegSz, data);
    if (result == 0)
        return true;
    qCritical() << "::SHSetValueA(..) falied;" << errorMessage(result);
    return false;
}

bool WinRegUtil::deleteStringIfAny(HKEY root, const QString& subKey, const QString& valueName)
{
    const int result = os_layer::regDeleteValue(root, subKey.toUtf8(), valueName.toUtf8());
    // A value that is already absent is the wanted outcome.
    if (result == 0 || result == os_layer::kErrorFileNotFound)
        return true;
    qCritical() << "::SHDeleteValue(..) falied;" << errorMessage(result);
    return false;
}

bool WinRegUtil::enumStringValues(HKEY root, const QString& subKey, StringToStringSerialMap& values)
{
    os_layer::RegKeyHandle key = nullptr;
    const int opened = os_layer::regOpenKey(root, subKey.toUtf8(), &key);
    if (opened == os_layer::kErrorFileNotFound) {
        qDebug() << "::RegOpenKey(..) failed; No keys found by subKey=" << subKey << ".";
        return true;
    }
    // Any other failure leaves no key: the first enumeration call reports it.

    StringToStringSerialMap found;
    for (quint32 index = 0;; ++index) {
        QByteArray name;
        QByteArray data;
        quint32 type = os_layer::kRegNone;
        const int result = os_layer::regEnumValue(key, index, &name, kEnumBufferSize, &type, &data, kEnumBufferSize);
        if (result == os_layer::kErrorNoMoreItems)
            break;
        // One unreadable entry (a broken link, say) must not hide all the others.
        if (result == os_layer::kErrorUnreadableValue) {
            qWarning() << "Skipped a value that cannot be read:" << QString::fromUtf8(name);
            continue;
        }
        if (result != 0) {
            qCritical() << "::SHEnumValue(..) falied;" << errorMessage(result);
            if (key)
                os_layer::regCloseKey(key);
            return false;
        }
        // Values of other types are skipped without logging.
        if (type != os_layer::kRegSz)
            continue;
        // Drops the trailing NUL that writeString stores, so three stored bytes give the
        // two-character "ab"; empty data stays empty.
        const QByteArray text = data.isEmpty() ? data : data.left(data.size() - 1);
        found.insert(QString::fromUtf8(name), QString::fromUtf8(text));
    }
    const int closed = os_layer::regCloseKey(key);
    if (closed != 0) {
        qCritical() << "::RegCloseKey(..) falied;" << errorMessage(closed);
        return false;
    }
    // Assigned only on full success, so a failed enumeration leaves the caller's map as it was.
    values = found;
    return true;
}

QString WinRegUtil::errorMessage(int code)
{
    bool known = false;
    const QString text = os_layer::systemErrorText(code, &known);
    // An unknown code still yields its number in the message.
    if (!known)
        return QStringLiteral("Cannot extract error message by error code: ") + QString::number(code);
    return QStringLiteral("Error(") + QString::number(code) + QStringLiteral(") - ") + text;
}
