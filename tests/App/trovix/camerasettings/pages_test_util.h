// What the tests of the Recording, Schedule, Motion detector and PTZ pages
// share: records to load into the real dialog and ways to reach its pages'
// widgets by name.
#pragma once

#include <QComboBox>
#include <QStringList>
#include <QTabWidget>
#include <QtTest>

#include "camerasettings/widgets/DeviceSettingsDialog.h"
#include "config/ApplicationSettings.h"
#include "config/Settings.h"
#include "config/widgets/SettingsPageBase.h"

namespace pages_test {

inline utils::EntityId Id(int value) { return utils::EntityId::FromInt(value); }

// What a page writes over the record it is given (a default one unless said).
inline trovix::Settings Saved(const trovix::RecordPage<trovix::Settings>& page,
                              trovix::Settings record = trovix::Settings()) {
  page.Save(record);
  return record;
}

// A camera of no catalogue maker whose substream URLs are its own: medium
// and low exist only when given.
inline trovix::Settings IpCamera(bool medium = false, bool low = false) {
  trovix::Settings s;
  s.common.deviceType = trovix::Settings::kDeviceIpCamera;
  s.common.id = Id(5);
  s.common.name = QStringLiteral("Gate");
  s.common.archiveId = Id(1);
  s.streamUrls.urlHigh = QStringLiteral("rtsp://127.0.0.1:8554/main");
  if (medium) s.streamUrls.urlMedium = QStringLiteral("rtsp://127.0.0.1:8554/medium");
  if (low) s.streamUrls.urlLow = QStringLiteral("rtsp://127.0.0.1:8554/low");
  s.connection.syncSubstreams = false;
  s.connection.showSubstreamsSettings = true;
  return s;
}

// A DVR/NVR of no catalogue maker, without channels.
inline trovix::Settings Dvr() {
  trovix::Settings s;
  s.common.deviceType = trovix::Settings::kDeviceDvr;
  s.common.id = Id(8);
  s.common.name = QStringLiteral("Hall");
  s.common.archiveId = Id(1);
  s.common.ip = QStringLiteral("127.0.0.1");
  return s;
}

// Adds an archive: local (a folder) unless a path names a device's URL.
inline void AddArchive(trovix::ApplicationSettings& app, int id, const QString& name, bool use = true,
                       const QString& url = QString()) {
  trovix::ApplicationSettings::Archive archive;
  archive.id = Id(id);
  archive.name = name;
  archive.useArchive = use;
  archive.isLocal = url.isEmpty();
  archive.path = url.isEmpty() ? QStringLiteral("/var/lib/trovix/") + name : url;
  app.archives[archive.id] = archive;
}

// One local archive "Main" (id 1) in use, the default.
inline trovix::ApplicationSettings WithArchives() {
  trovix::ApplicationSettings app;
  AddArchive(app, 1, QStringLiteral("Main"));
  app.archives[Id(1)].isDefault = true;
  return app;
}

template <class T>
T* Child(const QObject& parent, const char* name) {
  T* child = parent.findChild<T*>(QString::fromLatin1(name));
  if (child == nullptr) qWarning("no child %s", name);
  return child;
}

inline QStringList Entries(const QComboBox* combo) {
  QStringList texts;
  for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
  return texts;
}

inline bool ShowTab(trovix::DeviceSettingsDialog& dialog, const QString& title) {
  auto* tabs = Child<QTabWidget>(dialog, "tabPages");
  for (int i = 0; i < tabs->count(); ++i) {
    if (tabs->tabText(i) == title) {
      tabs->setCurrentIndex(i);
      return true;
    }
  }
  return false;
}

}  // namespace pages_test
