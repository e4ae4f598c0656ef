// Reads the archive size of folders on a thread of its own, so that no
// window waits for a database while the user types a path. Only the folder
// asked for last matters: a request not started yet is replaced, and a read
// under way for another folder is cut short. Each result goes into the
// archive-size cache and is then handed out by Read() on the reader's own
// thread. The reader owns its thread, and stops and joins it when it goes.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

#include "appsettings/ArchiveFolderCheck.h"

namespace trovix {

class ArchiveSizeReader final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(ArchiveSizeReader)

 public:
  // How a folder's archive size is read, on the reader's thread.
  using ReadFunction = std::function<ArchiveSize(const QString& folder, const std::atomic<bool>* cancel)>;

  explicit ArchiveSizeReader(QObject* parent = nullptr, ReadFunction read = ReadArchiveSize);
  ~ArchiveSizeReader() override;

  // Asks for the folder's archive size; Read() follows unless another folder
  // is asked for first.
  void Request(const QString& folder);

 signals:
  void Read(const QString& folder, int gigabytes, bool unreadable);

 private:
  // The reader thread's loop.
  void Run();

  class Private;
  std::unique_ptr<Private> d_;
};

}  // namespace trovix
