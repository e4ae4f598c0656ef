/*
 * Shows a device's events live. Starting a session launches RunLoop() on a worker thread with a
 * sender object, whose signals bring the reports back to this widget: source messages go into the
 * monitor model, filtered ones are passed on as NewMessage. The play button's property records
 * whether the next click starts or stops. Connection parameters and configured events are read
 * when a session starts, so a change to them needs a new session.
 */
#include "events/widgets/OnvifOutputWidget.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QFuture>
#include <QHeaderView>
#include <QMenu>
#include <QStyle>
#include <QtConcurrent/QtConcurrentRun>
#include <utility>
#include <vector>

#include "events/EventMonitorModel.h"
#include "events/OnvifConnection.h"
#include "events/OnvifEventMessageSender.h"
#include "onvif_events/run_loop.h"
#include "onvif_events/session_control.h"
#include "ui_OnvifOutputWidget.h"

namespace trovix {
namespace {

using onvif_utils::events::OnvifCustomEvent;

// True while the button offers to start, false while it offers to stop. An unset property reads as
// false, so it must be true before Run() can start anything.
const char kPlayProperty[] = "play";

}  // namespace

class OnvifOutputWidget::Private {
 public:
  EventMonitorModel monitor;
  // Shared with the worker and created anew for each session, so stopping an old loop cannot stop
  // the new one.
  std::shared_ptr<onvif_utils::events::SessionControl> control;
  // Also marks a session as live: StopSession() empties it, and the report handlers check it.
  std::shared_ptr<onvif_utils::events::EventProcessor> processor;
  // Only asked whether it has finished; nothing here waits for it.
  QFuture<void> task;
  utils::StringPairList connectParams;
  // Called at each start, so a restart picks up the list as it is then.
  std::function<Json::Value()> configuredEvents;
  onvif_utils::events::Timing timing;
  // Counts the sessions; reports of an older one are dropped, also those
  // already on their way when it stopped.
  int session = 0;
};

OnvifOutputWidget::OnvifOutputWidget(QWidget* parent)
    : QFrame(parent), ui_(std::make_unique<Ui::OnvifOutputWidget>()), d_(std::make_unique<Private>()) {
  // Signals emitted on the worker thread reach this widget through the event queue, and Qt can
  // queue only argument types it knows.
  RegisterOnvifEventMetaTypes();
  RegisterJsonValueMetaType();
  ui_->setupUi(this);
  ui_->pbPlay->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
  ui_->view->setModel(&d_->monitor.Model());
  ui_->view->header()->setSectionResizeMode(EventMonitorModel::kTimeColumn, QHeaderView::Fixed);
  ui_->view->header()->setSectionResizeMode(EventMonitorModel::kOperationColumn, QHeaderView::Fixed);
  ui_->view->header()->setStretchLastSection(true);

  connect(ui_->view, &TreeViewWrapper::DoubleClickOnIndex, this, &OnvifOutputWidget::OnEventDblClicked);
  connect(ui_->view, &TreeViewWrapper::OnContextMenu, this, &OnvifOutputWidget::ShowContextMenu);
  connect(ui_->pbPlay, &QPushButton::clicked, this, &OnvifOutputWidget::OnChangeButtonState);
  connect(ui_->pbClear, &QPushButton::clicked, this, &OnvifOutputWidget::Clear);
}

// Signals the loop to stop without waiting. The loop holds its own references and copies, so it
// may end after the widget is gone.
OnvifOutputWidget::~OnvifOutputWidget() { StopSession(); }

void OnvifOutputWidget::SetConnectParams(const utils::StringPairList& params,
                                         std::function<Json::Value()> configuredEvents) {
  d_->connectParams = params;
  d_->configuredEvents = std::move(configuredEvents);
}

void OnvifOutputWidget::SetDeviceEvents(const Json::Value& events) { d_->monitor.SetDeviceEvents(events); }

void OnvifOutputWidget::SetLoopTiming(const onvif_utils::events::Timing& timing) { d_->timing = timing; }

const EventMonitorModel& OnvifOutputWidget::Monitor() const { return d_->monitor; }

void OnvifOutputWidget::Run() {
  AdjustColumns();
  // Acts only if the button offers to start, so a repeated call does not toggle the session off.
  if (ui_->pbPlay->property(kPlayProperty).toBool()) OnChangeButtonState();
}

void OnvifOutputWidget::Stop() {
  if (!ui_->pbPlay->property(kPlayProperty).toBool()) OnChangeButtonState();
}

void OnvifOutputWidget::Restart() {
  // Without a running session there is nothing to restart. The button is left alone because it
  // already offers to stop.
  if (!d_->control || !d_->control->IsRunning()) return;
  StopSession();
  Clear();
  StartSession();
}

void OnvifOutputWidget::ProccessNewMessage(onvif_utils::events::EventMessage msg) { d_->monitor.AddMessage(msg); }

void OnvifOutputWidget::OnEventDblClicked(QModelIndex idx) {
  // The context menu passes its index on unchecked, so an invalid one is stopped here.
  if (!idx.isValid() || idx.model() != &d_->monitor.Model()) return;
  emit AddEvent(d_->monitor.EventFromRow(idx.row()));
}

void OnvifOutputWidget::ShowContextMenu(QPoint pos, QModelIndex idx) {
  QMenu menu(this);
  menu.addAction(QCoreApplication::translate("OnvifOutputWidget", "&Add"));
  // The menu has one action, so any result but null means "Add". QMenu::exec() expects pos in
  // global coordinates.
  if (menu.exec(pos)) OnEventDblClicked(idx);
}

void OnvifOutputWidget::OnChangeButtonState() {
  if (ui_->pbPlay->property(kPlayProperty).toBool()) {
    Clear();
    StartSession();
    ui_->pbPlay->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
    ui_->pbPlay->setProperty(kPlayProperty, false);
    ui_->pbPlay->setToolTip(QCoreApplication::translate("OnvifOutputWidget", "Stop event monitoring"));
  } else {
    StopSession();
    ui_->pbPlay->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    ui_->pbPlay->setProperty(kPlayProperty, true);
    ui_->pbPlay->setToolTip(QCoreApplication::translate("OnvifOutputWidget", "Start event monitoring"));
  }
}

void OnvifOutputWidget::Clear() { d_->monitor.Clear(); }

void OnvifOutputWidget::StartSession() {
  if (!d_->task.isFinished() && d_->control && d_->control->IsRunning()) StopSession();

  d_->control = std::make_shared<onvif_utils::events::SessionControl>();
  // Captured by the handlers below. If session 3 is replaced by 4, a report still queued from 3 no
  // longer matches and is dropped.
  const int session = ++d_->session;
  // The loop drops its reference on its own thread; the sender belongs to
  // this one, so it is deleted here, later.
  std::shared_ptr<OnvifEventMessageSender> sender(new OnvifEventMessageSender,
                                                  [](OnvifEventMessageSender* s) { s->deleteLater(); });
  connect(sender.get(), &OnvifEventMessageSender::NewSourceMessage, this,
          [this, session](const onvif_utils::events::EventMessage& message) {
            // The number changes only on a start, so after a plain stop it still matches; the
            // empty processor is what rejects late reports then.
            if (session == d_->session && d_->processor) ProccessNewMessage(message);
          });
  connect(sender.get(), &OnvifEventMessageSender::NewFilteredMessage, this,
          [this, session](const OnvifCustomEvent& event, const std::string& channelId, bool autorepeated) {
            if (session == d_->session && d_->processor) emit NewMessage(event, channelId, autorepeated);
          });

  const onvif_utils::OnvifConnectParams device = MakeOnvifConnectParams(d_->connectParams);
  std::vector<OnvifCustomEvent> events =
      ParseEnabledEvents(d_->configuredEvents ? d_->configuredEvents() : Json::Value(Json::arrayValue));
  d_->monitor.SetActiveEvents(events);
  d_->control->SetNewEvents(events);
  d_->processor = sender;

  // The worker gets copies of everything it uses and never touches d_, which may be destroyed
  // while the loop is still ending.
  const auto control = d_->control;
  const std::shared_ptr<onvif_utils::events::EventProcessor> processor = sender;
  const auto timing = d_->timing;
  d_->task = QtConcurrent::run([device, control, processor, timing] {
    onvif_utils::events::RunLoop(onvif_utils::events::SessionParameters(), device, control, processor, timing);
  });
}

// May be called with no session. It leaves the button as it is, which Restart() relies on, and
// keeps the control so its state can still be asked.
void OnvifOutputWidget::StopSession() {
  if (d_->control) d_->control->Stop();
  if (d_->processor) {
    if (auto* sender = dynamic_cast<OnvifEventMessageSender*>(d_->processor.get())) {
      // Disconnecting stops new reports but does not recall calls already queued, hence the checks
      // in the handlers.
      disconnect(sender, nullptr, this, nullptr);
    }
    d_->processor.reset();
  }
  d_->monitor.SetActiveEvents({});
}

void OnvifOutputWidget::AdjustColumns() {
  // Widths depend on the view's current size and font, so Run() recomputes them on each call. The
  // result needs an entry for every column.
  const auto widths = d_->monitor.ColumnWidths(QFontMetrics(ui_->view->font()), ui_->view->width());
  for (int column = 0; column < EventMonitorModel::kColumnCount; ++column) {
    ui_->view->setColumnWidth(column, widths[static_cast<std::size_t>(column)]);
  }
}

}  // namespace trovix
