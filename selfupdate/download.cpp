// The update download: streamed into a ".part" file while hashing, verified
// (digest, signature when a key is set, zip end record) and only then named
// "update.zip".
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <zip.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "jobs/job.h"
#include "library/base64.h"
#include "library/paths.h"
#include "library/store.h"
#include "library/text.h"
#include "selfupdate/fetch.h"
#include "selfupdate/update.h"

namespace vyr {

namespace {

// Size of one write to disk, and so also the step in which progress is reported.
constexpr std::size_t BLOCK = 262144;

std::mutex update_lock;  // guards UPDATE
DownloadedUpdate UPDATE;

// Carries a message meant for the job's "error" field; the handlers at the end of run_download_job
// put it there.
struct Fail : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Two lower-case digits per byte, high half first: 0xAF becomes "af". The digest comparison relies
// on the lower case.
std::string hex(const unsigned char* p, unsigned n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (unsigned i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

// A missing member and one that is not a string both give "", so callers have a single case to
// handle.
std::string text_of(const json& j, const char* key) {
  auto v = j.find(key);
  return v != j.end() && v->is_string() ? v->get<std::string>() : "";
}

// Copies the key out under CONFIG_LOCK, so the lock is not held while a signature is checked. An
// empty result means that no key is set.
std::string update_key() {
  std::lock_guard lk(CONFIG_LOCK);
  auto p = CONFIG.find("_prefs");
  if (p == CONFIG.end() || !p->is_object()) return "";
  auto v = p->find("updateKey");
  return v != p->end() && v->is_string() ? trim(v->get<std::string>()) : "";
}

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// The key as PEM ("BEGIN PUBLIC KEY") or as the base64 of its 32 bytes.
PKey read_key(const std::string& text) {
  if (text.find("-----BEGIN") != std::string::npos) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())),
                                                  &BIO_free);
    PKey k(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr, &EVP_PKEY_free);
    // Only Ed25519 keys are accepted. A PEM key of another type becomes null here, which
    // signature_valid turns into false.
    if (k && EVP_PKEY_id(k.get()) != EVP_PKEY_ED25519) k.reset();
    return k;
  }
  // Without a PEM header the text has to decode to exactly 32 bytes, the length of a raw Ed25519
  // public key.
  auto raw = base64_decode(text);
  if (!raw || raw->size() != 32) return PKey(nullptr, &EVP_PKEY_free);
  return PKey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                          reinterpret_cast<const unsigned char*>(raw->data()), raw->size()),
              &EVP_PKEY_free);
}

// A zip that libzip opens with its consistency checks: the end record and
// the central directory it points to are sound.
bool is_zip(const std::string& path) {
  int code = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (!za) return false;
  // Closes the archive without writing anything back to it.
  zip_discard(za);
  return true;
}

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

}  // namespace

// The signed message is the digest's 64 hex characters in lower case, not its 32 raw bytes, so a
// signing tool has to sign that same text. An unreadable key, bad base64 or a signature that is
// not 64 bytes long gives false.
bool signature_valid(const std::string& key_text, const std::string& sha256_hex, const std::string& signature_b64) {
  PKey key = read_key(key_text);
  auto sig = base64_decode(trim(signature_b64));
  if (!key || !sig || sig->size() != 64) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // Ed25519 does its own hashing, so OpenSSL needs a null digest here and the one-shot verify call
  // below.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  const std::string msg = ascii_lower(sha256_hex);
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig->data()), sig->size(),
                          reinterpret_cast<const unsigned char*>(msg.data()), msg.size()) == 1;
}

// Returns a copy, so the caller can read the fields together without holding the lock.
DownloadedUpdate downloaded_update() {
  std::lock_guard lk(update_lock);
  return UPDATE;
}

void reset_update() {
  std::lock_guard lk(update_lock);
  UPDATE = DownloadedUpdate{};
}

// Marks the installer as started; false when it already was.
bool mark_applying() {
  // Test and set happen under one lock, so of two simultaneous callers only one gets true.
  std::lock_guard lk(update_lock);
  if (UPDATE.applying) return false;
  UPDATE.applying = true;
  return true;
}

// Lets a later mark_applying succeed again.
void clear_applying() {
  std::lock_guard lk(update_lock);
  UPDATE.applying = false;
}

// Runs one download from start to end and reports through set_job. Both outcomes finish in the
// state "done"; only a non-empty "error" marks a failure. UPDATE gets its path only after the
// digest, signature and zip checks and the rename have succeeded.
void run_download_job(const json& info) {
  const std::string version = text_of(info, "latest");
  const std::string name = "VYR Library " + version;
  long long manifest_size = 0;
  if (auto s = info.find("size"); s != info.end() && s->is_number()) manifest_size = s->get<long long>();
  // The total is at least 1 even when the manifest gives no size.
  set_job({{"state", "downloading"}, {"done", 0}, {"total", std::max(1LL, manifest_size)}, {"count", 1},
           {"index", 1}, {"name", name}, {"mode", "update"}, {"error", ""}});
  {
    // Forgets the previous download before its file is deleted below. `applying` is left as it is.
    std::lock_guard lk(update_lock);
    UPDATE.path.clear();
    UPDATE.version.clear();
    UPDATE.size = 0;
  }
  const fs::path zip = UPDATE_DIR / "update.zip";
  const fs::path part = UPDATE_DIR / "update.zip.part";
  std::FILE* out = nullptr;
  try {
    std::error_code ec;
    fs::create_directories(UPDATE_DIR, ec);
    for (auto it = fs::directory_iterator(UPDATE_DIR, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      std::string low = ascii_lower(it->path().filename().string());
      if (low.ends_with(".zip") || low.ends_with(".part")) remove_quietly(it->path());
    }

    out = std::fopen(part.string().c_str(), "wb");
    if (!out) throw Fail("Could not write the download");
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!md || EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr) != 1) throw Fail("Download failed");

    std::vector<char> block;
    block.reserve(BLOCK);
    long long written = 0;
    bool write_failed = false;
    // Writes the block, then hashes the same bytes, so the digest covers what was handed to the
    // file. It returns false on a short write and does nothing for an empty block.
    auto flush = [&] {
      if (block.empty()) return true;
      if (std::fwrite(block.data(), 1, block.size(), out) != block.size()) return false;
      EVP_DigestUpdate(md.get(), block.data(), block.size());
      written += static_cast<long long>(block.size());
      block.clear();
      set_job({{"done", written}});
      return true;
    };
    FetchOptions opt;
    opt.timeout = update_timeouts().download;
    try {
      fetch_url(
          text_of(info, "url"), opt,
          [&](std::int64_t len) {
            // The server's length wins over the manifest's; with neither known, the total set at
            // the start stays.
            long long total = len > 0 ? len : manifest_size;
            if (total > 0) set_job({{"total", std::max(1LL, total)}});
          },
          [&](const char* d, std::size_t n) {
            while (n > 0) {
              // Fills the block up to its limit and carries the rest over: with 262000 bytes held
              // and 1000 arriving, 144 complete the block and 856 start the next one.
              std::size_t take = std::min(n, BLOCK - block.size());
              block.insert(block.end(), d, d + take);
              d += take;
              n -= take;
              // The assignment sets the flag and its negation returns false, which makes fetch_url
              // stop with an empty message. The flag lets the handler below give the real cause.
              if (block.size() == BLOCK && !flush()) return !(write_failed = true);
            }
            return true;
          });
    } catch (const FetchError& e) {
      if (write_failed) throw Fail("Could not write the download");
      throw;
    }
    // Writes the last, partly filled block. fflush brings out errors of still buffered data before
    // the file is checked.
    if (!flush() || std::fflush(out) != 0) throw Fail("Could not write the download");
    std::fclose(out);
    // Keeps the handlers below from closing the file a second time.
    out = nullptr;

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_DigestFinal_ex(md.get(), digest, &len);
    const std::string got = hex(digest, len);
    const std::string want = ascii_lower(text_of(info, "sha256"));
    // A manifest without a digest is refused as well.
    if (want.empty() || got != want) throw Fail("The download failed its integrity check");
    const std::string key = update_key();
    if (!key.empty() && !signature_valid(key, got, text_of(info, "signature")))
      throw Fail("The download failed its signature check");
    if (!is_zip(part.string())) throw Fail("The downloaded file is not a valid zip");

    // The file gets its final name only now, after it was closed and passed the checks.
    fs::rename(part, zip);
    {
      std::lock_guard lk(update_lock);
      UPDATE.path = zip.string();
      UPDATE.version = version;
      UPDATE.size = written;
    }
    set_job({{"state", "done"}, {"error", ""}});
  } catch (const std::exception& e) {
    if (out) std::fclose(out);
    // Nothing that failed a check may stay where it could be taken for verified.
    remove_quietly(zip);
    std::string what = e.what();
    // An empty message needs replacing, since an empty "error" would read as success.
    set_job({{"state", "done"}, {"error", what.empty() ? "Download failed" : what}});
  } catch (...) {
    if (out) std::fclose(out);
    remove_quietly(zip);
    set_job({{"state", "done"}, {"error", "Download failed"}});
  }
}

// Removes the whole folder; run_download_job creates it again. UPDATE is not touched, so
// forgetting the download takes reset_update.
void clean_update_temp() {
  std::error_code ec;
  fs::remove_all(UPDATE_DIR, ec);
}

}  // namespace vyr
