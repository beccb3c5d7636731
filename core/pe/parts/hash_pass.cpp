#include "pe/parts/hash_pass.h"

#include <openssl/evp.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "text/hex.h"

namespace tarvil::pe {

namespace {

// A digest of libcrypto being computed; empty text where the library refuses it.
class Digest {
 public:
  explicit Digest(const EVP_MD* md) : ctx_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
    ok_ = ctx_ && EVP_DigestInit_ex(ctx_.get(), md, nullptr) == 1;
  }
  void Update(const uint8_t* bytes, size_t count) {
    if (ok_) ok_ = EVP_DigestUpdate(ctx_.get(), bytes, count) == 1;
  }
  std::string HexFinal() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!ok_ || EVP_DigestFinal_ex(ctx_.get(), out, &size) != 1) return {};
    return HexBytes(out, size, /*lower=*/true);
  }

 private:
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx_;
  bool ok_ = false;
};

// The three digests one after another on the caller's thread.
class OneThreadPass : public HashPass {
 public:
  explicit OneThreadPass(uint64_t size)
      : buffer_(static_cast<size_t>(std::min<uint64_t>(size, kChunk))) {}
  uint8_t* Buffer() override { return buffer_.data(); }
  void Start(size_t count, std::function<void()> beside) override {
    const uint8_t* bytes = buffer_.data();
    md5_.Update(bytes, count);
    sha1_.Update(bytes, count);
    sha256_.Update(bytes, count);
    if (beside) beside();
  }
  FileHashes Finish() override { return {md5_.HexFinal(), sha1_.HexFinal(), sha256_.HexFinal()}; }

 private:
  std::vector<uint8_t> buffer_;
  Digest md5_{EVP_md5()}, sha1_{EVP_sha1()}, sha256_{EVP_sha256()};
};

// MD5, the slowest of the three (about as slow as the other two together),
// and the caller's work beside, on one thread started for the file; SHA-1
// and SHA-256 on the caller's. Two buffers: the thread may still be on one
// chunk while the caller reads the next into the other and works on it, so
// that neither waits for the other's chunk unless it is a whole chunk ahead.
class BesidePass : public HashPass {
 public:
  BesidePass() : worker_([this] { Work(); }) {}
  ~BesidePass() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ending_ = true;
    }
    changed_.notify_all();
    worker_.join();
  }

  uint8_t* Buffer() override {
    // The buffer of the chunk before last is free once the thread is done with it.
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return queued_ < 2; });
    return buffers_[next_ % 2].data();
  }
  void Start(size_t count, std::function<void()> beside) override {
    const uint8_t* bytes = buffers_[next_ % 2].data();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      jobs_[next_ % 2] = {count, std::move(beside)};
      ++next_;
      ++queued_;
    }
    changed_.notify_all();
    sha1_.Update(bytes, count);
    sha256_.Update(bytes, count);
  }
  FileHashes Finish() override {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return queued_ == 0; });
    }
    return {md5_.HexFinal(), sha1_.HexFinal(), sha256_.HexFinal()};
  }

 private:
  struct Job {
    size_t count = 0;
    std::function<void()> beside;
  };

  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (uint64_t done = 0;; ++done) {
      changed_.wait(lock, [this] { return queued_ > 0 || ending_; });
      if (queued_ == 0) return;
      Job job = std::move(jobs_[done % 2]);
      const uint8_t* bytes = buffers_[done % 2].data();
      lock.unlock();
      md5_.Update(bytes, job.count);
      if (job.beside) job.beside();
      lock.lock();
      --queued_;
      changed_.notify_all();
    }
  }

  std::vector<uint8_t> buffers_[2] = {std::vector<uint8_t>(kChunk), std::vector<uint8_t>(kChunk)};
  Digest md5_{EVP_md5()}, sha1_{EVP_sha1()}, sha256_{EVP_sha256()};
  std::mutex mutex_;
  std::condition_variable changed_;
  Job jobs_[2];
  uint64_t next_ = 0;  // chunks given (the caller's alone)
  int queued_ = 0;     // chunks given that the thread has not finished
  bool ending_ = false;
  std::thread worker_;  // last: started once the rest is set up
};

}  // namespace

std::unique_ptr<HashPass> MakeHashPass(uint64_t size, Spread spread) {
  // Below this a thread's start and the hand-overs cost about what MD5 beside saves.
  constexpr uint64_t kWorthAThread = 256 * 1024;
  static const bool kCores = std::thread::hardware_concurrency() > 1;
  if (spread == Spread::kCores && kCores && size >= kWorthAThread) {
    try {
      return std::make_unique<BesidePass>();
    } catch (const std::system_error&) {
      // No thread to be had: all of it here.
    }
  }
  return std::make_unique<OneThreadPass>(size);
}

std::string Md5Hex(std::string_view text) {
  Digest d(EVP_md5());
  d.Update(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  return d.HexFinal();
}

}  // namespace tarvil::pe
