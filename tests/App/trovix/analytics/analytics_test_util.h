// What the Qt tests of the analytics pages share: JSON text, the pages'
// widgets by object name, and what the core editor saves from its defaults.
#pragma once

#include <QObject>
#include <QStringList>
#include <QtGlobal>

#include <initializer_list>
#include <string>

#include "qt_json_text.h"

namespace analytics_test {

inline Json::Value ParseJson(const std::string& text) { return test_support::ParseQtTestJson(text); }

// The widget of the name below the parent; a missing one ends the test.
template <class T>
T* Child(const QObject& parent, const char* name) {
  T* child = parent.findChild<T*>(QLatin1String(name));
  if (child == nullptr) qFatal("no child %s", name);
  return child;
}

// UTF-8 texts as a list.
inline QStringList Texts(std::initializer_list<const char*> texts) {
  QStringList list;
  for (const char* text : texts) list << QString::fromUtf8(text);
  return list;
}

// The "core" object of the core editor's defaults.
constexpr char kCoreDefaults[] = R"({"fps_limit": 0, "use_stream": "high", "min_input_frame_width": 0,
  "min_input_frame_height": 0, "downscale_width_limit": 0, "count_fps": true, "fps_report_period_ms": 5000})";

}  // namespace analytics_test
