/*
 * Checks minisign signatures with libsodium: it parses the base64 public key and the four-line
 * signature file, computes the signed bytes from the file at a path, then verifies the file
 * signature and the global signature over signature and trusted comment. The trusted comment is
 * returned once the key ids match and both signatures hold. A signature tagged "ED" is checked
 * against the file's BLAKE2b-512 digest, one tagged "Ed" against the file's full contents read
 * into memory.
 */
#include "platform/signature.h"
#include "platform/posix/fd_io.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

// Key ids are the 8 bytes after the two-byte algorithm tag, in both the key and the signature.
constexpr std::size_t keyIdSize = 8;

struct PublicKey {
    std::array<unsigned char, keyIdSize> id{};
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key{};
};

struct Signature {
    bool hashed = false; // "ED": the signature is over the file's BLAKE2b-512
    std::array<unsigned char, keyIdSize> keyId{};
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    std::string trustedComment;
    std::array<unsigned char, crypto_sign_BYTES> globalSignature{};
};

// Standard base64 with no ignored characters; the whole input must be consumed, so trailing
// characters fail instead of being dropped. A buffer as long as the text always suffices, since
// base64 decodes to fewer bytes than characters.
std::optional<std::vector<unsigned char>> fromBase64(std::string_view text) {
    std::vector<unsigned char> bytes(text.size());
    std::size_t size = 0;
    const char* end = nullptr;
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &size, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    bytes.resize(size);
    return bytes;
}

// Removes the carriage return of CRLF files and trailing blanks before a line is parsed.
std::string_view trimLineEnd(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    return line;
}

// A public key decodes to 42 bytes: the tag "Ed", the 8-byte id and the 32-byte Ed25519 key.
std::optional<PublicKey> parsePublicKey(std::string_view text) {
    auto bytes = fromBase64(trimLineEnd(text));
    if (!bytes || bytes->size() != 2 + keyIdSize + crypto_sign_PUBLICKEYBYTES) return std::nullopt;
    if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return std::nullopt;
    PublicKey key;
    std::memcpy(key.id.data(), bytes->data() + 2, keyIdSize);
    std::memcpy(key.key.data(), bytes->data() + 2 + keyIdSize, key.key.size());
    return key;
}

// untrusted comment line, signature line, trusted comment line, global signature line.
std::optional<Signature> parseSignature(std::string_view text) {
    std::vector<std::string_view> lines;
    // At most five lines are split off: the four required ones and a fifth that must be empty when
    // present. A text ending in a newline after the fourth line yields four lines.
    while (!text.empty() && lines.size() < 5) {
        std::size_t end = text.find('\n');
        lines.push_back(trimLineEnd(text.substr(0, end)));
        // A last line without a newline takes the rest of the text.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    constexpr std::string_view untrusted = "untrusted comment: ", trusted = "trusted comment: ";
    if (lines.size() < 4 || !lines[0].starts_with(untrusted) || !lines[2].starts_with(trusted))
        return std::nullopt;
    if (lines.size() == 5 && !lines[4].empty()) return std::nullopt;
    auto signature = fromBase64(lines[1]);
    auto global = fromBase64(lines[3]);
    // The signature line decodes to 74 bytes (2-byte tag, 8-byte key id, 64-byte signature); the
    // global signature is 64 bytes alone.
    if (!signature || signature->size() != 2 + keyIdSize + crypto_sign_BYTES || !global ||
        global->size() != crypto_sign_BYTES)
        return std::nullopt;
    Signature s;
    const unsigned char* b = signature->data();
    // "ED" marks the digest mode, "Ed" the whole-file mode, and any other tag is refused.
    if (b[0] == 'E' && b[1] == 'D')
        s.hashed = true;
    else if (!(b[0] == 'E' && b[1] == 'd'))
        return std::nullopt;
    std::memcpy(s.keyId.data(), b + 2, keyIdSize);
    std::memcpy(s.signature.data(), b + 2 + keyIdSize, crypto_sign_BYTES);
    // The comment is the text after the prefix, with trailing blanks already trimmed.
    s.trustedComment = std::string(lines[2].substr(trusted.size()));
    std::memcpy(s.globalSignature.data(), global->data(), crypto_sign_BYTES);
    return s;
}

// The bytes the signature covers: the file's BLAKE2b-512, or the whole file in the legacy mode.
std::optional<std::vector<unsigned char>> signedMessage(const Text& path, bool hashed) {
    // O_CLOEXEC keeps the descriptor out of programs started later.
    int fd = ::open(encodeUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    crypto_generichash_state state;
    // Unkeyed BLAKE2b with its 64-byte maximum output, as the "ED" mode signs.
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    std::vector<unsigned char> whole;
    bool read = readToEnd(fd, [&](std::string_view piece) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(piece.data());
        if (hashed)
            crypto_generichash_update(&state, bytes, piece.size());
        else
            whole.insert(whole.end(), bytes, bytes + piece.size());
    });
    ::close(fd);
    // The descriptor is closed at this point, whether or not the read succeeded.
    if (!read) return std::nullopt;
    if (!hashed) return whole;
    std::vector<unsigned char> digest(crypto_generichash_BYTES_MAX);
    crypto_generichash_final(&state, digest.data(), digest.size());
    return digest;
}

} // namespace

// Returns nothing at the first failure: library initialisation, either parse, a key-id mismatch,
// an unreadable file, or either signature not verifying.
std::optional<std::string> verifySignedFile(const Text& path, std::string_view signatureFile,
                                            std::string_view publicKey) {
    if (sodium_init() < 0) return std::nullopt;
    auto key = parsePublicKey(publicKey);
    auto signature = parseSignature(signatureFile);
    // Key ids are compared before the file is read, so a signature made with another key is
    // refused without reading the file.
    if (!key || !signature || key->id != signature->keyId) return std::nullopt;
    auto message = signedMessage(path, signature->hashed);
    if (!message || crypto_sign_verify_detached(signature->signature.data(), message->data(), message->size(),
                                                key->key.data()) != 0)
        return std::nullopt;
    // The comment is trusted only through the global signature over signature and comment.
    std::vector<unsigned char> global(signature->signature.begin(), signature->signature.end());
    // The global message is the 64 signature bytes followed by the comment bytes as stored, e.g.
    // 74 bytes for a 10-byte comment.
    global.insert(global.end(), signature->trustedComment.begin(), signature->trustedComment.end());
    if (crypto_sign_verify_detached(signature->globalSignature.data(), global.data(), global.size(),
                                    key->key.data()) != 0)
        return std::nullopt;
    return signature->trustedComment;
}
