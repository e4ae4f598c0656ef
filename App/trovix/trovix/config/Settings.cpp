#include "config/Settings.h"

#include "video_server_lite/camera_schedules.h"

#include <algorithm>

Settings::Detector::Detector() { utils::MakeWeekSchedule(utils::kActionRecordOnMotion, schedule); }

Settings::Settings() {
  // Registered by name on first use so that the record travels in item data
  // and queued calls.
  static const int kMetaTypeIds[] = {qRegisterMetaType<Settings>("Settings"),
                                     qRegisterMetaType<Settings::PreviewState>("Settings::PreviewState")};
  (void)kMetaTypeIds;
}

const QStringList& RecordQualityNames() {
  static const QStringList kNames = {QStringLiteral("High"), QStringLiteral("Medium"),
                                     QStringLiteral("High+Medium"), QStringLiteral("Low"),
                                     QStringLiteral("High+Low")};
  return kNames;
}

QString RecordQualityName(int index) {
  const QStringList& names = RecordQualityNames();
  return names.at(std::clamp(index, 0, static_cast<int>(names.size()) - 1)).toLower();
}

int RecordQualityIndex(const QString& quality) {
  if (quality.isEmpty()) return -1;
  // Each part capitalised, so "high+LOW" finds "High+Low"; empty parts stay,
  // so "high+" finds nothing.
  QStringList parts = quality.toLower().split(QLatin1Char('+'));
  for (QString& part : parts) {
    if (!part.isEmpty()) part[0] = part[0].toUpper();
  }
  const int index = RecordQualityNames().indexOf(parts.join(QLatin1Char('+')));
  return index < 0 ? 0 : index;
}
