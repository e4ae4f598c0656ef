// Sends texts, typically log lines, as UDP datagrams to one IPv4 endpoint.
// A "syslog-udp://host[:port][?appname=..&msgid=..&facility=..&severity=..]"
// URL puts an RFC 5424 header in front of every datagram,
//   "<PRI>1 - HOSTNAME APP-NAME PROCID MSGID - "
// so that a syslog collector takes the datagrams as they come; a
// "udp://host:port" URL sends the payload alone. Hosts are dotted IPv4
// addresses; no name is resolved.
#pragma once

#include <cstddef>
#include <string>

// Syslog facility names by code ("kern" 0 .. "local7" 23; codes without a
// name are null) and severity names by code ("emerg" 0 .. "debug" 7).
extern const char* const kSyslogFacilityNames[24];
extern const char* const kSyslogSeverityNames[8];

// The code of a facility or severity given as a decimal number (leading white
// space skipped, anything after the digits ignored, no range check) or as a
// name of the table (exact, case-sensitive); the default otherwise.
unsigned LookupSyslogCode(const std::string& text, const char* const* table, std::size_t size, unsigned defaultCode);

// Not thread-safe while it is opened or closed; Send may run on several
// threads at once.
class UdpSender {
 public:
  UdpSender();
  ~UdpSender();
  UdpSender(const UdpSender&) = delete;
  UdpSender& operator=(const UdpSender&) = delete;

  // Closes, then opens a socket connected to the URL's endpoint. False, and
  // closed, when the URL is not usable or the socket cannot be opened. The
  // syslog header is fixed here (host name and process id included).
  bool Create(const std::string& url);
  // One datagram: the header followed by the bytes. False when closed or
  // when the system refuses the datagram; loss on the way is not seen.
  bool Send(const char* bytes, int length) const;
  void Close();

 private:
  int socket_ = -1;
  std::string header_;
};
