// Release signatures in minisign's format (Ed25519; the "ED" hashed mode
// signs the BLAKE2b-512 of the file, the legacy "Ed" mode the file itself). Used by the updater
// before the downloaded player may take the player's place. Safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/text.h"

// The trusted comment of `signatureFile` (the text of a ".minisig" file) when its signature of the
// file at `path` holds under `publicKey` (a minisign public key in base64, the second line of a
// ".pub" file) and its global signature covers that comment; nothing otherwise: a malformed
// signature file, another key, a changed file or comment, or a file that cannot be read.
std::optional<std::string> verifySignedFile(const Text& path, std::string_view signatureFile,
                                            std::string_view publicKey);
