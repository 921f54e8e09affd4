// minisign signatures checked with libgcrypt, the same on Linux and Windows: no call to the operating
// system here, the file's bytes come through the caller's reader.
#include "platform/signature.h"

#include <gcrypt.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// These are the sizes in bytes of the minisign key id, the Ed25519 public key and signature, and
// the BLAKE2b-512 digest that gets signed.
constexpr std::size_t keyIdSize = 8, publicKeySize = 32, signatureSize = 64, digestSize = 64;

struct PublicKey {
    std::array<unsigned char, keyIdSize> id{};
    std::array<unsigned char, publicKeySize> key{};
};

// The parsed signature file. keyId must equal the public key's id before either signature is
// checked.
struct Signature {
    std::array<unsigned char, keyIdSize> keyId{};
    std::array<unsigned char, signatureSize> signature{};
    std::string trustedComment;
    std::array<unsigned char, signatureSize> globalSignature{};
};

// Standard base64 with its padding, nothing else (no blanks, no line breaks).
std::optional<std::vector<unsigned char>> fromBase64(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    // Every four characters carry three bytes, so a length that is not a multiple of four cannot
    // be standard base64.
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
    std::vector<unsigned char> bytes;
    bytes.reserve(text.size() / 4 * 3);
    std::uint32_t bits = 0;
    // The padding characters are left out of the loop, and a '=' anywhere else maps to -1 and
    // fails. Each full group of four is flushed as three bytes, so after the loop bits holds only
    // the characters of a padded last group.
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        int v = value(text[i]);
        if (v < 0) return std::nullopt;
        bits = bits << 6 | static_cast<std::uint32_t>(v);
        if (i % 4 == 3) {
            bytes.push_back(static_cast<unsigned char>(bits >> 16));
            bytes.push_back(static_cast<unsigned char>(bits >> 8));
            bytes.push_back(static_cast<unsigned char>(bits));
            bits = 0;
        }
    }
    // The last group: its unused low bits must be zero, as an encoder writes them.
    if (padding == 2) {
        if (bits & 0xf) return std::nullopt;
        bytes.push_back(static_cast<unsigned char>(bits >> 4));
    } else if (padding == 1) {
        // With one '=', three characters give 18 bits. Values 19, 22 and 4 make bits 79236, which
        // yields byte 77 from bits >> 10 and byte 97 from the low byte of bits >> 2; its low two
        // bits are 0.
        if (bits & 0x3) return std::nullopt;
        bytes.push_back(static_cast<unsigned char>(bits >> 10));
        bytes.push_back(static_cast<unsigned char>(bits >> 2));
    }
    return bytes;
}

// Strips a carriage return and trailing blanks, so a file with Windows line ends parses the same.
std::string_view trimLineEnd(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    return line;
}

std::optional<PublicKey> parsePublicKey(std::string_view text) {
    auto bytes = fromBase64(trimLineEnd(text));
    // A decoded key is 42 bytes: a two-byte algorithm tag, the 8-byte id, then the 32-byte key.
    if (!bytes || bytes->size() != 2 + keyIdSize + publicKeySize) return std::nullopt;
    if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return std::nullopt;
    PublicKey key;
    std::memcpy(key.id.data(), bytes->data() + 2, keyIdSize);
    std::memcpy(key.key.data(), bytes->data() + 2 + keyIdSize, publicKeySize);
    return key;
}

// untrusted comment line, signature line, trusted comment line, global signature line.
std::optional<Signature> parseSignature(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty() && lines.size() < 5) {
        std::size_t end = text.find('\n');
        lines.push_back(trimLineEnd(text.substr(0, end)));
        // Without a further line feed, the rest of the text is the last line and the loop ends.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    constexpr std::string_view untrusted = "untrusted comment: ", trusted = "trusted comment: ";
    if (lines.size() < 4 || !lines[0].starts_with(untrusted) || !lines[2].starts_with(trusted))
        return std::nullopt;
    // A fifth line, when present, must be empty after trimming.
    if (lines.size() == 5 && !lines[4].empty()) return std::nullopt;
    auto signature = fromBase64(lines[1]);
    auto global = fromBase64(lines[3]);
    // The signature line decodes to 74 bytes (tag, key id and signature), while the global line
    // decodes to a bare 64-byte signature.
    if (!signature || signature->size() != 2 + keyIdSize + signatureSize || !global ||
        global->size() != signatureSize)
        return std::nullopt;
    const unsigned char* b = signature->data();
    if (b[0] != 'E' || b[1] != 'D') return std::nullopt; // the prehashed mode only
    Signature s;
    std::memcpy(s.keyId.data(), b + 2, keyIdSize);
    std::memcpy(s.signature.data(), b + 2 + keyIdSize, signatureSize);
    // Only the text after the "trusted comment: " prefix is kept, and that text is what the global
    // signature covers.
    s.trustedComment = std::string(lines[2].substr(trusted.size()));
    std::memcpy(s.globalSignature.data(), global->data(), signatureSize);
    return s;
}

// Once per process; a static's initialisation is safe from any thread.
bool libraryReady() {
    static const bool ready = [] {
        // Fails when the linked library is older than the headers this was built with.
        if (!gcry_check_version(GCRYPT_VERSION)) return false;
        // Only public keys are handled: no secure memory (which would need rights to lock pages).
        if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
            gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
            gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        }
        return true;
    }();
    return ready;
}

// The BLAKE2b-512 of everything the reader gives.
std::optional<std::array<unsigned char, digestSize>> digestOf(const SignedFileReader& readFile) {
    gcry_md_hd_t md = nullptr;
    if (gcry_md_open(&md, GCRY_MD_BLAKE2B_512, 0) != 0) return std::nullopt;
    // Reads in 64 KiB pieces, so a large file is hashed without being held in memory.
    std::vector<unsigned char> buffer(65536);
    std::optional<std::array<unsigned char, digestSize>> digest;
    for (;;) {
        std::ptrdiff_t n = readFile(buffer.data(), buffer.size());
        // A negative count is a read error, and a count larger than the buffer breaks the reader's
        // contract. Both leave digest empty.
        if (n < 0 || static_cast<std::size_t>(n) > buffer.size()) break;
        // A zero count marks the end of the file, and this is the only path that fills digest.
        if (n == 0) {
            digest.emplace();
            std::memcpy(digest->data(), gcry_md_read(md, GCRY_MD_BLAKE2B_512), digestSize);
            break;
        }
        gcry_md_write(md, buffer.data(), static_cast<std::size_t>(n));
    }
    gcry_md_close(md);
    return digest;
}

// True when `signature` is the key's Ed25519 signature of `message` (PureEdDSA, as minisign makes).
bool ed25519Holds(const std::array<unsigned char, publicKeySize>& key,
                  const std::array<unsigned char, signatureSize>& signature, const unsigned char* message,
                  std::size_t size) {
    gcry_sexp_t keyExpr = nullptr, signatureExpr = nullptr, dataExpr = nullptr;
    // Each step runs only if the one before succeeded, so any build or verification error counts
    // as not holding. The 64-byte signature splits into its R and S halves of 32 bytes each.
    bool holds = gcry_sexp_build(&keyExpr, nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                                 static_cast<int>(key.size()), key.data()) == 0 &&
                 gcry_sexp_build(&signatureExpr, nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32,
                                 signature.data(), 32, signature.data() + 32) == 0 &&
                 gcry_sexp_build(&dataExpr, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                                 static_cast<int>(size), message) == 0 &&
                 gcry_pk_verify(signatureExpr, dataExpr, keyExpr) == 0;
    gcry_sexp_release(keyExpr);
    gcry_sexp_release(signatureExpr);
    gcry_sexp_release(dataExpr);
    return holds;
}

} // namespace

std::optional<std::string> verifySignature(const SignedFileReader& readFile, std::string_view signatureFile,
                                           std::string_view publicKey) {
    if (!libraryReady()) return std::nullopt;
    auto key = parsePublicKey(publicKey);
    auto signature = parseSignature(signatureFile);
    // A key id mismatch refuses the file before any of its bytes are read.
    if (!key || !signature || key->id != signature->keyId) return std::nullopt;
    // The ED tag means the file's BLAKE2b-512 digest is what was signed, not its raw bytes.
    auto digest = digestOf(readFile);
    if (!digest || !ed25519Holds(key->key, signature->signature, digest->data(), digest->size()))
        return std::nullopt;
    // The comment is trusted only through the global signature over signature and comment.
    std::vector<unsigned char> global(signature->signature.begin(), signature->signature.end());
    // The global signature covers the 64 signature bytes followed directly by the comment text,
    // with nothing between them.
    global.insert(global.end(), signature->trustedComment.begin(), signature->trustedComment.end());
    if (!ed25519Holds(key->key, signature->globalSignature, global.data(), global.size()))
        return std::nullopt;
    return signature->trustedComment;
}
