/*
 * Keeps the editable host list in step with the machine's IPv4 addresses. The list is filled on
 * construction and again each time the popup opens, and NoInsert keeps typed hosts out of it.
 */
#include "kestal_server_gui/central/listen_host_combo_box.h"

#include <QAbstractSocket>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QSignalBlocker>

ListenHostComboBox::ListenHostComboBox(QWidget* parent)
    : MComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    populate();
}

void ListenHostComboBox::populate()
{
    // Neither a change of the options nor a reason to store them.
    const QSignalBlocker blocker(this);
    // The typed text is saved before clear() wipes it and is put back afterwards, even when it
    // matches no listed address.
    const QString text = currentText();
    clear();
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            addItem(address.toString());
    }
    setCurrentText(text);
}

void ListenHostComboBox::showPopup()
{
    populate();
    MComboBox::showPopup();
}
