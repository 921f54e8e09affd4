#include "platform/message_box.h"

#include "platform/gui_application.h"
#include "platform/win32/wide.h"
#include "platform/win32/window_owner.h"

namespace {

HWND owner = nullptr;

} // namespace

void setMessageBoxOwner(HWND window) {
    owner = window;
}

MessageAnswer showMessageBox(const Text& title, const Text& text, MessageIcon icon, MessageButtons buttons) {
    startGuiApplication("tundrel");
    UINT style = icon == MessageIcon::error      ? MB_ICONERROR
                 : icon == MessageIcon::question ? MB_ICONQUESTION
                                                 : 0;
    // Yes is the first button and the default. Windows' Yes/No box has neither Escape nor a close
    // box: the user picks one of the two.
    style |= buttons == MessageButtons::yesNo ? MB_YESNO | MB_DEFBUTTON1 : MB_OK;
    // Without an owner the box must not hide behind the program's other windows.
    style |= owner && ::IsWindow(owner) ? MB_APPLMODAL : MB_TASKMODAL | MB_SETFOREGROUND;
    int answer = ::MessageBoxW(owner && ::IsWindow(owner) ? owner : nullptr, wideOf(text).c_str(),
                               wideOf(title).c_str(), style);
    if (answer == 0) return MessageAnswer::none;
    if (buttons == MessageButtons::ok) return MessageAnswer::ok;
    return answer == IDYES ? MessageAnswer::yes : MessageAnswer::no;
}
