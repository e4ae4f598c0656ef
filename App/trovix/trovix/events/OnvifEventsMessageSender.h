// The fetch of the events a camera offers (its ONVIF event properties), on a
// thread of its own so that a slow camera never blocks the GUI.
//
//   auto* fetch = new OnvifEventsMessageSender(dialog);
//   connect(fetch, &OnvifEventsMessageSender::SendMessageOk, dialog, &Dialog::OnEventsReady);
//   fetch->SetConnectParams(connect);
//   fetch->start(QThread::InheritPriority);
//   ...
//   OnvifEventsMessageSender::Release(fetch);   // when the dialog goes
#pragma once

#include <json/value.h>

#include <QString>
#include <QThread>

#include "platform/vscore/devices/onvif_utils.h"

namespace trovix {

class OnvifEventsMessageSender final : public QThread {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(OnvifEventsMessageSender)

 public:
  explicit OnvifEventsMessageSender(QObject* parent);
  // Waits for a fetch still running: only program exit gets here with one,
  // since Release hands a running fetch to the application.
  ~OnvifEventsMessageSender() override;

  // Copied before each start, never while the fetch runs.
  void SetConnectParams(const onvif_utils::OnvifConnectParams& connect);

  // The owner goes: a finished fetch is deleted now; a running one loses its
  // receivers and its owner, finishes on its own, delivering into nothing,
  // and deletes itself. Nobody waits for it but the end of the program.
  static void Release(OnvifEventsMessageSender* fetch);

 signals:
  // The camera's event list (see MakeDeviceEventList).
  void SendMessageOk(Json::Value msg);
  // Why the fetch failed.
  void SendMessageErr(QString msg);

 protected:
  void run() override;

 private:
  onvif_utils::OnvifConnectParams connect_;
};

}  // namespace trovix
