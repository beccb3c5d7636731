/*
 * Reads the source on a second thread while the caller works on the piece before. Two slots take
 * turns: the thread fills one that is not ready and marks it, and Next hands it out, then frees it
 * on the following call. Until the thread has been joined, the source and its position are in its
 * hands.
 */
#include "export/read_ahead.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "text/buffer.h"

namespace tarvil {

namespace {

class ReadAheadReader : public PieceReader {
 public:
  ReadAheadReader(Stream& source, int64_t remaining, int32_t piece_size)
      : source_(source),
        remaining_(remaining),
        piece_size_(piece_size),
        room_(2 * static_cast<size_t>(piece_size)) {
    for (int k = 0; k < 2; ++k) slots_[k].piece.bytes = Bytes(k);
    // Started last, once the members it uses are constructed and both slots have their bytes.
    reader_ = std::thread([this] { Read(); });
  }
  ~ReadAheadReader() override { Stop(); }

  const Piece& Next() override {
    std::unique_lock lock(mutex_);
    if (held_) {  // the piece given last is read into again
      slots_[next_].ready = false;
      next_ ^= 1;
      changed_.notify_all();
    }
    Slot& slot = slots_[next_];
    changed_.wait(lock, [&] { return slot.ready || exception_; });
    // A ready slot goes out even when an exception is stored, so pieces read before the throw are
    // not lost.
    if (!slot.ready) std::rethrow_exception(exception_);
    held_ = true;
    return slot.piece;
  }

  void Stop() override {
    // The destructor calls this again after an explicit Stop; the thread is then already joined.
    if (!reader_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    reader_.join();
  }

 private:
  struct Slot {
    Piece piece;
    bool ready = false;  // read, and not yet handed back
  };

  uint8_t* Bytes(int k) {
    return reinterpret_cast<uint8_t*>(room_.data()) + static_cast<size_t>(k) * piece_size_;
  }

  void Read() {
    try {
      for (int k = 0;; k ^= 1) {
        Slot& slot = slots_[k];
        {
          std::unique_lock lock(mutex_);
          changed_.wait(lock, [&] { return !slot.ready || stop_; });
          if (stop_) return;
        }
        // The read runs without the lock: Next does not touch a piece until its slot is ready.
        Piece& piece = slot.piece;
        const auto want = static_cast<int32_t>(std::min<int64_t>(remaining_, piece_size_));
        piece.start = source_.Position();
        piece.got = source_.Read(Bytes(k), want);
        piece.failed = piece.got < want && source_.ReadFailed();
        remaining_ -= piece.got;
        piece.last = piece.got < want || remaining_ == 0;
        {
          std::lock_guard lock(mutex_);
          slot.ready = true;
        }
        changed_.notify_all();
        if (piece.last) return;
      }
    } catch (...) {
      // An exception leaving the thread's function would end the program, so it is kept for Next
      // to rethrow.
      std::lock_guard lock(mutex_);
      exception_ = std::current_exception();
      changed_.notify_all();
    }
  }

  Stream& source_;
  int64_t remaining_;
  const int32_t piece_size_;
  Buffer room_;  // the two pieces' bytes
  Slot slots_[2];
  int next_ = 0;       // the slot Next gives
  bool held_ = false;  // the caller holds slots_[next_]
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
  std::exception_ptr exception_;
  std::thread reader_;
};

}  // namespace

std::unique_ptr<PieceReader> ReadAhead(Stream& source, int64_t remaining, int32_t piece_size) {
  return std::make_unique<ReadAheadReader>(source, remaining, piece_size);
}

}  // namespace tarvil
