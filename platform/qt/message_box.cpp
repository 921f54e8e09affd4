/*
 * Shows a modal Qt message box, parented to the window last given to setMessageBoxOwner so it
 * stays above it. The owner is held through a QPointer, which turns null when that window is
 * destroyed, so the box is then shown without a parent.
 */
#include "platform/message_box.h"

#include <QMessageBox>
#include <QPointer>

#include "platform/gui_application.h"
#include "platform/qt/qt_common.h"

namespace {

QPointer<QWidget> owner;

} // namespace

void setMessageBoxOwner(QWidget* window) {
    owner = window;
}

MessageAnswer showMessageBox(const Text& title, const Text& text, MessageIcon icon, MessageButtons buttons) {
    // Without the GUI application no box can be shown, and the caller gets none.
    if (!startGuiApplication("tundrel")) return MessageAnswer::none;
    QMessageBox box(owner.data());
    box.setWindowTitle(toQString(title));
    // Plain text, so markup characters in the message are shown as typed.
    box.setTextFormat(Qt::PlainText);
    box.setText(toQString(text));
    box.setIcon(icon == MessageIcon::error      ? QMessageBox::Critical
                : icon == MessageIcon::question ? QMessageBox::Question
                                                : QMessageBox::NoIcon);
    if (buttons == MessageButtons::yesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
    }
    int answer = box.exec();
    // With only Ok, every way of closing counts as ok; with Yes/No, anything but Yes, Escape
    // included, counts as no.
    if (buttons == MessageButtons::ok) return MessageAnswer::ok;
    return answer == QMessageBox::Yes ? MessageAnswer::yes : MessageAnswer::no;
}
