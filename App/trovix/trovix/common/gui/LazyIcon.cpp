#include "common/gui/LazyIcon.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDataStream>
#include <QFileInfo>
#include <QIconEngine>
#include <QPainter>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace trovix {

namespace {

// Whether QIcon reads the file with its pixmap engine: an image format with
// no icon engine of its own.
bool IsPixmapFile(const QString& name) {
  const QString suffix = QFileInfo(name).suffix();
  for (const char* format : {"png", "gif", "jpg", "jpeg", "bmp", "ico", "xpm"}) {
    if (suffix.compare(QLatin1String(format), Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

// Keeps what QIcon::addFile was given and builds the real icon from it on the
// first question that needs the images; every answer is the real icon's.
class LazyIconEngine final : public QIconEngine {
 public:
  struct File {
    QString name;
    QSize size;
    QIcon::Mode mode;
    QIcon::State state;
  };

  explicit LazyIconEngine(std::vector<File> files) : files_(std::move(files)) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    // QIcon::paint has already fitted the rectangle to the icon's size, and
    // fitting it again changes nothing.
    Icon().paint(painter, rect, Qt::AlignCenter, mode, state);
  }

  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return Icon().actualSize(size, mode, state);
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return Icon().pixmap(size, mode, state);
  }

  void addPixmap(const QPixmap& pixmap, QIcon::Mode mode, QIcon::State state) override {
    Icon().addPixmap(pixmap, mode, state);
  }

  void addFile(const QString& fileName, const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    if (icon_) {
      icon_->addFile(fileName, size, mode, state);
    } else {
      files_.push_back({fileName, size, mode, state});
    }
  }

  // The real engine's key and data, so that a streamed icon reads back as
  // the real one.
  QString key() const override {
    QByteArray bytes = Streamed(QDataStream::Qt_DefaultCompiledVersion);
    QDataStream in(&bytes, QIODevice::ReadOnly);
    QString realKey;
    in >> realKey;
    return realKey;
  }

  bool write(QDataStream& out) const override {
    QByteArray bytes = Streamed(out.version());
    QDataStream in(&bytes, QIODevice::ReadOnly);
    in.setVersion(out.version());
    QString realKey;
    in >> realKey;
    const auto skipped = static_cast<int>(in.device()->pos());
    const int length = bytes.size() - skipped;
    return out.writeRawData(bytes.constData() + skipped, length) == length;
  }

  QIconEngine* clone() const override {
    auto* copy = new LazyIconEngine(files_);
    copy->icon_ = icon_;
    return copy;
  }

  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) const override {
    return Icon().availableSizes(mode, state);
  }

  QString iconName() const override { return Icon().name(); }

  void virtual_hook(int id, void* data) override {
    switch (id) {
      case AvailableSizesHook: {
        auto& argument = *static_cast<AvailableSizesArgument*>(data);
        argument.sizes = Icon().availableSizes(argument.mode, argument.state);
        break;
      }
      case IconNameHook: *static_cast<QString*>(data) = Icon().name(); break;
      case IsNullHook: *static_cast<bool*>(data) = IsNull(); break;
      default: QIconEngine::virtual_hook(id, data); break;
    }
  }

 private:
  // Widgets ask before they draw (a tool button lays out as text only
  // without an icon, a window takes its icon only when there is one). QIcon's
  // pixmap engine is an icon from its first file name on, whatever the file
  // holds, so the answer needs no reading.
  bool IsNull() const { return icon_ ? icon_->isNull() : false; }

  QIcon& Icon() const {
    if (!icon_) {
      icon_.emplace();
      for (const File& file : files_) icon_->addFile(file.name, file.size, file.mode, file.state);
      files_.clear();
    }
    return *icon_;
  }

  QByteArray Streamed(int version) const {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(version);
    out << Icon();
    return bytes;
  }

  mutable std::vector<File> files_;
  mutable std::optional<QIcon> icon_;
};

}  // namespace

QIcon LazyIcon(const QString& fileName) { return LazyIcon(QStringList(fileName)); }

QIcon LazyIcon(const QStringList& fileNames) {
  std::vector<LazyIconEngine::File> files;
  for (const QString& name : fileNames) {
    // QIcon::addFile ignores an empty name.
    if (!name.isEmpty()) files.push_back({name, QSize(), QIcon::Normal, QIcon::Off});
  }
  if (files.empty()) return QIcon();
  // Read at once: with high-DPI pixmaps QIcon scales sizes by the device
  // pixel ratio before asking its engine, and the real icon inside would
  // scale them once more; and a file that QIcon gives to an icon engine of
  // its own (SVG) has answers only that engine knows.
  const bool pixmapFiles =
      std::all_of(files.begin(), files.end(), [](const LazyIconEngine::File& file) { return IsPixmapFile(file.name); });
  if (!pixmapFiles || QCoreApplication::testAttribute(Qt::AA_UseHighDpiPixmaps)) {
    QIcon icon;
    for (const LazyIconEngine::File& file : files) icon.addFile(file.name);
    return icon;
  }
  return QIcon(new LazyIconEngine(std::move(files)));
}

}  // namespace trovix
