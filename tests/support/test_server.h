// The loopback stand-in for the maker's web server, as the tests drive it: started once
// per test program on 127.0.0.1 with a free port and certificates made for the run.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace pelmark::testing {

struct RecordedRequest {
    std::string scheme;  // "https" or "http"
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;
};

class TestServer {
public:
    TestServer();
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    /// "127.0.0.1:<port>": the host every address of a test is built from.
    std::u16string Host() const;
    /// The certificate the server presents by default; the tests add it to the trust.
    std::string TrustedCertificate() const { return (folder_ / "trusted.pem").string(); }

    /// Replaces the answer settings (see service_test_server.py) and forgets the requests.
    void Reset(const std::map<std::string, std::string>& settings = {});
    std::vector<RecordedRequest> Requests() const;

private:
    std::filesystem::path folder_;
    pid_t pid_ = -1;
    int port_ = 0;
};

/// The one server of the test program, started on first use and stopped at exit.
TestServer& SharedServer();

/// Hex of the UTF-8 text, for "body_hex".
std::string Hex(const std::string& bytes);

}  // namespace pelmark::testing
