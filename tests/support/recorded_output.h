// A recorded stream's writer that keeps what it was told: "begin", "end", or
// a packet "v<decode time in ms, as the archive keeps it>" ("k" for a key
// frame, "a" for sound), each packet's stored time and the clock it was
// written at; it can refuse writes as a full disk or a packet too large does.
#pragma once

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/local_arc/archive.h"
#include "recorder.h"

namespace test_support {

class RecordedOutput : public vs_core::FragmentOutput {
 public:
  struct Log {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
    std::vector<local_arc::FragmentHead> heads;
    std::vector<std::int64_t> stored;  // the wall clock of each video packet written
    struct Written {
      bool video;
      bool key;
      std::int64_t storedUs;
      std::int64_t nowUs;  // the clock the sink gave with it
      std::int32_t tag;    // the packet's first four bytes, -1 for a shorter one
    };
    std::vector<Written> written;
    std::vector<std::size_t> beganAt;  // of each head: how many packets were written before
    int refusals = 0;                  // the next writes that throw
    std::string refusal = "No space left on device";
    int tooLarge = 0;  // the next writes that throw for the packet's size
  };
  explicit RecordedOutput(std::shared_ptr<Log> log) : log_(std::move(log)) {}
  void Begin(const local_arc::FragmentHead& head) override {
    Add("begin");
    std::lock_guard<std::mutex> lock(log_->mutex);
    log_->heads.push_back(head);
    log_->beganAt.push_back(log_->written.size());
  }
  void Write(const vs_core::StoredPacket& stored, std::int64_t nowUs) override {
    std::int64_t decodeUs = 0;  // as the archive keeps it
    {
      std::lock_guard<std::mutex> lock(log_->mutex);
      if (log_->refusals > 0) {
        --log_->refusals;
        throw local_arc::ArchiveError(log_->refusal, ENOSPC);
      }
      if (log_->tooLarge > 0) {
        --log_->tooLarge;
        throw local_arc::ArchiveError("a packet is too large to record", EFBIG);
      }
      if (!log_->heads.empty()) {
        decodeUs = vs_core::ArchivePacket(log_->heads.back(), stored).decodeUs;
        if (stored.video) log_->stored.push_back(stored.storedUs);
        std::int32_t tag = -1;
        if (stored.size >= sizeof tag) std::memcpy(&tag, stored.data, sizeof tag);
        log_->written.push_back({stored.video, stored.keyFrame, stored.storedUs, nowUs, tag});
      }
    }
    Add(std::string(!stored.video ? "a" : stored.keyFrame ? "k" : "v") + std::to_string(decodeUs / 1000));
  }
  void End() override { Add("end"); }

 private:
  void Add(std::string event) {
    {
      std::lock_guard<std::mutex> lock(log_->mutex);
      log_->events.push_back(std::move(event));
    }
    log_->changed.notify_all();
  }
  std::shared_ptr<Log> log_;
};

}  // namespace test_support
