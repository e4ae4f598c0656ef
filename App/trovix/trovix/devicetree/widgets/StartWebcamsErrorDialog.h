// Tells the user which webcams failed to start capturing video, and the
// collector that shows it once after the last of a known number of start
// results when at least one failed.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <memory>

#include "devicetree/CameraHolders.h"

namespace Ui {
class StartWebcamsErrorDialog;
}

namespace trovix {

// Where the webcam-sharing tool that the dialog suggests can be found.
extern const char kWebcamSharingToolUrl[];

class StartWebcamsErrorDialog final : public QDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(StartWebcamsErrorDialog)

 public:
  explicit StartWebcamsErrorDialog(QWidget* parent = nullptr);
  ~StartWebcamsErrorDialog() override;

  // The names of the webcams that failed, in order (plain text).
  void SetWebcams(const QStringList& names);

 private:
  std::unique_ptr<Ui::StartWebcamsErrorDialog> ui_;
};

class StartWebcamsErrorCollector {
 public:
  StartWebcamsErrorCollector(unsigned expected, QWidget* parent);

  // One webcam's start has finished. After the expected number of results,
  // when some failed and the parent is visible and not minimised, the dialog
  // lists them; it is shown at most once.
  void AddResult(const WebcamHolder& holder, bool failed);

  bool WasShown() const { return shown_; }

 private:
  unsigned expected_;
  QPointer<QWidget> parent_;
  bool shown_ = false;
  unsigned received_ = 0;
  QStringList failed_;
};

}  // namespace trovix
