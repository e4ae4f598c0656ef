#include "appsettings/ArchiveSizeReader.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace trovix {

class ArchiveSizeReader::Private {
 public:
  explicit Private(ReadFunction function) : read(std::move(function)) {}

  ReadFunction read;
  std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  std::optional<QString> wanted;  // asked for, not started
  QString reading;                // under way; null when none is
  std::atomic<bool> cancel{false};
  std::thread thread;
};

ArchiveSizeReader::ArchiveSizeReader(QObject* parent, ReadFunction read)
    : QObject(parent), d_(std::make_unique<Private>(std::move(read))) {}

ArchiveSizeReader::~ArchiveSizeReader() {
  {
    const std::lock_guard<std::mutex> lock(d_->mutex);
    d_->stopping = true;
    d_->cancel = true;
  }
  d_->wake.notify_all();
  if (d_->thread.joinable()) d_->thread.join();
}

void ArchiveSizeReader::Request(const QString& folder) {
  {
    const std::lock_guard<std::mutex> lock(d_->mutex);
    if (!d_->reading.isNull() && d_->reading != folder) d_->cancel = true;
    if (!d_->reading.isNull() && d_->reading == folder && !d_->cancel) {
      d_->wanted.reset();  // the read under way is the one wanted
      return;
    }
    d_->wanted = folder;
    if (!d_->thread.joinable()) d_->thread = std::thread(&ArchiveSizeReader::Run, this);
  }
  d_->wake.notify_one();
}

void ArchiveSizeReader::Run() {
  for (;;) {
    QString folder;
    {
      std::unique_lock<std::mutex> lock(d_->mutex);
      d_->wake.wait(lock, [this] { return d_->stopping || d_->wanted.has_value(); });
      if (d_->stopping) return;
      folder = *d_->wanted;
      d_->wanted.reset();
      d_->reading = folder;
      d_->cancel = false;
    }
    const ArchiveSize size = d_->read(folder, &d_->cancel);
    {
      const std::lock_guard<std::mutex> lock(d_->mutex);
      d_->reading = QString();
      if (d_->stopping) return;
      if (d_->cancel) continue;  // cut short: no result
    }
    RememberArchiveSize(folder, size);
    // The destructor joins this thread before the object goes, and calls
    // posted to the object go with it.
    QMetaObject::invokeMethod(
        this, [this, folder, size] { emit Read(folder, size.gigabytes, size.unreadable); }, Qt::QueuedConnection);
  }
}

}  // namespace trovix
