// A fake ONVIF device on 127.0.0.1 (plain or TLS) over HttpTestServer, and a
// WS-Discovery responder on a loopback UDP port.
//
// The device answers SOAP by a table of operations keyed by service and
// operation name ("Media", "GetProfiles"). The built-in operations of the
// device and media services read the settable state below; tests and other
// fakes add or replace operations with SetOperation, for example
//   device.SetOperation("Media", "GetSnapshotUri", FakeOnvifDevice::Fails());
// and a service of their own with SetServicePath. Every operation needs the
// login (a WS-Security UsernameToken with a valid PasswordDigest, created
// within five seconds of the device's clock) once SetLogin named a user,
// except those RequireLogin exempts (GetSystemDateAndTime by default).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http_test_server.h"
#include "platform/vscore/devices/discovery.h"

namespace test_support {

// One SOAP call the device received.
struct OnvifCall {
  std::string path;       // the HTTP path it was posted to
  std::string service;    // the service of that path ("Device", "Media", ...)
  std::string operation;  // the local name of the body's element
  std::string envelope;   // the request as sent
  std::string user;       // the UsernameToken's user; empty without one
  bool authenticated = false;

  // The trimmed text of the first element of that local name in the body.
  std::string Value(const std::string& localName) const;
  // An attribute of that element ("PanTilt", "x"); empty when either is missing.
  std::string Attribute(const std::string& localName, const std::string& attribute) const;
  // The body holds an element of that local name.
  bool Has(const std::string& localName) const;
};

// What an operation answers: the content of the SOAP Body (prefixes s, tt,
// tds, trt, tptz, tev, wsnt, wsa and ter are declared on the envelope), with
// a status. A gate holds the reply before anything is sent.
struct OnvifReply {
  int status = 200;
  std::string body;
  std::shared_ptr<HttpTestGate> gate;

  static OnvifReply Ok(std::string body);
  // A SOAP fault with the subcode ("ter:NotAuthorized") and reason.
  static OnvifReply Fault(int status, const std::string& subcode, const std::string& reason);
};

class FakeOnvifDevice {
 public:
  using Operation = std::function<OnvifReply(const OnvifCall&)>;

  struct Profile {
    std::string token;
    std::string name;
    std::string sourceToken;
    std::string uri;
    // The video encoder's settings.
    std::string encoding = "H264";
    int width = 1920;
    int height = 1080;
    int frameRate = 25;
    int bitrate = 4096;  // kbit/s
    bool invalidAfterConnect = false;
    bool invalidAfterReboot = false;
    std::string timeout = "PT0S";
  };

  struct Interface {
    std::string hwAddress;
    std::vector<std::string> ipv4Manual;
    std::string ipv4LinkLocal;
  };

  struct Identity {
    std::string manufacturer = "Acme";
    std::string model = "Cam100";
    std::string firmwareVersion = "1.2.3";
    std::string serialNumber = "SN0001";
    std::string hardwareId = "HW-7";
  };

  // A camera with one video source "source1" and two profiles; services
  // Device, Media, PTZ, Events, Recording, Replay, Search, each listed by
  // GetServices and GetCapabilities (PTZ answers ContinuousMove and Stop); one interface carrying 127.0.0.1; no
  // login; the device's clock is the local one. The answers carry what the
  // ONVIF schemas require, so that ONVIF client libraries accept them, and
  // what a camera answers: with the PTZ service listed every profile carries
  // a PTZ configuration; GetStreamUri gives the profile's RTSP address for
  // the transports UDP, TCP and RTSP, RTSP tunnelled over HTTP at the
  // device's port for HTTP, and a fault for any other; GetSnapshotUri gives
  // "/snapshot/<profile token>.jpg" at the device's port, where a GET (no
  // login asked) answers a JPEG picture.
  explicit FakeOnvifDevice(bool tls = false);
  ~FakeOnvifDevice();
  FakeOnvifDevice(const FakeOnvifDevice&) = delete;
  FakeOnvifDevice& operator=(const FakeOnvifDevice&) = delete;

  std::string Host() const { return "127.0.0.1"; }
  std::uint16_t Port() const { return server_.Port(); }
  bool IsTls() const { return server_.IsTls(); }
  // "http(s)://127.0.0.1:port/onvif/device_service".
  std::string DeviceServiceUrl() const;
  HttpTestServer& Server() { return server_; }

  // --- the operation table ---
  void SetOperation(const std::string& service, const std::string& operation, Operation handler);
  // Where a service is reached (its XAddr's path); the built-in services sit
  // at "/onvif/device_service", "/onvif/media_service", "/onvif/ptz_service",
  // "/onvif/event_service", "/onvif/recording_service",
  // "/onvif/replay_service" and "/onvif/search_service".
  void SetServicePath(const std::string& service, const std::string& path);
  // The services are reached at a listener of their own on another port of
  // 127.0.0.1 (plain or TLS) and no longer at the device's port, which
  // answers them with HTTP 404; GetServices and GetCapabilities announce them
  // there. Returns the listener, which lives as long as the device.
  HttpTestServer& ServeOnOwnPort(const std::vector<std::string>& services, bool tls);
  // Where the service is reached: its own listener, or the device's server.
  const HttpTestServer& ServerOf(const std::string& service) const;
  void RequireLogin(const std::string& operation, bool required);
  // The next reply of the operation waits at the returned gate.
  std::shared_ptr<HttpTestGate> Hold(const std::string& service, const std::string& operation);
  // An operation that answers a receiver fault with status 500.
  static Operation Fails();

  // --- state the built-in operations answer from ---
  // An empty user turns the login check off.
  void SetLogin(const std::string& user, const std::string& password);
  // The device's clock reads this many seconds behind the local one.
  void SetClockOffset(std::int64_t seconds);
  void SetIdentity(const Identity& identity);
  // The services GetServices and GetCapabilities list (besides "Device").
  void SetServices(const std::vector<std::string>& services);
  // GetServices and GetCapabilities name this host (with the device's port)
  // in their XAddrs.
  void SetAnnouncedHost(const std::string& host);
  void SetInterfaces(const std::vector<Interface>& interfaces);
  void SetProfiles(const std::vector<Profile>& profiles);
  // The attributes of the media service's StreamingCapabilities element.
  void SetStreamingCapabilities(const std::string& attributes);

  // One profile per listed source token, named "profile1", "profile2", ...,
  // streaming at "rtsp://127.0.0.1:554/profileN": H.264, 1920x1080 the first
  // of a source, 640x360 the others. A source's resolution (GetVideoSources,
  // the configurations' bounds) is that of its largest profile.
  static std::vector<Profile> ProfilesOf(const std::vector<std::string>& sourceTokens);

  std::vector<OnvifCall> Calls() const;
  // The operation names received, in order.
  std::vector<std::string> Operations() const;
  void ClearCalls();

 private:
  // A call that arrived at that listener.
  OnvifReply Dispatch(const OnvifCall& call, const HttpTestServer* listener);
  // The answer to a GET of the device's port: a profile's snapshot.
  HttpTestReply Snapshot(const std::string& path) const;
  void AddBuiltInOperations();
  const HttpTestServer& ServerOfLocked(const std::string& service) const;
  std::string Xaddr(const std::string& service) const;
  // Device and the settable services, in the order of GetCapabilities.
  std::vector<std::string> ListedServices() const;
  // The service's Capabilities element, as GetServiceCapabilities answers it.
  std::string ServiceCapabilities(const std::string& service) const;

  mutable std::mutex mutex_;
  std::map<std::string, std::string> pathToService_;
  std::map<std::string, std::string> servicePaths_;
  std::map<std::pair<std::string, std::string>, Operation> operations_;
  std::map<std::pair<std::string, std::string>, std::vector<std::shared_ptr<HttpTestGate>>> holds_;
  std::map<std::string, bool> loginExempt_;
  std::string user_;
  std::string password_;
  std::int64_t clockOffset_ = 0;
  Identity identity_;
  std::vector<std::string> services_;
  std::string announcedHost_;
  std::vector<Interface> interfaces_;
  std::vector<Profile> profiles_;
  std::string streamingCapabilities_;
  std::vector<OnvifCall> calls_;
  std::map<std::string, const HttpTestServer*> ownServers_;  // by service
  // The listeners and the server last: their threads stop before the state goes.
  std::vector<std::unique_ptr<HttpTestServer>> listeners_;
  HttpTestServer server_;
};

// Answers WS-Discovery probes sent to its loopback UDP port with one
// ProbeMatches datagram per match, related to the probe's MessageID; a match
// carries its endpoint reference, types, scopes, XAddrs and metadata version.
class FakeWsDiscoveryResponder {
 public:
  struct Match {
    std::string types;   // "dn:NetworkVideoTransmitter"
    std::string scopes;  // "onvif://www.onvif.org/name/Cam ..."
    std::string xaddrs;  // "http://127.0.0.1:8080/onvif/device_service"
    // The device's endpoint reference ("urn:uuid:..."); empty: one made of
    // the match's place in the list.
    std::string endpoint = {};
  };

  FakeWsDiscoveryResponder();
  ~FakeWsDiscoveryResponder();
  FakeWsDiscoveryResponder(const FakeWsDiscoveryResponder&) = delete;
  FakeWsDiscoveryResponder& operator=(const FakeWsDiscoveryResponder&) = delete;

  std::uint16_t Port() const { return port_; }
  // Probe settings that send to this responder alone. Answers arrive on
  // loopback at once; the listening time only has to cover the round trip.
  discovery::ProbeSettings LoopbackProbe(std::int32_t listenTimeMs = 300) const;
  void SetMatches(const std::vector<Match>& matches);
  // The probes received so far.
  std::vector<std::string> Probes() const;

  // A match announcing the fake device as a camera (or a recorder) with a name.
  static Match MatchOf(const FakeOnvifDevice& device, const std::string& name, bool recorder = false);

 private:
  void Run();

  int fd_ = -1;
  int wake_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::vector<Match> matches_;
  std::vector<std::string> probes_;
  std::uint64_t answers_ = 0;  // of the responder's thread
  std::thread thread_;
};

}  // namespace test_support
