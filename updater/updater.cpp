#include "updater/updater.h"

#include "common/program.h"
#include "platform/files.h"
#include "platform/gui_application.h"
#include "platform/http.h"
#include "platform/message_box.h"
#include "platform/system.h"
#include "platform/update_folder.h"
#include "platform/updater_window.h"
#include "updater/player_swap.h"

Text workFolder;
Text downloadUrl;
DownloadHandle download = 0;
DownloadHandle signature = 0;
DownloadHandle versionFile = 0;
std::uint8_t finished = 0;
std::uint8_t quit = 0;

namespace {

constexpr int progressTimer = 1;
bool failed = false; // "Download failed" stays until the user closes the strip

void endRun() {
    finished = 1;
    quit = 1;
}

void fail() {
    failed = true;
    setUpdaterStatus(u"Download failed");
    // Nothing unchecked stays behind; a transfer still running is cut off with its file. Only the
    // name goes: the download is this program's own file.
    for (DownloadHandle d : {download, signature, versionFile})
        closeDownload(d);
    deleteFile(workFolder + downloadFileName, false);
}

void finishSwap() {
    setUpdaterStatus(u"Download finished");
    // One opened folder from the check to the end of the swap: nothing planted in it meanwhile
    // is followed. A folder that others may write to is refused.
    UpdateFolder folder(workFolder);
    if (!folder.isOpen() || !packageTrusted(folder, downloadedBody(versionFile).value_or(""),
                                            downloadedBody(signature).value_or(""))) {
        fail();
        return;
    }
    switch (swapPlayer(folder)) {
    case SwapResult::swapped:
        break;
    case SwapResult::playerMissing:
        showMessageBox(u"NOK !", playerFileName() + u" introuvable", MessageIcon::none, MessageButtons::ok);
        endRun();
        return;
    case SwapResult::notReplaced:
        fail(); // the old player is still in place
        return;
    }
    MessageAnswer answer = showMessageBox(u"OK !",
                                          u"Lancer le programme ?\nDas Programm starten?\n"
                                          u"¿Iniciar el programa?\nStart the program?",
                                          MessageIcon::none, MessageButtons::yesNo);
    if (answer == MessageAnswer::yes) {
        folder.removeFile(oldPlayerFileName());
        // With an administrator's rights and no user to start it for, the player is not started
        // (never as root): the update stands, and the strip says so until it is closed. The text fits
        // the 220-pixel strip.
        if (!startProgramAsUser(workFolder + playerFileName(), workFolder)) {
            finished = 1;
            setUpdaterStatus(u"Updated; start it yourself");
            return;
        }
    }
    endRun();
}

} // namespace

void progressStep() {
    if (failed) return;
    DownloadProgress package = downloadProgress(download);
    DownloadState small[] = {downloadProgress(signature).state, downloadProgress(versionFile).state};
    if (package.state == DownloadState::failed || small[0] == DownloadState::failed ||
        small[1] == DownloadState::failed) {
        fail();
    } else if (package.state == DownloadState::running || small[0] == DownloadState::running ||
               small[1] == DownloadState::running) {
        setUpdaterStatus(downloadingText(package.bytes));
    } else {
        finishSwap();
    }
}

void runUpdater() {
    startNetwork();
    setBaseFolder(currentFolder());
    workFolder = baseFolder;
    downloadUrl = serverFileUrl(downloadFileName);
    if (!startGuiApplication("updaterlite") || !openUpdaterWindow(u"Tundrel Lite Updater", 220, 25)) {
        stopNetwork();
        return;
    }
    addUpdaterTimer(progressTimer, 20);
    versionFile = httpDownloadToMemory(serverFileUrl(versionFileName), HttpBody::versionFile);
    signature = httpDownloadToMemory(serverFileUrl(signatureFileName), HttpBody::signature);
    download = httpDownloadToFile(downloadUrl, workFolder + downloadFileName);
    while (!quit) {
        UpdaterEvent event = waitUpdaterEvent(30);
        if (event.kind == UpdaterEventKind::timer && event.timer == progressTimer && !finished)
            progressStep();
        if (event.kind == UpdaterEventKind::closeRequest) break;
    }
    // A transfer still running is cut off here, and its partial file goes with it.
    for (DownloadHandle d : {download, signature, versionFile})
        closeDownload(d);
    closeUpdaterWindow();
    stopGuiApplication();
    stopNetwork();
}
