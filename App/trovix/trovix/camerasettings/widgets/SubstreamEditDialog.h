// The substream editor of the general page: the main URL above a collapsible
// frame with the medium, low and preview URLs, and the link button of
// synchronous editing (see StringRequestDialog).
#pragma once

#include <QDialog>

#include <memory>

#include <string>
#include <vector>

#include "config/Settings.h"

class QLineEdit;
namespace Ui {
class SubstreamEditDialog;
}

namespace trovix {

class SubstreamEditDialog final : public QDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(SubstreamEditDialog)

 public:
  explicit SubstreamEditDialog(QWidget* parent = nullptr);
  ~SubstreamEditDialog() override;

  // Edits the four URLs; the flags preset the frame and the link button. On
  // OK the trimmed URLs and the flags are written back and true is returned;
  // Cancel writes nothing. A null urls returns false without showing anything.
  bool ExecRequest(Settings::StreamUrls* urls, bool* substreamsShown = nullptr, bool* linked = nullptr);
  // Fills the fields with the URLs, their passwords masked; EditedUrls gives
  // the trimmed texts back with a mask left as it was (or copied to another
  // field by synchronous editing) turned back into the password.
  void ShowUrls(const Settings::StreamUrls& urls);
  Settings::StreamUrls EditedUrls() const;
  void UpdateLinkButton(bool linked);

 public slots:
  void UpdateSubstreamsFrame(bool toggled);
  void UpdateUrls(QString newString);
  void UpdateSyncUrls();

 private:
  std::vector<QLineEdit*> Fields() const;

  std::unique_ptr<Ui::SubstreamEditDialog> ui_;
  bool linked_ = true;
  std::vector<std::string> shownUrls_;  // as ShowUrls was given them, in field order
};

}  // namespace trovix
