/*
 * Polls a pemu endpoint for snapshots and hands each picture to a handler until the handler
 * accepts one or the task is stopped. A response either sets the picture format, delivers a
 * picture or reports an error; errors and refused pictures lead to a delayed new request. The
 * mutex guards the current request and the stopped flag, which the caller and the endpoint's
 * callbacks share. The target must be set before Begin, since the first request already carries
 * it. Callers own a thin wrapper whose destruction stops the polling.
 */
#include <stdexcept>

#include "attach/pemu_processor.h"
#include "platform/vscore/utils/mutex.h"
#include "platform/vscore/utils/string_pair_list.h"
#include "platform/vscore/utils/url.h"
#include "ulxlog/log.h"

namespace vs_attach_utils {
namespace {

constexpr int kRepeatMs = 1000;
// The options of the snapshot request.
constexpr int kSnapshotMode = 2;
constexpr int kSnapshotPriority = 0;

// A member of a msgpack map by its exact key text: the first match; null when
// none.
const msgpack::object* Member(const msgpack::object& map, const char* key) {
  // The caller must have checked that the object is a map, because the union is read here without
  // looking at its type.
  for (std::uint32_t i = 0; i < map.via.map.size; ++i) {
    const msgpack::object_kv& entry = map.via.map.ptr[i];
    if (entry.key.type == msgpack::type::STR && std::string(entry.key.via.str.ptr, entry.key.via.str.size) == key) {
      return &entry.val;
    }
  }
  return nullptr;
}

// A member that must be there with the type.
const msgpack::object& Required(const msgpack::object& map, const char* key, msgpack::type::object_type type) {
  const msgpack::object* member = Member(map, key);
  if (!member || member->type != type) throw msgpack::type_error();
  return *member;
}

// Treats a missing or non-string member as empty text, so optional fields need no check by the
// caller.
std::string Text(const msgpack::object* value) {
  if (!value || value->type != msgpack::type::STR) return std::string();
  return std::string(value->via.str.ptr, value->via.str.size);
}

class PemuQrTask : public std::enable_shared_from_this<PemuQrTask> {
 public:
  PemuQrTask(std::shared_ptr<pemu::Endpoint> endpoint, QrTask::Handler onData, std::uint64_t maxSize)
      : endpoint_(std::move(endpoint)), onData_(std::move(onData)), maxSize_(maxSize) {}
  ~PemuQrTask() { Stop(); }

  void SetTarget(std::string target) { target_ = std::move(target); }
  // Sends the first request; false when none could be created.
  bool Begin() {
    utils::ScopedLock<utils::Mutex> lock(mutex_);
    current_ = SendSnapshotRequest();
    return current_ != nullptr;
  }

  // Ends polling for good; again does nothing more.
  void Stop() {
    std::shared_ptr<pemu::Request> taken;
    {
      utils::ScopedLock<utils::Mutex> lock(mutex_);
      taken = std::move(current_);
      current_.reset();
      stopped_ = true;
    }
    // Cancel runs on the local copy once the mutex is released; a second Stop finds no request and
    // skips it.
    if (taken) taken->Cancel();
  }

 private:
  // Under the mutex.
  std::shared_ptr<pemu::Request> SendSnapshotRequest() {
    pemu::Request::Data data("snapshot", 3);
    auto& packer = data.GetPacker();
    packer.pack(std::string("target"));
    packer.pack(target_);
    packer.pack(std::string("profile"));
    packer.pack(profile_);
    packer.pack(std::string("buffer_time"));
    packer.pack(0u);
    // The callback holds a strong reference, so the task outlives its request. This needs the task
    // to be owned by a shared_ptr already, which make_shared in CreatePemuQrTask provides.
    std::shared_ptr<PemuQrTask> self = shared_from_this();
    return endpoint_->Send(
        std::move(data), [self](const std::shared_ptr<pemu::Request>& request) { self->OnVideoGetResponse(request); },
        kSnapshotMode, kSnapshotPriority, pemu::Window());
  }

  void OnVideoGetResponse(const std::shared_ptr<pemu::Request>& request) {
    pemu::Response response;
    const int status = request->Wait(response, 0, 0);
    // Just kStatusOk passes here; an accepted status is logged and retried like an error.
    if (status != pemu::kStatusOk) {
      ULX_ERROR(attach_pemu) << "<" << name_ << "> OnVideoGetResponse: " << request->GetName() << ": error: " << status;
      ScheduleNextRequest();
      return;
    }
    const msgpack::object top = response.AsObject();
    if (top.type != msgpack::type::MAP) throw msgpack::type_error();
    const msgpack::object& data = Required(top, "data", msgpack::type::MAP);
    const std::string type = Text(Member(data, "type"));
    if (type == "v_info") {
      const std::string codec = Text(Member(data, "codec"));
      // The format is kept for the pictures that come later. No new request is scheduled, so the
      // current one stays open for them.
      format_ = codec == "jpeg" ? QrData::kJpeg : codec == "text" ? QrData::kText : QrData::kUnknown;
      return;
    }
    if (type != "video") return;
    const msgpack::object& payload = Required(data, "payload", msgpack::type::BIN);
    if (payload.via.bin.size > maxSize_) {
      ULX_ERROR(attach_pemu) << "<" << name_ << "> OnVideoGetResponse: " << request->GetName()
                             << ": snapshot size exceeds the limit: " << payload.via.bin.size;
      // Polling goes on: one oversized picture must not end it for good.
      ScheduleNextRequest();
      return;
    }
    // The bytes are not copied: the snapshot points into the payload of the local response, so a
    // handler must copy whatever it keeps.
    const QrData snapshot{reinterpret_cast<const unsigned char*>(payload.via.bin.ptr), payload.via.bin.size, format_};
    // The mutex is not held during the handler. If the task is stopped meanwhile and the handler
    // returns false, ScheduleNextRequest sees the stopped flag and schedules nothing.
    if (onData_(snapshot)) {
      Stop();
    } else {
      ScheduleNextRequest();
    }
  }

  void ScheduleNextRequest() {
    {
      utils::ScopedLock<utils::Mutex> lock(mutex_);
      if (current_) current_->Cancel();
      current_.reset();
      if (stopped_) return;
    }
    // A weak reference keeps a waiting timer from prolonging the life of a task nobody else holds.
    std::weak_ptr<PemuQrTask> weak = weak_from_this();
    endpoint_->CallDelayed([weak] { StartNextRequest(weak); }, kRepeatMs);
  }

  static void StartNextRequest(const std::weak_ptr<PemuQrTask>& weak) {
    // Declared before the lock so that it is released after it: if this is the last reference, the
    // destructor calls Stop, which takes the same mutex.
    const std::shared_ptr<PemuQrTask> task = weak.lock();
    if (!task) return;
    utils::ScopedLock<utils::Mutex> lock(task->mutex_);
    // Stop may have run during the delay. Checking the flag and storing the new request under one
    // lock means that Stop either prevents the request or finds it to cancel.
    if (task->stopped_) return;
    task->current_ = task->SendSnapshotRequest();
    if (!task->current_) {
      task->stopped_ = true;
      ULX_ERROR(attach_pemu) << "<" << task->name_ << "> StartNextRequest: failed to create request";
    }
  }

  utils::Mutex mutex_;
  std::shared_ptr<pemu::Request> current_;
  const std::shared_ptr<pemu::Endpoint> endpoint_;
  const QrTask::Handler onData_;
  const std::uint64_t maxSize_;
  const std::string profile_ = "qr";
  std::string target_;
  bool stopped_ = false;
  int format_ = QrData::kUnknown;
  const std::string name_ = "PemuQrTask";
};

class PemuQrTaskWrapper : public QrTask {
 public:
  explicit PemuQrTaskWrapper(std::shared_ptr<PemuQrTask> task) : task_(std::move(task)) {}
  // Dropping the pointer alone would not end polling, because a sent request's callback also
  // refers to the task.
  ~PemuQrTaskWrapper() override { task_->Stop(); }
  void Cancel() override { task_->Stop(); }
  // Does not wait for a picture; it ends polling just as Cancel does.
  void Wait() override { task_->Stop(); }

 private:
  std::shared_ptr<PemuQrTask> task_;
};

}  // namespace

std::unique_ptr<QrTask> CreatePemuQrTask(const QrTask::Params& params, QrTask::Handler onData,
                                         const utils::PropertyMap& services) {
  try {
    auto task = std::make_shared<PemuQrTask>(CreatePemuEndpoint(params.snapshotUrl, services), std::move(onData),
                                             params.maxSnapshotSize);
    utils::Url url;
    if (!url.Parse(params.snapshotUrl, true)) {
      throw std::runtime_error("got invalid url: " + utils::PrepareUrlForLogging(params.snapshotUrl));
    }
    utils::StringPairList query;
    url.DissectQuery(&query);
    std::string target;
    // The return value is ignored, so a URL without a target is not refused here.
    query.Value("target", &target);
    task->SetTarget(target);
    // Made before Begin, so a failed start destroys the wrapper on the way out and stops the task.
    auto wrapper = std::make_unique<PemuQrTaskWrapper>(task);
    if (!task->Begin()) throw std::runtime_error("failed to create request");
    return wrapper;
  } catch (const std::exception& e) {
    ULX_ERROR(attach_pemu) << "CreatePemuQrTask: exception: " << e.what();
    return nullptr;
  }
}

}  // namespace vs_attach_utils
