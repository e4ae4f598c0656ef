// A certificate authority and a server certificate made for the test run, so
// TLS tests need no key material in the tree.
#pragma once

#include <string>

namespace test_support {

class TestCertificates {
 public:
  // Made once per process on first use (an EC P-256 authority and a server
  // certificate it signed for 127.0.0.1 and localhost, valid for 30 days),
  // written as PEM files into a temporary directory that lives as long as the
  // process. Throws std::runtime_error when OpenSSL fails.
  static const TestCertificates& Shared();

  // The authority's certificate: what a client must trust.
  const std::string& CaFile() const { return caFile_; }
  // A directory holding the authority under its OpenSSL hash name, as a
  // CA path expects.
  const std::string& CaDirectory() const { return caDirectory_; }
  // The server's certificate followed by the authority's, and its key.
  const std::string& ChainFile() const { return chainFile_; }
  const std::string& KeyFile() const { return keyFile_; }
  const std::string& Directory() const { return directory_; }

 private:
  TestCertificates();

  std::string directory_;
  std::string caFile_;
  std::string caDirectory_;
  std::string chainFile_;
  std::string keyFile_;
};

}  // namespace test_support
