#include "support/test_server.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace pelmark::testing {
namespace {

std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

void MakeCertificate(const std::filesystem::path& folder, const std::string& name) {
    const std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
        "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
        (folder / (name + "-key.pem")).string() + "' -out '" + (folder / (name + ".pem")).string() +
        "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl req failed");
}

}  // namespace

std::string Hex(const std::string& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char byte : bytes) {
        hex.push_back(digits[byte >> 4]);
        hex.push_back(digits[byte & 0x0F]);
    }
    return hex;
}

TestServer::TestServer() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pelmark-server-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    MakeCertificate(folder_, "trusted");
    MakeCertificate(folder_, "untrusted");
    Reset();

    const std::string portFile = (folder_ / "port").string();
    std::vector<std::string> arguments = {"/usr/bin/python3",
                                          SERVICE_TEST_SERVER,
                                          "--cert",
                                          (folder_ / "trusted.pem").string(),
                                          "--key",
                                          (folder_ / "trusted-key.pem").string(),
                                          "--untrusted-cert",
                                          (folder_ / "untrusted.pem").string(),
                                          "--untrusted-key",
                                          (folder_ / "untrusted-key.pem").string(),
                                          "--config",
                                          (folder_ / "config").string(),
                                          "--log",
                                          (folder_ / "log").string(),
                                          "--port-file",
                                          portFile};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive a test program that crashed
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (pid_ < 0) throw std::runtime_error("fork failed");
    // Wait until the server has bound its port and said which one.
    for (int attempt = 0; attempt < 1000 && port_ == 0; ++attempt) {
        std::ifstream in(portFile);
        if (in >> port_) break;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("the test server ended at start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (port_ == 0) throw std::runtime_error("the test server did not start");
}

TestServer::~TestServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::u16string TestServer::Host() const {
    const std::string host = "127.0.0.1:" + std::to_string(port_);
    return std::u16string(host.begin(), host.end());
}

void TestServer::Reset(const std::map<std::string, std::string>& settings) {
    std::ofstream config(folder_ / "config", std::ios::trunc);
    for (const auto& [key, value] : settings) config << key << '=' << value << '\n';
    std::ofstream log(folder_ / "log", std::ios::trunc);
}

std::vector<RecordedRequest> TestServer::Requests() const {
    std::vector<RecordedRequest> requests;
    std::ifstream log(folder_ / "log");
    std::string line;
    while (std::getline(log, line)) {
        std::istringstream fields(line);
        RecordedRequest request;
        std::string headersHex;
        std::string bodyHex;
        std::getline(fields, request.scheme, '\t');
        std::getline(fields, request.method, '\t');
        std::getline(fields, request.path, '\t');
        std::getline(fields, headersHex, '\t');
        std::getline(fields, bodyHex, '\t');
        std::istringstream headers(FromHex(headersHex));
        std::string header;
        while (std::getline(headers, header)) {
            if (!header.empty() && header.back() == '\r') header.pop_back();
            const auto colon = header.find(": ");
            if (colon == std::string::npos) continue;
            std::string name = header.substr(0, colon);
            for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            request.headers[name] = header.substr(colon + 2);
        }
        request.body = FromHex(bodyHex);
        requests.push_back(std::move(request));
    }
    return requests;
}

TestServer& SharedServer() {
    static std::unique_ptr<TestServer> server = std::make_unique<TestServer>();
    return *server;
}

}  // namespace pelmark::testing
