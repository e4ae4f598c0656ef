// A page of the analytics area: a settings page over one member of a JSON
// object (an analytics module's member of the "analytics" object, the module
// object's "core", or a whole object for an empty key). Load and Save work on
// that member; the key-picking holder keeps the page's copy of it for its
// owner: LoadFrom(object) picks the member (or an older name of it) and shows
// it, SavedValue() gives the copy with the widgets written in, so members the
// page does not know survive a save.
//
// A module page in the Analytics tab also gives its row's title and is shown
// either for the whole server (global mode) or for one camera.
#pragma once

#include <json/value.h>

#include <QString>

#include <string>
#include <vector>

#include "analytics/SettingsHolder.h"
#include "config/widgets/SettingsPageBase.h"

namespace trovix {

class CameraPreviewManager;

class AnalyticsPage : public RecordPage<Json::Value> {
  Q_OBJECT

 public:
  // key: the member the page edits, empty for the whole object; aliasKeys:
  // its older names, tried in order when the key is missing.
  AnalyticsPage(QWidget* parent, std::string key, std::vector<std::string> aliasKeys = {});
  ~AnalyticsPage() override;
  Q_DISABLE_COPY_MOVE(AnalyticsPage)

  // The page's row in the module list; module pages only.
  virtual QString GetTitle() const;
  // The server-wide form (true) or the per-camera form; pages with one form
  // ignore it.
  virtual void SetGlobalMode(bool global);
  // The camera dialog's preview; pages without a live picture ignore it.
  virtual void SetPreviewManager(CameraPreviewManager* manager);

  const std::string& GetKey() const { return holder_.Key(); }

  // Keeps the page's member of parent (a null value when it has none) and
  // loads the widgets from it.
  void LoadFrom(const Json::Value& parent);
  // The kept member with the widgets written into a copy of it; the kept
  // member stays as it is.
  Json::Value SavedValue() const;
  // Writes the saved member into parent: an empty one removes the key, and
  // the older names go once the key is there.
  void StoreInto(Json::Value& parent) const;

 private:
  SettingsHolder holder_;
};

}  // namespace trovix
