// The player's folder as the updater changes it, perhaps with an administrator's rights: opened once,
// every name looked up inside that opened folder, links never followed, and the package handled as the
// one file that was opened and checked, whatever later happens to its name. A user who can write to
// the folder thus cannot have the updater change a file elsewhere by planting a link.
// Used by the updater on its one thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/text.h"

class UpdateFolder {
  public:
    // Opens the folder at `path`. Refused (isOpen false) when the path is a link or no folder, when
    // the folder belongs to another user than this program's, the user it runs for (the caller of an
    // administrator's rights) or the administrator, or when its group or others may write to it.
    explicit UpdateFolder(const Text& path);
    ~UpdateFolder();
    UpdateFolder(const UpdateFolder&) = delete;
    UpdateFolder& operator=(const UpdateFolder&) = delete;

    bool isOpen() const;

    // A regular file under `name` in the folder; a link does not count.
    bool hasFile(const Text& name) const;
    // Deletes the entry `name` (a link itself, never what it points at); true when it is gone.
    bool removeFile(const Text& name);
    // A second name `to` for the regular file `from`; fails when `to` exists.
    bool linkFile(const Text& from, const Text& to);
    // Flushes the folder's entries (renames, new and deleted names) to disk.
    bool sync();

    // Opens the regular file `name` (no link) as the package; the calls below act on that file.
    bool openPackage(const Text& name);
    // The trusted comment of `signatureFile` when it signs the opened package under `publicKey`
    // (see verifySignature).
    std::optional<std::string> verifyPackage(std::string_view signatureFile, std::string_view publicKey);
    // Gives the package the owner, group and permission bits of the regular file `model`, with
    // execute rights wherever `model` is readable, set-id bits dropped; the owner only changes when
    // the program has the right to change it. Flushes the package to disk.
    bool givePackageModeOf(const Text& model);
    // Renames the package over `to` in one step (a file already there is replaced); fails when the
    // package's name no longer names the opened file.
    bool renamePackageOver(const Text& to);

  private:
    struct Handles;
    std::unique_ptr<Handles> handles;
};
