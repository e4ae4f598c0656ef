#include "modal_answerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTest>

namespace test_support {

namespace {

QString WithoutMnemonic(QString text) {
  // "&&" stands for a literal ampersand; a single one marks the mnemonic.
  text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  text.remove(QLatin1Char('&'));
  text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
  return text;
}

QMessageBox::ButtonRole RoleOf(QDialog* dialog, QAbstractButton* button) {
  if (auto* box = qobject_cast<QMessageBox*>(dialog)) return box->buttonRole(button);
  for (auto* buttons : dialog->findChildren<QDialogButtonBox*>()) {
    const auto role = buttons->buttonRole(button);
    if (role != QDialogButtonBox::InvalidRole) return static_cast<QMessageBox::ButtonRole>(role);
  }
  return QMessageBox::InvalidRole;
}

QList<QAbstractButton*> ButtonsOf(QDialog* dialog) {
  if (auto* box = qobject_cast<QMessageBox*>(dialog)) return box->buttons();
  QList<QAbstractButton*> result;
  for (auto* buttons : dialog->findChildren<QDialogButtonBox*>()) result += buttons->buttons();
  if (result.isEmpty()) {
    for (auto* button : dialog->findChildren<QPushButton*>()) result += button;
  }
  return result;
}

bool IsWatched(QObject* object) {
  auto* dialog = qobject_cast<QDialog*>(object);
  return dialog != nullptr && dialog->isWindow() && dialog->isModal();
}

}  // namespace

ModalAnswer ModalAnswer::ByRole(QMessageBox::ButtonRole role) {
  ModalAnswer a;
  a.kind_ = Kind_t::kRole;
  a.role_ = role;
  return a;
}

ModalAnswer ModalAnswer::ByText(const QString& text) {
  ModalAnswer a;
  a.kind_ = Kind_t::kText;
  a.text_ = WithoutMnemonic(text);
  return a;
}

ModalAnswer ModalAnswer::ByStandardButton(QMessageBox::StandardButton button) {
  ModalAnswer a;
  a.kind_ = Kind_t::kStandardButton;
  a.standardButton_ = button;
  return a;
}

ModalAnswer ModalAnswer::Accept() {
  ModalAnswer a;
  a.kind_ = Kind_t::kAccept;
  return a;
}

ModalAnswer ModalAnswer::Reject() { return ModalAnswer(); }

ModalAnswer ModalAnswer::Call(std::function<void(QDialog*)> callback) {
  ModalAnswer a;
  a.kind_ = Kind_t::kCallback;
  a.callback_ = std::move(callback);
  return a;
}

ModalAnswerer::ModalAnswerer(QObject* parent) : QObject(parent) {
  Q_ASSERT(qApp != nullptr);
  qApp->installEventFilter(this);
}

ModalAnswerer::~ModalAnswerer() {
  if (qApp) qApp->removeEventFilter(this);
  if (!answers_.empty()) {
    const QByteArray message = QByteArray::number(static_cast<qulonglong>(answers_.size())) +
                               " queued answer(s) left unused: an expected dialog never came";
    QTest::qVerify(false, "every queued answer used", message.constData(), __FILE__, __LINE__);
  }
}

void ModalAnswerer::Enqueue(const ModalAnswer& answer) { answers_.push_back(answer); }

void ModalAnswerer::SetDefaultAnswer(const ModalAnswer& answer) { defaultAnswer_ = answer; }

void ModalAnswerer::Clear() {
  answers_.clear();
  seen_.clear();
}

bool ModalAnswerer::WaitForDialogs(int count, int timeoutMs) {
  if (static_cast<int>(seen_.size()) >= count) return true;
  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  connect(this, &ModalAnswerer::Answered, &loop, [&] {
    if (static_cast<int>(seen_.size()) >= count) loop.quit();
  });
  timer.start(timeoutMs);
  loop.exec();
  return static_cast<int>(seen_.size()) >= count;
}

bool ModalAnswerer::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show && IsWatched(watched)) {
    // Answer from the dialog's own event loop, once it runs; closing a dialog
    // inside its show event would leave exec() waiting.
    QPointer<QDialog> dialog(static_cast<QDialog*>(watched));
    QTimer::singleShot(0, this, [this, dialog] { Handle(dialog); });
  }
  return QObject::eventFilter(watched, event);
}

void ModalAnswerer::Handle(QPointer<QDialog> dialog) {
  if (!dialog || !dialog->isVisible()) return;
  ObservedDialog observed;
  observed.className = QString::fromLatin1(dialog->metaObject()->className());
  observed.objectName = dialog->objectName();
  observed.title = dialog->windowTitle();
  if (auto* box = qobject_cast<QMessageBox*>(dialog.data())) {
    observed.text = box->text();
    observed.informativeText = box->informativeText();
    observed.icon = box->icon();
    observed.textFormat = box->textFormat();
    if (box->defaultButton()) observed.defaultButtonText = WithoutMnemonic(box->defaultButton()->text());
  }
  for (auto* button : ButtonsOf(dialog)) {
    observed.buttonTexts << WithoutMnemonic(button->text());
    observed.buttonRoles.push_back(RoleOf(dialog, button));
  }
  std::optional<ModalAnswer> answer = defaultAnswer_;
  if (!answers_.empty()) {
    answer = answers_.front();
    answers_.pop_front();
  }
  if (answer) Answer(dialog, *answer, &observed);
  if (dialog && dialog->isVisible()) dialog->reject();
  seen_.push_back(observed);
  if (!observed.answered) {
    const QByteArray message =
        (answer ? QByteArray("the answer's button is missing in the dialog \"")
                : QByteArray("nobody answered the dialog \"")) +
        observed.title.toUtf8() + "\" " + observed.text.toUtf8();
    QTest::qVerify(false, "dialog answered", message.constData(), __FILE__, __LINE__);
  }
  emit Answered(static_cast<int>(seen_.size()) - 1);
}

void ModalAnswerer::Answer(QDialog* dialog, const ModalAnswer& answer, ObservedDialog* observed) {
  QAbstractButton* target = nullptr;
  const auto buttons = ButtonsOf(dialog);
  switch (answer.kind()) {
    case ModalAnswer::Kind_t::kAccept:
      observed->answered = true;
      dialog->accept();
      return;
    case ModalAnswer::Kind_t::kReject:
      observed->answered = true;
      dialog->reject();
      return;
    case ModalAnswer::Kind_t::kCallback:
      observed->answered = true;
      answer.callback()(dialog);
      return;
    case ModalAnswer::Kind_t::kRole:
      for (auto* button : buttons) {
        if (RoleOf(dialog, button) == answer.role()) {
          target = button;
          break;
        }
      }
      break;
    case ModalAnswer::Kind_t::kText:
      for (auto* button : buttons) {
        if (WithoutMnemonic(button->text()) == answer.text()) {
          target = button;
          break;
        }
      }
      break;
    case ModalAnswer::Kind_t::kStandardButton:
      if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
        target = box->button(answer.standardButton());
      } else {
        for (auto* buttonBox : dialog->findChildren<QDialogButtonBox*>()) {
          target = buttonBox->button(static_cast<QDialogButtonBox::StandardButton>(answer.standardButton()));
          if (target) break;
        }
      }
      break;
  }
  if (!target) {
    observed->answered = false;
    dialog->reject();
    return;
  }
  observed->answered = true;
  observed->pressedButtonText = WithoutMnemonic(target->text());
  target->click();
}

}  // namespace test_support
