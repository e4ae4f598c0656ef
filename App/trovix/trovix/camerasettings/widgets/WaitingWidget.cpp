#include "camerasettings/widgets/WaitingWidget.h"

#include <QMovie>

#include "ui_WaitingWidget.h"

namespace trovix {

WaitingWidget::WaitingWidget(QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::WaitingWidget>()),
      movie_(new QMovie(QStringLiteral(":/trovix/app_resources/animated_progress.gif"), "GIF", this)) {
  ui_->setupUi(this);
  setWindowFlags(Qt::SplashScreen);
  movie_->setScaledSize(QSize(32, 32));
  ui_->label_icon->setMovie(movie_);
  adjustSize();
}

WaitingWidget::~WaitingWidget() = default;

int WaitingWidget::exec() {
  movie_->start();
  adjustSize();
  // Shown before the modal loop: showing a splash-screen window runs pending
  // events while no application loop runs yet, and the task's end or the user
  // may close the dialog right then. QDialog::exec would then wait for good on
  // a dialog that is already closed.
  setAttribute(Qt::WA_ShowModal, true);
  setResult(0);
  show();
  if (!isVisible()) return result();
  return QDialog::exec();
}

void WaitingWidget::done(int result) {
  movie_->stop();
  QDialog::done(result);
}

}  // namespace trovix
