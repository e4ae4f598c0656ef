// The server's local event storage: whether events such as face detections
// are also kept in a local database, where its file lies and how long events
// are kept. It edits the configuration's "localEvents" object as a whole
// ("useLocalStorage", "dbPath", "timeLimit"); other members stay. Without
// analytics modules it neither loads nor saves.
#pragma once

#include <memory>

#include "analytics/widgets/AnalyticsPage.h"

namespace Ui {
class LocalEventsPage;
}

namespace trovix {

class LocalEventsPage final : public AnalyticsPage {
  Q_OBJECT

 public:
  explicit LocalEventsPage(QWidget* parent = nullptr);
  ~LocalEventsPage() override;
  Q_DISABLE_COPY_MOVE(LocalEventsPage)

  // The file the events go to by default: "local-event-storage.db" in the
  // per-user data directory.
  static QString DefaultDatabasePath();

  void Load(const Json::Value& value) override;
  // Writes all three members, also while local storage is off.
  void Save(Json::Value& value) const override;
  using AnalyticsPage::Save;

 public slots:
  // Moves the database file to a directory the user chooses; its name stays.
  void ChooseDirectory();
  // The path and the time limit can be edited while storage is used.
  void UpdateView(bool use);

 private:
  std::unique_ptr<Ui::LocalEventsPage> ui_;
  const bool enabled_;
};

}  // namespace trovix
