/*
 * Asks the user, then starts the updater elevated only if its file still matches the carried
 * image.
 */
#include "update/update_handoff.h"

#include "common/program.h"
#include "platform/message_box.h"
#include "platform/system.h"
#include "settings/messages.h"
#include "update/update_check.h"

bool handOffToUpdater() {
    MessageAnswer answer = showMessageBox(messages.msgUpdateTitle, messages.msgUpdatePrompt,
                                          MessageIcon::none, MessageButtons::yesNo);
    if (answer != MessageAnswer::yes || !updaterIntact()) return false;
    startProgramElevated(updaterPath(), baseFolder);
    return true;
}
