#include "pe/parts/hash_pass.h"

#include <openssl/evp.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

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
  // Not zeroed: every chunk is read into it before it is hashed.
  explicit OneThreadPass(uint64_t size)
      : buffer_(std::make_unique_for_overwrite<uint8_t[]>(
            static_cast<size_t>(std::min<uint64_t>(size, kChunk)))) {}
  uint8_t* Buffer() override { return buffer_.get(); }
  void Start(size_t count, std::function<void()> beside) override {
    const uint8_t* bytes = buffer_.get();
    md5_.Update(bytes, count);
    sha1_.Update(bytes, count);
    sha256_.Update(bytes, count);
    if (beside) beside();
  }
  FileHashes Finish() override { return {md5_.HexFinal(), sha1_.HexFinal(), sha256_.HexFinal()}; }

 private:
  std::unique_ptr<uint8_t[]> buffer_;
  Digest md5_{EVP_md5()}, sha1_{EVP_sha1()}, sha256_{EVP_sha256()};
};

// A thread that runs tasks one after another in the order they were posted,
// and the two buffers of chunks of the pass that uses it. It outlives that
// pass: a pass takes the idle lane, if there is one, and gives it back when
// done, so that a run over many files starts a thread and sets up the
// buffers' pages once rather than once a file.
class Lane {
 public:
  // Not zeroed: every chunk is read into one before it is hashed.
  std::unique_ptr<uint8_t[]> buffers[2] = {
      std::make_unique_for_overwrite<uint8_t[]>(HashPass::kChunk),
      std::make_unique_for_overwrite<uint8_t[]>(HashPass::kChunk)};

  Lane() : thread_([this] { Run(); }) {}
  Lane(const Lane&) = delete;
  Lane& operator=(const Lane&) = delete;
  ~Lane() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  void Post(std::function<void()> task) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      tasks_.push_back(std::move(task));
      ++pending_;
    }
    changed_.notify_all();
  }
  // Waits until at most `most` of the tasks posted are not done.
  void WaitFor(size_t most) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this, most] { return pending_ <= most; });
  }

  // The idle lane, or a new one (which may throw std::system_error).
  static std::unique_ptr<Lane> Take() {
    {
      std::lock_guard<std::mutex> lock(IdleMutex());
      if (Idle()) return std::move(Idle());
    }
    return std::make_unique<Lane>();
  }
  // Keeps a lane whose tasks are all done for the next pass, or ends it when
  // one is kept already (passes on other threads at once).
  static void GiveBack(std::unique_ptr<Lane> lane) {
    std::lock_guard<std::mutex> lock(IdleMutex());
    if (!Idle()) Idle() = std::move(lane);
  }

 private:
  static std::mutex& IdleMutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::unique_ptr<Lane>& Idle() {
    static std::unique_ptr<Lane> idle;  // ended with the program
    return idle;
  }

  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return !tasks_.empty() || ending_; });
      if (tasks_.empty()) return;
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      task = nullptr;  // what it holds goes before the task counts as done
      lock.lock();
      --pending_;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_;
  size_t pending_ = 0;  // posted and not done
  bool ending_ = false;
  std::thread thread_;  // last: started once the rest is set up
};

// MD5, the slowest of the three (about as slow as the other two together),
// and the caller's work beside, on a lane; SHA-1 and SHA-256 on the caller's
// thread. The lane's two buffers: it may still be on one chunk while the caller
// reads the next into the other and works on it, so that neither waits for
// the other's chunk unless it is a whole chunk ahead.
class BesidePass : public HashPass {
 public:
  BesidePass() : lane_(Lane::Take()) {}
  ~BesidePass() override {
    lane_->WaitFor(0);
    Lane::GiveBack(std::move(lane_));
  }

  uint8_t* Buffer() override {
    // The buffer of the chunk before last is free once the lane is done with it.
    lane_->WaitFor(1);
    return lane_->buffers[next_ % 2].get();
  }
  void Start(size_t count, std::function<void()> beside) override {
    const uint8_t* bytes = lane_->buffers[next_ % 2].get();
    ++next_;
    lane_->Post([this, bytes, count, beside = std::move(beside)] {
      md5_.Update(bytes, count);
      if (beside) beside();
    });
    sha1_.Update(bytes, count);
    sha256_.Update(bytes, count);
  }
  FileHashes Finish() override {
    lane_->WaitFor(0);
    return {md5_.HexFinal(), sha1_.HexFinal(), sha256_.HexFinal()};
  }

 private:
  Digest md5_{EVP_md5()}, sha1_{EVP_sha1()}, sha256_{EVP_sha256()};
  uint64_t next_ = 0;  // chunks given
  std::unique_ptr<Lane> lane_;
};

}  // namespace

std::unique_ptr<HashPass> MakeHashPass(uint64_t size, Spread spread) {
  // Below this the hand-overs cost about what MD5 beside saves (the lane's
  // thread is started once, for the first file that takes it).
  constexpr uint64_t kWorthAThread = 64 * 1024;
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
