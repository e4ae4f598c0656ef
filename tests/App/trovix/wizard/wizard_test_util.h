// What the tests of the wizard's pages share: a bare QWizard holding the page
// under test with plain pages around it, as the wizard frame will hold it.
#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QPixmap>
#include <QStackedWidget>
#include <QWizard>
#include <QWizardPage>

#include <initializer_list>

namespace trovix_test {

// A QWizard with a plain page at id 0 and plain pages at the given ids; the
// page under test goes in with Add. Show, then Enter moves from page 0 to the
// page under test, so that it is entered forwards and Back has a page to go to.
class BareWizard : public QWizard {
 public:
  explicit BareWizard(std::initializer_list<int> plainIds = {}) {
    setPage(0, new QWizardPage);
    for (int id : plainIds) setPage(id, new QWizardPage);
  }

  void Add(int id, QWizardPage* page) { setPage(id, page); }

  // Shows the wizard on page 0 and goes forwards to the page with the id.
  bool Enter(int id) {
    show();
    if (currentId() == -1) restart();
    while (currentId() != id) {
      const int before = currentId();
      next();
      if (currentId() == before) return false;
    }
    return true;
  }

  bool NextEnabled() const { return button(QWizard::NextButton)->isEnabled(); }
  bool BackEnabled() const { return button(QWizard::BackButton)->isEnabled(); }
  void ClickNext() { button(QWizard::NextButton)->click(); }
};

// A picture and what a label shows are compared after the same conversions: a
// semi-transparent picture loaded straight into a QImage differs in a few
// pixels from one that went through a QPixmap, and by how much depends on the
// processor's code paths.
inline QImage AsShown(const QPixmap& pixmap) { return pixmap.toImage().convertToFormat(QImage::Format_ARGB32); }

// The file as a page shows it: loaded as a QPixmap, as the pages load theirs.
inline QImage Picture(const QString& path) { return AsShown(QPixmap(path)); }

inline QImage Shown(const QLabel* label) { return AsShown(label->pixmap(Qt::ReturnByValue)); }

inline QString CurrentName(const QStackedWidget* stack) {
  return stack->currentWidget() != nullptr ? stack->currentWidget()->objectName() : QString();
}

}  // namespace trovix_test
