// Release signatures in minisign's format: Ed25519 over the BLAKE2b-512 of the file (minisign's "ED"
// mode, the only one accepted; the legacy "Ed" mode signs the file itself, which lets a signed digest
// pass for a file). Used by the updater before the downloaded player may take the player's place.
// The same code on every system; safe from any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Gives the signed file's next bytes: fills at most `size` bytes of `buffer` and returns how many,
// 0 at the end of the file, or a negative number when the file cannot be read. The caller opens the
// file its own way (a descriptor or a handle already checked), so the check reads exactly that file.
using SignedFileReader = std::function<std::ptrdiff_t(unsigned char* buffer, std::size_t size)>;

// The trusted comment of `signatureFile` (the text of a ".minisig" file) when its signature of the
// bytes `readFile` gives holds under `publicKey` (a minisign public key in base64, the second line of
// a ".pub" file) and its global signature covers that comment; nothing otherwise: a malformed or
// legacy-mode signature file, another key, a changed file or comment, or a read error.
std::optional<std::string> verifySignature(const SignedFileReader& readFile, std::string_view signatureFile,
                                           std::string_view publicKey);
