/*
 * Pairs a list of modules with a stack of scroll areas, each holding one page. The constructor
 * fills both in one pass, so row i and stack entry i belong to the same module, and selecting a
 * row shows the entry with its number. The mode, the preview manager, loading and saving go the
 * same way: walk the stack, take the page out of its scroll area and pass the call on.
 */
#include "analytics/widgets/AnalyticsGeneral.h"

#include <utility>

#include "analytics/AnalyticsModules.h"
#include "analytics/widgets/AnalyticsPageFactory.h"
#include "analytics/widgets/AnalyticsTamperingWithViewport.h"
#include "analytics/widgets/VerticalScrollArea.h"
#include "ui_AnalyticsGeneral.h"
#include "ulxlog/log.h"

namespace trovix {

namespace {

// The page of a stack entry; null for an entry that hosts none.
template <class Page>
Page* PageOf(QWidget* entry) {
  auto* host = qobject_cast<QScrollArea*>(entry);
  return host != nullptr ? dynamic_cast<Page*>(host->widget()) : nullptr;
}

}  // namespace

AnalyticsGeneral::AnalyticsGeneral(QWidget* parent, bool global)
    : AnalyticsPage(parent, std::string()), ui_(std::make_unique<Ui::AnalyticsGeneral>()) {
  ui_->setupUi(this);
  for (const AnalyticsModuleEntry& entry : GetAnalyticsModules()) {
    auto* host = new VerticalScrollArea(ui_->swPages);
    AnalyticsPage* page = nullptr;
    if (global || entry.status != vs_vca::kAnalyticsModuleOnly64Bit) {
      page = MakeAnalyticsPage(entry.key, ui_->swPages, entry.status,
                               [this](QPointer<QObject> receiver, QByteArray method) {
                                 emit RequestIndividualSettings(std::move(receiver), std::move(method));
                               });
    }
    if (page == nullptr) {
      ULX_ERROR(trovix) << "Failed to find analytics =\"" << entry.key.toStdString() << "\"";
      // The host is already a child of the stack, so without this it would stay behind as a stray
      // widget.
      delete host;
      continue;
    }
    host->setWidget(page);
    page->installEventFilter(host);
    // Pages start in global mode even when the tab was built with global false. A per-camera owner
    // calls SetGlobalMode(false) before Load, because AnalyticsTampering skips loading while
    // global.
    page->SetGlobalMode(true);
    connect(page, &SettingsPageBase::Changed, this, &SettingsPageBase::Changed);
    ui_->lwMenu->addItem(page->GetTitle());
    ui_->swPages->addWidget(host);
    ui_->swPages->adjustSize();
  }
  connect(ui_->lwMenu, &QListWidget::currentRowChanged, ui_->swPages, &QStackedWidget::setCurrentIndex);
  ui_->lwMenu->setCurrentRow(0);

  QWidget* list = ui_->splitter->widget(0);
  QSizePolicy listPolicy = list->sizePolicy();
  listPolicy.setHorizontalStretch(1);
  list->setSizePolicy(listPolicy);
  list->setMinimumWidth(list->width());
  QWidget* stack = ui_->splitter->widget(1);
  QSizePolicy stackPolicy = stack->sizePolicy();
  // Of 101 parts of spare width the pages get 100 and the list 1.
  stackPolicy.setHorizontalStretch(100);
  stack->setSizePolicy(stackPolicy);
}

AnalyticsGeneral::~AnalyticsGeneral() = default;

void AnalyticsGeneral::SetGlobalMode(bool global) {
  for (int i = 0; i < ui_->swPages->count(); ++i) {
    if (AnalyticsPage* page = PageOf<AnalyticsPage>(ui_->swPages->widget(i))) page->SetGlobalMode(global);
  }
}

void AnalyticsGeneral::EnableTamperingPage(const bool& enable) {
  // True brings nothing back: a removed page is gone for the life of the tab.
  if (enable) return;
  for (int i = 0; i < ui_->swPages->count(); ++i) {
    QWidget* entry = ui_->swPages->widget(i);
    // Matched by type, since the AnalyticsTampering page has a "Tampering" row too and must stay.
    if (PageOf<AnalyticsTamperingWithViewport>(entry) == nullptr) continue;
    ui_->swPages->removeWidget(entry);
    // removeWidget only takes the entry out of the stack; deleting the host deletes its page too.
    delete entry;
    // takeItem hands the item to the caller. Row i must go with entry i, or each later row would
    // open the page of the module after its own.
    delete ui_->lwMenu->takeItem(i);
    return;
  }
}

void AnalyticsGeneral::SetPreviewManager(CameraPreviewManager* manager) {
  for (int i = 0; i < ui_->swPages->count(); ++i) {
    if (AnalyticsPage* page = PageOf<AnalyticsPage>(ui_->swPages->widget(i))) page->SetPreviewManager(manager);
  }
}

bool AnalyticsGeneral::HasPages() const {
  return hasPagesForTesting_ ? *hasPagesForTesting_ : ui_->lwMenu->count() > 0;
}

void AnalyticsGeneral::AdjustSize() { adjustSize(); }

void AnalyticsGeneral::Load(const Json::Value& value) {
  for (int i = 0; i < ui_->swPages->count(); ++i) {
    if (AnalyticsPage* page = PageOf<AnalyticsPage>(ui_->swPages->widget(i))) page->LoadFrom(value);
  }
}

void AnalyticsGeneral::Save(Json::Value& value) const {
  // A hand-edited object of another kind cannot hold the pages' members.
  if (!value.isNull() && !value.isObject()) value = Json::Value(Json::objectValue);
  for (int i = 0; i < ui_->swPages->count(); ++i) {
    AnalyticsPage* page = PageOf<AnalyticsPage>(ui_->swPages->widget(i));
    if (page == nullptr) continue;
    page->StoreInto(value);
  }
}

}  // namespace trovix
