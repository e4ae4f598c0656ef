/*
 * Plays a progress animation for as long as the modal loop runs: exec starts it, and done, which
 * accept and reject both go through, stops it.
 */
#include "camerasettings/WaitingWidget.h"

#include <QMovie>

#include "ui_WaitingWidget.h"

WaitingWidget::WaitingWidget(QWidget* parent)
    : QDialog(parent),
      ui_(new Ui::WaitingWidget),
      movie_(new QMovie(QStringLiteral(":/trovix/app_resources/animated_progress.gif"), "GIF", this)) {
  ui_->setupUi(this);
  setWindowFlags(Qt::SplashScreen);
  movie_->setScaledSize(QSize(32, 32));
  ui_->label_icon->setMovie(movie_);
  adjustSize();
}

// The movie is a child of the dialog and goes with it.
WaitingWidget::~WaitingWidget() { delete ui_; }

int WaitingWidget::exec() {
  movie_->start();
  adjustSize();
  return QDialog::exec();
}

void WaitingWidget::done(int result) {
  movie_->stop();
  QDialog::done(result);
}
