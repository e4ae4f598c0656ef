#include "events/widgets/OnvifCustomEventsDialog.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCompleter>
#include <QCoreApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QList>
#include <QMenu>
#include <QMessageBox>
#include <QMovie>
#include <QStandardItemModel>
#include <QStringListModel>
#include <algorithm>
#include <vector>

#include "common/ProductInfo.h"
#include "config/JsonQtHelpers.h"
#include "events/DeviceEventList.h"
#include "events/EventJson.h"
#include "events/ItemStateAnimator.h"
#include "events/OnvifConnection.h"
#include "events/OnvifEventsMessageSender.h"
#include "events/widgets/OnvifEventSettings.h"
#include "onvif_events/custom_event.h"
#include "platform/vscore/utils/json_storage.h"
#include "ui_OnvifCustomEventsDialog.h"
#include "ulxlog/channels.h"
#include "ulxlog/log.h"

namespace trovix {
namespace {

using onvif_utils::events::FindEventByTopic;
using onvif_utils::events::FindEventIndexByTopic;
using onvif_utils::events::IsEventMissingOnDevice;

constexpr int kTopicRole = Qt::UserRole + 1;
constexpr int kRowHeight = 24;
constexpr int kBadgeSize = 24;
constexpr int kOkIconSize = 32;
constexpr int kCompleterRows = 10;
constexpr double kListShare = 0.6;

QString Title() { return QString::fromUtf8(kProductName); }

std::string Utf8(const QString& text) { return text.toStdString(); }

bool AskYesNo(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Question, Title(), text, QMessageBox::Yes | QMessageBox::No, parent);
  // The text may carry a name the device chose: never markup.
  box.setTextFormat(Qt::PlainText);
  return box.exec() == QMessageBox::Yes;
}

void ShowWarning(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Warning, Title(), text, QMessageBox::Ok, parent);
  box.exec();
}

}  // namespace

class OnvifCustomEventsDialog::Private {
 public:
  Json::Value deviceEvents;
  Json::Value events{Json::arrayValue};
  QStandardItemModel model;
  std::vector<std::shared_ptr<ItemStateAnimator>> animators;
  QMenu* contextMenu = nullptr;
  QAction* enableAction = nullptr;
  QAction* removeAction = nullptr;
  QAction* settingsAction = nullptr;
  bool firstShow = true;
  bool silentUpdate = false;
  bool startMonitorPending = true;
  OnvifEventsMessageSender* sender = nullptr;
  bool perSourceEvents = false;
  onvif_utils::OnvifConnectParams connectParams;
  QMovie* updateMovie = nullptr;
};

OnvifCustomEventsDialog::OnvifCustomEventsDialog(Json::Value events, utils::StringPairList onvifParams,
                                                 bool perSourceEvents, bool captureAllEvents, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::OnvifCustomEventsDialog>()), d_(std::make_unique<Private>()) {
  ui_->setupUi(this);
  RegisterJsonValueMetaType();
  RegisterOnvifEventMetaTypes();
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  setWindowTitle(QCoreApplication::translate("OnvifCustomEventsDialog", "Events"));
  SetControlsEnabled(false);

  // A hand-edited list that is no array edits as an empty one.
  d_->events = EventListOf(events);
  d_->perSourceEvents = perSourceEvents;
  d_->updateMovie = new QMovie(QStringLiteral(":/trovix/app_resources/update_configuration.gif"), QByteArray(), this);

  connect(ui_->cbSearchEvent, &QComboBox::currentTextChanged, this, &OnvifCustomEventsDialog::OnLineEditTextChanged);
  connect(ui_->lvUsedEvents, &QAbstractItemView::doubleClicked, this,
          &OnvifCustomEventsDialog::OnDoubleClickedEventItem);
  connect(&d_->model, &QStandardItemModel::itemChanged, this, &OnvifCustomEventsDialog::OnItemChanged);
  connect(ui_->wEventsView, &OnvifOutputWidget::AddEvent, this, &OnvifCustomEventsDialog::AddEventFromConsole);
  connect(ui_->wEventsView, &OnvifOutputWidget::NewMessage, this, &OnvifCustomEventsDialog::HighlightEvent);
  connect(ui_->lvUsedEvents, &QWidget::customContextMenuRequested, this, &OnvifCustomEventsDialog::OpenContextMenu);
  connect(ui_->pbReset, &QPushButton::clicked, this, [this] { ResetEvents(); });
  connect(ui_->pbUpdate, &QPushButton::clicked, this, &OnvifCustomEventsDialog::UpdateEvents);
  connect(d_->updateMovie, &QMovie::updated, this, &OnvifCustomEventsDialog::UpdateUpdAnimation);

  ui_->cbSearchEvent->lineEdit()->setPlaceholderText(
      QCoreApplication::translate("OnvifCustomEventsDialog", "Search event..."));
  ui_->lvUsedEvents->setContextMenuPolicy(Qt::CustomContextMenu);
  ui_->lvUsedEvents->setModel(&d_->model);
  d_->enableAction = new QAction(this);
  d_->removeAction = new QAction(QIcon::fromTheme(QStringLiteral("window-close")),
                                 QCoreApplication::translate("OnvifCustomEventsDialog", "Remove"), this);
  d_->settingsAction = new QAction(QIcon::fromTheme(QStringLiteral("document-properties")),
                                   QCoreApplication::translate("OnvifCustomEventsDialog", "Settings..."), this);
  connect(d_->enableAction, &QAction::triggered, this, &OnvifCustomEventsDialog::EventEnable);
  connect(d_->removeAction, &QAction::triggered, this, &OnvifCustomEventsDialog::EventRemove);
  connect(d_->settingsAction, &QAction::triggered, this, &OnvifCustomEventsDialog::EventSetup);
  d_->contextMenu = new QMenu(this);
  d_->contextMenu->addAction(d_->enableAction);
  d_->contextMenu->addAction(d_->removeAction);
  d_->contextMenu->addAction(d_->settingsAction);

  ui_->wEventsView->SetConnectParams(onvifParams, [this] { return GetEvents(); });

  auto* completer = new QCompleter(this);
  completer->setMaxVisibleItems(kCompleterRows);
  completer->setCaseSensitivity(Qt::CaseInsensitive);
  completer->setCompletionMode(QCompleter::PopupCompletion);
  completer->setFilterMode(Qt::MatchContains);
  ui_->cbSearchEvent->setCompleter(completer);
  ui_->cbSearchEvent->setCurrentText(QString());
  connect(ui_->pbAddEvent, &QPushButton::clicked, this, [this] { AddEvent(); });

  if (d_->events.empty()) {
    ResetEvents(true);
  } else {
    RefreshModel();
  }

  d_->sender = new OnvifEventsMessageSender(this);
  connect(d_->sender, &OnvifEventsMessageSender::SendMessageOk, this, &OnvifCustomEventsDialog::OnEventsReady);
  connect(d_->sender, &OnvifEventsMessageSender::SendMessageErr, this, &OnvifCustomEventsDialog::OnEventsErr);

  d_->connectParams = MakeOnvifConnectParams(onvifParams);
  ui_->cbAllEvents->setChecked(captureAllEvents);
}

OnvifCustomEventsDialog::~OnvifCustomEventsDialog() {
  // A fetch still running finishes on its own; closing never waits for it.
  OnvifEventsMessageSender::Release(d_->sender);
  d_->sender = nullptr;
}

Json::Value OnvifCustomEventsDialog::GetEvents() const { return d_->events; }

bool OnvifCustomEventsDialog::GetCaptureAllEvents() const { return ui_->cbAllEvents->isChecked(); }

// ------------------------------------------------------------ the list

void OnvifCustomEventsDialog::FillModel() {
  d_->model.clear();
  for (const Json::Value& event : d_->events) {
    auto* item = new QStandardItem(EventDisplayName(event));
    item->setData(EventTopic(event), kTopicRole);
    item->setCheckable(true);
    item->setCheckState(IsEventEnabled(event) ? Qt::Checked : Qt::Unchecked);
    item->setEditable(false);
    item->setSizeHint(QSize(item->sizeHint().width(), kRowHeight));
    if (IsEventMissingOnDevice(event, d_->deviceEvents)) {
      item->setForeground(QBrush(Qt::red));
      item->setToolTip(QCoreApplication::translate(
          "QApplication", "This event is not supported by the device, device settings may have been changed."));
    }
    d_->model.appendRow(item);
  }
}

void OnvifCustomEventsDialog::RefreshModel() {
  FillModel();
  for (const auto& animator : d_->animators) {
    if (animator && animator->IsRunning()) animator->Stop();
  }
  d_->animators.resize(static_cast<std::size_t>(d_->model.rowCount()));
}

void OnvifCustomEventsDialog::SetControlsEnabled(bool enabled) {
  ui_->cbSearchEvent->setEnabled(enabled);
  ui_->pbAddEvent->setEnabled(enabled);
  ui_->wEventsView->setEnabled(enabled);
}

void OnvifCustomEventsDialog::OnItemChanged(QStandardItem* item) {
  const auto found = FindEventIndexByTopic(d_->events, Utf8(item->data(kTopicRole).toString()));
  if (!found.first) return;
  SetEventEnabled(d_->events[found.second], item->checkState() == Qt::Checked);
}

void OnvifCustomEventsDialog::OnLineEditTextChanged(QString str) {
  if (!str.isEmpty()) return;
  QCompleter* completer = ui_->cbSearchEvent->completer();
  if (!completer) return;
  completer->setCompletionPrefix(QString());
  completer->complete();
}

void OnvifCustomEventsDialog::OnDoubleClickedEventItem(QModelIndex index) {
  const std::string topic = Utf8(index.data(kTopicRole).toString());
  Json::Value event = FindEventByTopic(d_->deviceEvents, topic);
  utils::MergeJson(event, FindEventByTopic(d_->events, topic));
  if (event.isNull()) return;
  EditEvent(event);
}

void OnvifCustomEventsDialog::AddEvent(int) {
  const std::string topic = Utf8(ui_->cbSearchEvent->currentText());
  Json::Value event = FindEventByTopic(d_->deviceEvents, topic);
  if (event.isNull()) {
    ShowWarning(this, QCoreApplication::translate("OnvifCustomEventsDialog",
                                                  "Incorrect event topic name, please choose correct event."));
    return;
  }
  const Json::Value configured = FindEventByTopic(d_->events, topic);
  if (!configured.isNull()) utils::MergeJson(event, configured);
  EditEvent(event);
}

void OnvifCustomEventsDialog::AddEventFromConsole(Json::Value ev) {
  if (ev.isNull()) return;
  const std::string topic = Utf8(EventTopic(ev));
  Json::Value event = FindEventByTopic(d_->events, topic);
  if (event.isNull()) {
    event = FindEventByTopic(d_->deviceEvents, topic);
    if (event.isNull()) return;
    utils::MergeJson(event, ev);
  }
  EditEvent(event);
}

void OnvifCustomEventsDialog::EditEvent(const Json::Value& event) {
  OnvifEventSettings::EventParams params;
  params.humanName = EventText(event, "name");
  params.topic = EventTopic(event);
  params.repeat = event.isObject() && event.isMember("repeat") ? EventText(event, "repeat") : QStringLiteral("auto");
  params.type = EventText(event, "type");
  params.dataName = EventText(event, "data", "name");
  params.dataValue = EventText(event, "data", "activeValue");
  params.channelSource = EventText(event, "channelId", "source");
  params.channelType = EventText(event, "channelId", "type");
  const Json::Value available = EventObject(event, "availableData");
  for (const std::string& name : available.getMemberNames()) {
    params.availableData.insert(QString::fromStdString(name), EventText(available, name.c_str()));
  }

  OnvifEventSettings settings(params, IsEventMissingOnDevice(event, d_->deviceEvents), this);
  if (settings.exec() != QDialog::Accepted) return;
  const OnvifEventSettings::EventParams edited = settings.GetEventParams();

  Json::Value result(Json::objectValue);
  result["name"] = QStringToJson(edited.humanName);
  result["topic"] = QStringToJson(edited.topic);
  result["repeat"] = QStringToJson(edited.repeat);
  result["type"] = QStringToJson(edited.type.toLower());
  result["data"]["name"] = QStringToJson(edited.dataName);
  result["data"]["activeValue"] = QStringToJson(edited.dataValue);
  if (!edited.channelSource.isEmpty() && !edited.channelType.isEmpty()) {
    result["channelId"]["source"] = QStringToJson(edited.channelSource);
    result["channelId"]["type"] = QStringToJson(edited.channelType);
  }
  if (!edited.availableData.isEmpty()) {
    Json::Value& data = result["availableData"];
    for (auto it = edited.availableData.cbegin(); it != edited.availableData.cend(); ++it) {
      data[Utf8(it.key())] = QStringToJson(it.value());
    }
  }

  const auto found = FindEventIndexByTopic(d_->events, Utf8(edited.topic));
  if (found.first) {
    const Json::Value& old = d_->events[found.second];
    if (old.isObject() && old.isMember("use")) result["use"] = old["use"];
    d_->events[found.second] = result;
  } else {
    result["use"] = true;
    d_->events.append(result);
  }
  RefreshModel();
  ui_->wEventsView->Restart();
}

// ------------------------------------------------------------ badges

void OnvifCustomEventsDialog::HighlightEvent(onvif_utils::events::OnvifCustomEvent event, std::string, bool) {
  const Json::Value configured = FindEventByTopic(d_->events, event.topic);
  if (configured.isNull()) return;
  const QString topic = QString::fromStdString(event.topic);
  const bool active =
      !event.data.activeValues.empty() &&
      EventText(configured, "data", "name") == QString::fromStdString(event.data.name) &&
      EventText(configured, "data", "activeValue") == QString::fromStdString(event.data.activeValues.front());
  for (int row = 0; row < d_->model.rowCount(); ++row) {
    if (d_->model.item(row)->data(kTopicRole).toString() != topic) continue;
    auto& animator = d_->animators[static_cast<std::size_t>(row)];
    if (!animator) {
      animator = std::make_shared<ItemStateAnimator>(QSize(kBadgeSize, kBadgeSize), nullptr);
      animator->setProperty("index", row);
      connect(animator.get(), &ItemStateAnimator::PixmapReady, this, &OnvifCustomEventsDialog::Animate);
    }
    if (active) {
      animator->Start();
    } else {
      animator->Stop();
    }
  }
}

void OnvifCustomEventsDialog::Animate(QPixmap pixmap) {
  auto* animator = qobject_cast<ItemStateAnimator*>(sender());
  if (!animator) return;
  QStandardItem* item = d_->model.item(animator->property("index").toInt());
  if (!item) return;
  item->setIcon(QIcon(pixmap));
  ui_->lvUsedEvents->viewport()->update();
}

// ------------------------------------------------------------ the menu

void OnvifCustomEventsDialog::OpenContextMenu(const QPoint& pos) {
  const QModelIndex index = ui_->lvUsedEvents->indexAt(pos);
  if (!index.isValid()) return;
  const auto found = FindEventIndexByTopic(d_->events, Utf8(index.data(kTopicRole).toString()));
  if (!found.first) return;
  const Json::Value& event = d_->events[found.second];
  if (IsEventEnabled(event)) {
    d_->enableAction->setText(QCoreApplication::translate("OnvifCustomEventsDialog", "Disable"));
    d_->enableAction->setIcon(QIcon::fromTheme(QStringLiteral("list-remove")));
  } else {
    d_->enableAction->setText(QCoreApplication::translate("OnvifCustomEventsDialog", "Enable"));
    d_->enableAction->setIcon(QIcon::fromTheme(QStringLiteral("list-add")));
  }
  for (QAction* action : {d_->enableAction, d_->removeAction, d_->settingsAction}) {
    action->setProperty("json", QVariant::fromValue(event));
    action->setProperty("index", static_cast<int>(found.second));
  }
  d_->contextMenu->exec(ui_->lvUsedEvents->viewport()->mapToGlobal(pos));
}

void OnvifCustomEventsDialog::EventEnable() {
  const QVariant property = d_->enableAction->property("index");
  const int index = property.type() == QVariant::Int ? property.toInt() : 0;
  if (index < 0 || index >= static_cast<int>(d_->events.size())) return;
  Json::Value& event = d_->events[static_cast<Json::ArrayIndex>(index)];
  const bool on = IsEventEnabled(event);
  SetEventEnabled(event, !on);
  if (QStandardItem* item = d_->model.item(index)) item->setCheckState(on ? Qt::Unchecked : Qt::Checked);
}

void OnvifCustomEventsDialog::EventRemove() {
  const Json::Value event = d_->removeAction->property("json").value<Json::Value>();
  QString label = EventText(event, "name");
  if (label.isEmpty()) label = EventTopic(event);
  if (!AskYesNo(this, QCoreApplication::translate("OnvifCustomEventsDialog",
                                                  "Are you sure you want to remove the event\n\"%1\"")
                          .arg(label)))
    return;
  const int index = d_->removeAction->property("index").toInt();
  if (index < 0 || index >= static_cast<int>(d_->events.size())) return;
  Json::Value removed;
  d_->events.removeIndex(static_cast<Json::ArrayIndex>(index), &removed);
  RefreshModel();
  ui_->wEventsView->Restart();
}

void OnvifCustomEventsDialog::EventSetup() {
  const Json::Value configured = d_->settingsAction->property("json").value<Json::Value>();
  Json::Value event = FindEventByTopic(d_->deviceEvents, Utf8(EventTopic(configured)));
  utils::MergeJson(event, configured);
  if (event.isNull()) return;
  EditEvent(event);
}

// ------------------------------------------------------------ the device's events

void OnvifCustomEventsDialog::UpdateEvents() {
  if (d_->sender->isRunning()) return;
  UpdAnimationRun();
  d_->sender->SetConnectParams(d_->connectParams);
  d_->sender->start(QThread::InheritPriority);
}

void OnvifCustomEventsDialog::OnEventsReady(Json::Value events) {
  ULX_DEBUG(trovix) << "OnvifCustomEventsDialog: result ready";
  UpdAnimationStop();
  d_->sender->quit();

  d_->deviceEvents = PrepareDeviceEvents(events, d_->perSourceEvents);
  FillSearchCombo(d_->deviceEvents);
  SetControlsEnabled(!d_->deviceEvents.empty());
  if (d_->events.empty()) {
    ResetEvents(true);
  } else {
    RefreshModel();
  }
  ui_->wEventsView->SetDeviceEvents(d_->deviceEvents);

  if (!d_->silentUpdate) {
    QMessageBox box(QMessageBox::NoIcon, Title(),
                    QCoreApplication::translate("OnvifCustomEventsDialog", "ONVIF events updated successfully"),
                    QMessageBox::Ok);
    box.setIconPixmap(QIcon(QStringLiteral(":/trovix/app_resources/okey.png")).pixmap(kOkIconSize, kOkIconSize));
    box.exec();
  }
  d_->silentUpdate = false;
  ui_->cbSearchEvent->setFocus();
  if (d_->startMonitorPending) {
    d_->startMonitorPending = false;
    ui_->wEventsView->Run();
  }
}

void OnvifCustomEventsDialog::OnEventsErr(QString err) {
  ULX_ERROR(trovix) << "OnvifCustomEventsDialog: " << err.toStdString();
  UpdAnimationStop();
  d_->sender->quit();
  d_->deviceEvents = Json::Value();
  FillSearchCombo(d_->deviceEvents);
  SetControlsEnabled(false);
  RefreshModel();
  ShowWarning(this, QCoreApplication::translate("OnvifCustomEventsDialog",
                                                "ONVIF service is unavailable or device settings are incorrect."));
  d_->silentUpdate = false;
}

void OnvifCustomEventsDialog::ResetEvents(bool force) {
  if (!force &&
      !AskYesNo(this, QCoreApplication::translate(
                          "OnvifCustomEventsDialog",
                          "Are you sure you want to clear the current configuration and reset it to the default "
                          "configuration?"))) {
    return;
  }
  d_->events = DefaultEventsOnDevice(d_->deviceEvents);
  RefreshModel();
}

void OnvifCustomEventsDialog::FillSearchCombo(const Json::Value& list) {
  QCompleter* completer = ui_->cbSearchEvent->completer();
  if (completer && completer->model()) completer->model()->removeRows(0, completer->model()->rowCount());
  ui_->cbSearchEvent->clear();
  QStringList topics;
  if (list.isArray()) {
    for (const Json::Value& event : list) topics << EventTopic(event);
  }
  if (topics.isEmpty() || !completer) return;
  ui_->cbSearchEvent->addItems(topics);
  ui_->cbSearchEvent->setCurrentText(QString());
  completer->setModel(new QStringListModel(topics, completer));
  completer->popup()->setItemDelegate(ui_->cbSearchEvent->view()->itemDelegate());
  completer->popup()->hide();
}

// ------------------------------------------------------------ the update button

void OnvifCustomEventsDialog::UpdAnimationRun() {
  if (d_->updateMovie->state() == QMovie::Running) return;
  ui_->wEventsView->Stop();
  d_->updateMovie->start();
  SetControlsEnabled(false);
}

void OnvifCustomEventsDialog::UpdAnimationStop() {
  d_->updateMovie->stop();
  d_->updateMovie->jumpToFrame(0);
}

void OnvifCustomEventsDialog::UpdateUpdAnimation(const QRect&) {
  ui_->pbUpdate->setIcon(QIcon(d_->updateMovie->currentPixmap()));
}

// ------------------------------------------------------------ events

void OnvifCustomEventsDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space && event->modifiers() == Qt::ControlModifier && ui_->cbSearchEvent->hasFocus()) {
    if (QCompleter* completer = ui_->cbSearchEvent->completer()) {
      completer->setCompletionPrefix(ui_->cbSearchEvent->currentText());
      completer->complete();
    }
  }
  // Nothing else: Escape and Return do not close the dialog from the keyboard.
}

void OnvifCustomEventsDialog::showEvent(QShowEvent* event) {
  // The dialog's own handler places it over its parent's window.
  QDialog::showEvent(event);
  if (!d_->firstShow) return;
  d_->firstShow = false;
  d_->silentUpdate = true;
  UpdateEvents();
  // The list gets 60 % of the height, unless the monitor then shows fewer
  // rows than it asks for; the list keeps what it needs at least.
  const QList<int> sizes = ui_->splitter->sizes();
  const int height = sizes.value(0) + sizes.value(1);
  const int wanted = std::max(height - static_cast<int>(kListShare * height), ui_->wEventsView->sizeHint().height());
  const int monitor = std::max(0, std::min(wanted, height - ui_->lvUsedEvents->minimumSizeHint().height()));
  ui_->splitter->setSizes({height - monitor, monitor});
}

}  // namespace trovix
