// Renders every registered scene (or those named on the command line) to PNG
// files, and fails for a window that does not fit the smallest screen the
// desktop is made for:
//   trovix_screens [--output DIR] [--list] [NAME...]
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <vector>

#include "screens.h"

namespace screens {
namespace {

// The smallest screen the desktop program is made for.
constexpr QSize kSmallestScreen(1024, 768);

// Why the window would not fit the smallest screen; empty when it fits. On a
// screen of at least that size the whole window must be on it, too.
QString Misfit(const QWidget& window) {
  const QRect frame = window.frameGeometry();
  if (frame.width() > kSmallestScreen.width() || frame.height() > kSmallestScreen.height()) {
    return QStringLiteral("is %1x%2 px, larger than %3x%4")
        .arg(frame.width())
        .arg(frame.height())
        .arg(kSmallestScreen.width())
        .arg(kSmallestScreen.height());
  }
  const QScreen* screen = window.screen();
  if (screen == nullptr || screen->size().width() < kSmallestScreen.width() ||
      screen->size().height() < kSmallestScreen.height()) {
    return QString();
  }
  const QRect area = screen->availableGeometry();
  if (!area.contains(frame)) {
    return QStringLiteral("reaches past the screen (%1,%2 %3x%4 on %5x%6)")
        .arg(frame.x())
        .arg(frame.y())
        .arg(frame.width())
        .arg(frame.height())
        .arg(area.width())
        .arg(area.height());
  }
  return QString();
}

std::map<std::string, MakeWindow>& Registry() {
  static std::map<std::string, MakeWindow> scenes;
  return scenes;
}

// What the screen shows of the window; the widget's own rendering where the
// platform cannot read the screen back (offscreen).
QPixmap Grab(QWidget& window) {
  QPixmap shot;
  if (QScreen* screen = window.screen(); screen && QGuiApplication::platformName() != QStringLiteral("offscreen")) {
    shot = screen->grabWindow(window.winId());
  }
  return shot.isNull() ? window.grab() : shot;
}

bool Render(const std::string& name, const MakeWindow& make, const QDir& output) {
  std::unique_ptr<QWidget> window = make();
  window->show();
  if (!QTest::qWaitForWindowExposed(window.get())) {
    std::fprintf(stderr, "screens: %s: the window was never shown\n", name.c_str());
    return false;
  }
  QTest::qWait(50);  // lets layouts and deferred paints settle
  const QString path = output.filePath(QString::fromStdString(name) + QStringLiteral(".png"));
  if (!Grab(*window).save(path)) {
    std::fprintf(stderr, "screens: cannot write %s\n", path.toLocal8Bit().constData());
    return false;
  }
  std::printf("%s\n", path.toLocal8Bit().constData());
  if (const QString misfit = Misfit(*window); !misfit.isEmpty()) {
    std::fprintf(stderr, "screens: %s: the window %s\n", name.c_str(), misfit.toLocal8Bit().constData());
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<QWidget> WithModalOver(std::unique_ptr<QWidget> window, const std::function<void()>& open) {
  window->show();
  static_cast<void>(QTest::qWaitForWindowExposed(window.get()));
  QPixmap shot;
  QWidget* over = window.get();
  QTimer::singleShot(0, over, [over, &shot] {
    QWidget* box = nullptr;
    static_cast<void>(QTest::qWaitFor([over, &box] {
      box = QApplication::activeModalWidget();
      return box != nullptr && box != over;
    }));
    if (box == nullptr || box == over) return;
    static_cast<void>(QTest::qWaitForWindowExposed(box));
    QTest::qWait(100);  // lets the window manager place the box
    const QRect frame = over->frameGeometry().united(box->frameGeometry());
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
      shot = over->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    }
    if (shot.isNull()) shot = box->grab();
    QTest::keyClick(box, Qt::Key_Escape);
  });
  open();
  auto picture = std::make_unique<QLabel>();
  picture->setPixmap(shot);
  picture->setFixedSize(shot.size() / shot.devicePixelRatio());
  return picture;
}

Scene::Scene(std::string name, MakeWindow make) {
  if (!Registry().emplace(name, std::move(make)).second) {
    throw std::logic_error("screens: two scenes named " + name);
  }
}

}  // namespace screens

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QString output = QStringLiteral("screens");
  bool list = false;
  std::vector<std::string> wanted;
  const QStringList args = app.arguments().mid(1);
  for (int i = 0; i < args.size(); ++i) {
    if (args[i] == QStringLiteral("--output") && i + 1 < args.size()) {
      output = args[++i];
    } else if (args[i] == QStringLiteral("--list")) {
      list = true;
    } else if (args[i].startsWith(QLatin1Char('-'))) {
      std::fprintf(stderr, "usage: trovix_screens [--output DIR] [--list] [NAME...]\n");
      return 2;
    } else {
      wanted.push_back(args[i].toStdString());
    }
  }
  const auto& scenes = screens::Registry();
  for (const std::string& name : wanted) {
    if (!scenes.count(name)) {
      std::fprintf(stderr, "screens: no scene named %s\n", name.c_str());
      return 2;
    }
  }
  if (list) {
    for (const auto& scene : scenes) std::printf("%s\n", scene.first.c_str());
    return 0;
  }
  const QDir dir(output);
  if (!QDir().mkpath(output)) {
    std::fprintf(stderr, "screens: cannot create %s\n", output.toLocal8Bit().constData());
    return 1;
  }
  bool ok = true;
  for (const auto& [name, make] : scenes) {
    if (wanted.empty() || std::find(wanted.begin(), wanted.end(), name) != wanted.end()) {
      ok = screens::Render(name, make, dir) && ok;
    }
  }
  return ok ? 0 : 1;
}
