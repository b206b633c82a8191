// Calendar link protection on Linux: XChaCha20-Poly1305 (libsodium) with a
// fresh random nonce per call, under a per-user key of 32 random bytes kept in
// $XDG_DATA_HOME/app.wendo.desktop/link.key (~/.local/share when unset, home
// found like the data folder's),
// outside the data folder so that a copied data file does not carry its key.
// The key file is created 0600 in a 0700 folder and refused when another user
// owns it. A key file that is there but cannot be read is never replaced (the
// new key is linked into place, which fails on an existing name): the links
// under it work again once it can be read. Stored form: Base64 of
// "nonce || ciphertext || tag".
// Missing: the Secret Service is not used.

#include "platform/files.h"
#include "platform/link_protection.h"
#include "platform/linux/paths_linux.h"

#include <sodium.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wendo {
namespace {

constexpr unsigned char kAad[] = "wendo calendar link v1";
constexpr size_t kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;

struct Key {
    unsigned char bytes[kKeyBytes];
    ~Key() { sodium_memzero(bytes, sizeof bytes); }
};

bool read_key(const std::filesystem::path& file, Key& key) {
    int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
              st.st_size == static_cast<off_t>(kKeyBytes);
    if (ok && (st.st_mode & 077) != 0) ok = ::fchmod(fd, 0600) == 0;
    size_t got = 0;
    while (ok && got < kKeyBytes) {
        ssize_t n = ::read(fd, key.bytes + got, kKeyBytes - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else got += static_cast<size_t>(n);
    }
    ::close(fd);
    return ok;
}

// Writes a new key under a temporary name and links it into place, so that two
// processes racing here agree on one key and nobody reads a half-written file.
bool create_key(const std::filesystem::path& folder, const std::filesystem::path& file) {
    if (!make_private_folder(folder)) return false;
    std::string tmp = (folder / "link.key.XXXXXX").string();
    int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    Key key;
    randombytes_buf(key.bytes, kKeyBytes);
    bool ok = ::fchmod(fd, 0600) == 0;
    size_t put = 0;
    while (ok && put < kKeyBytes) {
        ssize_t n = ::write(fd, key.bytes + put, kKeyBytes - put);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else put += static_cast<size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    ::close(fd);
    if (ok && ::link(tmp.c_str(), file.c_str()) != 0 && errno != EEXIST) ok = false;
    ::unlink(tmp.c_str());
    return ok;
}

bool load_key(bool create, Key& key) {
    if (sodium_init() < 0) return false;
    auto found = link_key_folder();
    if (!found) return false;
    auto folder = *found;
    auto file = folder / "link.key";
    if (read_key(file, key)) return true;
    if (!create || !create_key(folder, file)) return false;
    return read_key(file, key);
}

}  // namespace

std::optional<std::string> protect_link(std::string_view link) {
    Key key;
    if (!load_key(true, key)) return std::nullopt;
    std::vector<unsigned char> out(kNonceBytes + link.size() + kTagBytes);
    randombytes_buf(out.data(), kNonceBytes);
    unsigned long long written = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        out.data() + kNonceBytes, &written, reinterpret_cast<const unsigned char*>(link.data()),
        link.size(), kAad, sizeof kAad - 1, nullptr, out.data(), key.bytes);
    std::string b64(sodium_base64_encoded_len(out.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(b64.data(), b64.size(), out.data(), out.size(), sodium_base64_VARIANT_ORIGINAL);
    b64.resize(b64.size() - 1);  // the terminating NUL
    return b64;
}

std::string unprotect_link(std::string_view stored) {
    if (stored.empty() || sodium_init() < 0) return {};
    std::vector<unsigned char> raw(stored.size());
    size_t len = 0;
    if (sodium_base642bin(raw.data(), raw.size(), stored.data(), stored.size(), nullptr, &len,
                          nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        len < kNonceBytes + kTagBytes)
        return {};
    Key key;
    if (!load_key(false, key)) return {};
    std::string link(len - kNonceBytes - kTagBytes, '\0');
    unsigned long long plain = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            reinterpret_cast<unsigned char*>(link.data()), &plain, nullptr, raw.data() + kNonceBytes,
            len - kNonceBytes, kAad, sizeof kAad - 1, raw.data(), key.bytes) != 0)
        return {};
    link.resize(plain);
    return link;
}

}  // namespace wendo
