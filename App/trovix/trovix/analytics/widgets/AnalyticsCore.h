// The editor of an analytics module's "core" object: which stream the module
// analyses, how many frames a second it takes, the smallest input frame, the
// width above which frames are scaled down, and whether and how often it
// reports its frame rate. Module pages and dialogs embed it in their forms
// and load it with LoadFrom(module object), which picks "core"; a save writes
// all seven members and keeps the others.
#pragma once

#include <QMetaType>

#include <memory>

#include "analytics/widgets/AnalyticsPage.h"

namespace Ui {
class AnalyticsCore;
}

namespace trovix {

// The stream a module analyses; the item data of the stream list.
enum StreamType : int { kStreamTypeHigh = 0, kStreamTypeMedium = 1, kStreamTypeLow = 2, kStreamTypeAuto = 3 };

class AnalyticsCore final : public AnalyticsPage {
  Q_OBJECT

 public:
  explicit AnalyticsCore(QWidget* parent);
  ~AnalyticsCore() override;
  Q_DISABLE_COPY_MOVE(AnalyticsCore)

  QString GetTitle() const override;
  // The editor is the same in both modes.
  void SetGlobalMode(bool global) override;
  void Load(const Json::Value& value) override;
  void Save(Json::Value& value) const override;
  using AnalyticsPage::Save;

 public slots:
  // Opens or folds the section.
  void UpdateSubstreamsFrame(bool toggled);
  // The minimum frame size matters only for the automatic choice.
  void UpdateUseStream(int index);
  void UpdateCountFps(bool use);

 private:
  std::unique_ptr<Ui::AnalyticsCore> ui_;
};

}  // namespace trovix

Q_DECLARE_METATYPE(trovix::StreamType)
