// Renders every registered scene (or those named on the command line) to PNG
// files:
//   trovix_screens [--output DIR] [--list] [NAME...]
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <vector>

#include "screens.h"

namespace screens {
namespace {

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
  return true;
}

}  // namespace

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
