#include "events/OnvifEventsMessageSender.h"

#include <QCoreApplication>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

#include "events/DeviceEventList.h"
#include "events/EventMetaTypes.h"
#include "platform/vscore/devices/onvif_events.h"

namespace trovix {
namespace {

constexpr int kRequestTimeoutMs = 5000;

}  // namespace

OnvifEventsMessageSender::OnvifEventsMessageSender(QObject* parent) : QThread(parent) { RegisterJsonValueMetaType(); }

OnvifEventsMessageSender::~OnvifEventsMessageSender() { wait(); }

void OnvifEventsMessageSender::SetConnectParams(const onvif_utils::OnvifConnectParams& connect) { connect_ = connect; }

void OnvifEventsMessageSender::Release(OnvifEventsMessageSender* fetch) {
  if (!fetch) return;
  fetch->disconnect();
  if (!fetch->isRunning()) {
    delete fetch;
    return;
  }
  // The application's child until it ends, so that the end of the program
  // waits for it (the destructor) should it still run then.
  fetch->setParent(QCoreApplication::instance());
  connect(fetch, &QThread::finished, fetch, &QObject::deleteLater);
  if (fetch->isFinished()) fetch->deleteLater();
}

void OnvifEventsMessageSender::run() {
  try {
    std::int64_t offset = 0;
    if (!onvif_utils::GetOnvifTimeDelta(connect_, offset, kRequestTimeoutMs)) {
      throw std::runtime_error("Failed to get device system time");
    }
    const std::string url = onvif_utils::GetOnvifServiceUrl(connect_, offset, "Events", kRequestTimeoutMs);
    if (url.empty()) throw std::runtime_error("Failed to get events service URI");
    const onvif_utils::UserData login{connect_.user, connect_.password, offset};
    const std::string answer = onvif_utils::SendRequestAndGetAnswer(
        url, onvif_utils::events::request::GetEventProperties(login), kRequestTimeoutMs, "GetOnvifEvents");
    emit SendMessageOk(MakeDeviceEventList(onvif_utils::events::parser::GetEventPropertiesResponse(answer)));
  } catch (const std::exception& e) {
    emit SendMessageErr(QString::fromUtf8(e.what()));
  } catch (...) {
    emit SendMessageErr(QStringLiteral("Unknown exception"));
  }
}

}  // namespace trovix
