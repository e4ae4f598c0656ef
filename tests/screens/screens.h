// Pictures of the desktop program's windows, for people to look at.
//
// Each area adds a file of scenes to this program (see CMakeLists.txt). A
// scene builds one window in one state; the program shows it, waits until it
// is on the screen and saves what the screen shows as <name>.png:
//
//   static const screens::Scene kScenes[] = {
//       {"version_info_checking", [] { ... return window; }},
//   };
//
// scripts/screens runs every scene under Xvfb into build/screens/.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

namespace screens {

using MakeWindow = std::function<std::unique_ptr<QWidget>()>;

// Registers the scene when the program starts; names are unique.
struct Scene {
  Scene(std::string name, MakeWindow make);
};

// What the screen shows of the window with the modal box that `open` puts
// over it (the box runs its own event loop inside `open`): the window is
// shown, `open` runs, and once the box is on the screen the picture is taken
// of both, the box then closed as Escape closes it. The scene shows the
// picture.
std::unique_ptr<QWidget> WithModalOver(std::unique_ptr<QWidget> window, const std::function<void()>& open);

// The path of the tests' video clip (H.264 with sound), made on first use
// when the tests' set-up has not made it yet.
std::string TestClip();

}  // namespace screens
