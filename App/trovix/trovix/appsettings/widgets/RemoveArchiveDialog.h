// The Yes/No question asked before a local archive is removed: it offers the
// archive that is to receive the cameras recording into it, and to delete
// the archive's folder. It only collects the answers.
#pragma once

#include <QDialog>

#include <memory>

#include "config/ApplicationSettings.h"

namespace Ui {
class RemoveArchiveDialog;
}

namespace trovix {

class RemoveArchiveDialog final : public QDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(RemoveArchiveDialog)

 public:
  // Both records are read only here.
  RemoveArchiveDialog(const ApplicationSettings::Archive& archive, const ApplicationSettings& settings,
                      QWidget* parent);
  ~RemoveArchiveDialog() override;

  // The archive chosen to receive the cameras; none when none is offered.
  utils::EntityId GetTargetArchive() const;
  bool IsRemoveFolderChecked() const;

 private:
  std::unique_ptr<Ui::RemoveArchiveDialog> ui_;
};

}  // namespace trovix
