// The settings page of the local event storage, for the whole server. It
// edits the whole "localEvents" object (its key is empty). This build shows
// no controls yet: it keeps the object it is loaded with and saves it back
// unchanged.
#pragma once

#include <QWidget>

#include "analytics/SettingsHolder.h"

namespace trovix {

class LocalEventsPage final : public QWidget, public SettingsHolder {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(LocalEventsPage)

 public:
  explicit LocalEventsPage(QWidget* parent = nullptr);
  ~LocalEventsPage() override;

  std::string GetKey() const override { return std::string(); }
  void Load(const Json::Value& value) override;
  void Save(Json::Value& value) override;
  using SettingsHolder::Save;
};

}  // namespace trovix
