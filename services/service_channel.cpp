#include "services/service_channel.h"

#include <curl/curl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unicode/ucnv.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/ascii.h"
#include "platform/failure.h"
#include "platform/utf.h"

#ifndef PELMARK_SERVICE_HOST
#error "PELMARK_SERVICE_HOST must name the maker's web server"
#endif

namespace pelmark::services {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void AppendFormEncoded(std::string& out, std::u16string_view text) {
    for (const unsigned char byte : Utf16ToUtf8(text)) {
        const bool kept = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                          (byte >= '0' && byte <= '9') || byte == '*' || byte == '-' ||
                          byte == '.' || byte == '_';
        if (kept) {
            out.push_back(static_cast<char>(byte));
        } else if (byte == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(kHexDigits[byte >> 4]);
            out.push_back(kHexDigits[byte & 0x0F]);
        }
    }
}

// The error log belongs to the update-check thread alone; no lock is needed.
struct ErrorLog {
    std::u16string text;
    bool flag = false;
};

ErrorLog& TheErrorLog() {
    static auto* log = new ErrorLog;  // never destroyed: the check thread may outlive main
    return *log;
}

void EnsureCurlInitialised() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::u16string FromAscii(std::string_view text) { return std::u16string(text.begin(), text.end()); }

// ----- one exchange -----

struct Exchange {
    std::string body;
    std::string statusLine;
    size_t maxBodyBytes = 0;
    bool tooLarge = false;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
    auto* exchange = static_cast<Exchange*>(user);
    if (size * count > exchange->maxBodyBytes - exchange->body.size()) {
        exchange->tooLarge = true;
        return 0;  // anything but the full count ends the transfer
    }
    exchange->body.append(data, size * count);
    return size * count;
}

size_t ReadHeader(char* data, size_t size, size_t count, void* user) {
    auto* exchange = static_cast<Exchange*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        exchange->statusLine.assign(line);
    }
    return size * count;
}

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

// The response (read) timeout counts silence: the time since the last byte arrived from
// the server, or since the connection stood when nothing has arrived yet. curl reports
// only whole header lines and decoded body pieces, so the kernel's own record of each
// connection is asked when a byte last came in; a server that sends a header line one
// byte at a time is therefore not silent.
class SilenceWatch {
public:
    explicit SilenceWatch(long timeoutMs) : timeout_(timeoutMs) {}
    SilenceWatch(const SilenceWatch&) = delete;
    SilenceWatch& operator=(const SilenceWatch&) = delete;

    /// Follows the sockets `curl` opens and closes. The watch must outlive the handle,
    /// which may close its connection when it is cleaned up.
    void Attach(CURL* curl) {
        curl_ = curl;
        curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, OnSocketOpened);
        curl_easy_setopt(curl, CURLOPT_SOCKOPTDATA, this);
        curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, OnSocketClosed);
        curl_easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, this);
    }

    /// False while the connection (and its TLS handshake) is still being made: the
    /// connect timeout rules that part.
    bool Connected() {
        if (connected_) return true;
        curl_off_t pretransfer = 0;
        curl_easy_getinfo(curl_, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
        if (pretransfer <= 0) return false;
        connected_ = true;
        lastActivity_ = Clock::now();
        return true;
    }

    /// How long the connection may stay silent from now on; zero once the timeout has run
    /// out.
    Milliseconds Remaining() {
        const auto now = Clock::now();
        // What curl itself has counted: the request going out (no silence either), header
        // lines and body bytes.
        curl_off_t sent = 0;
        curl_off_t received = 0;
        long headerBytes = 0;
        curl_easy_getinfo(curl_, CURLINFO_SIZE_UPLOAD_T, &sent);
        curl_easy_getinfo(curl_, CURLINFO_SIZE_DOWNLOAD_T, &received);
        curl_easy_getinfo(curl_, CURLINFO_HEADER_SIZE, &headerBytes);
        const curl_off_t counted = sent + received + headerBytes;
        if (counted != counted_) {
            counted_ = counted;
            lastActivity_ = now;
        }
        for (const curl_socket_t socket : sockets_) {
            if (const auto arrival = LastByteReceived(socket, now);
                arrival && *arrival > lastActivity_)
                lastActivity_ = *arrival;
        }
        const auto idle = std::chrono::duration_cast<Milliseconds>(now - lastActivity_);
        return idle >= timeout_ ? Milliseconds(0) : timeout_ - idle;
    }

private:
    static int OnSocketOpened(void* user, curl_socket_t socket, curlsocktype purpose) {
        if (purpose == CURLSOCKTYPE_IPCXN)
            static_cast<SilenceWatch*>(user)->sockets_.push_back(socket);
        return CURL_SOCKOPT_OK;
    }

    static int OnSocketClosed(void* user, curl_socket_t socket) {
        auto& sockets = static_cast<SilenceWatch*>(user)->sockets_;
        sockets.erase(std::remove(sockets.begin(), sockets.end(), socket), sockets.end());
        return ::close(socket);
    }

    /// When the kernel last took in data on `socket`; nothing for a socket that is not TCP.
    static std::optional<Clock::time_point> LastByteReceived(curl_socket_t socket,
                                                             Clock::time_point now) {
        tcp_info info{};
        socklen_t length = sizeof info;
        if (::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
            length < offsetof(tcp_info, tcpi_last_data_recv) + sizeof info.tcpi_last_data_recv) {
            return std::nullopt;
        }
        return now - Milliseconds(info.tcpi_last_data_recv);
    }

    CURL* curl_ = nullptr;
    Milliseconds timeout_;
    std::vector<curl_socket_t> sockets_;
    bool connected_ = false;
    Clock::time_point lastActivity_;
    curl_off_t counted_ = -1;
};

// A multi handle that holds one transfer and lets go of it before it is cleaned up.
class SingleTransfer {
public:
    explicit SingleTransfer(CURL* curl) : curl_(curl), multi_(curl_multi_init()) {
        if (!multi_ || curl_multi_add_handle(multi_, curl_) != CURLM_OK) {
            if (multi_) curl_multi_cleanup(multi_);
            throw Failure(u"Out of memory while creating the HTTP client");
        }
    }
    ~SingleTransfer() {
        curl_multi_remove_handle(multi_, curl_);
        curl_multi_cleanup(multi_);
    }
    SingleTransfer(const SingleTransfer&) = delete;
    SingleTransfer& operator=(const SingleTransfer&) = delete;

    /// Runs the transfer to its end and returns curl's result, or ends it early and sets
    /// `timedOut` once `watch` finds the connection silent for too long.
    CURLcode Run(SilenceWatch& watch, bool& timedOut) {
        for (;;) {
            int running = 0;
            const CURLMcode code = curl_multi_perform(multi_, &running);
            if (code != CURLM_OK) throw Failure(Utf8ToUtf16Lossy(curl_multi_strerror(code)));
            int left = 0;
            while (const CURLMsg* message = curl_multi_info_read(multi_, &left)) {
                if (message->msg == CURLMSG_DONE) return message->data.result;
            }
            if (running == 0) return CURLE_RECV_ERROR;  // ended without a result: not expected
            // Waiting wakes up as soon as a byte arrives, so the silence is measured afresh
            // after every arrival.
            Milliseconds wait(1000);
            if (watch.Connected()) {
                wait = std::min(wait, watch.Remaining());
                if (wait.count() == 0) {
                    timedOut = true;
                    return CURLE_OPERATION_TIMEDOUT;
                }
            }
            curl_multi_poll(multi_, nullptr, 0, static_cast<int>(wait.count()), nullptr);
        }
    }

private:
    CURL* curl_;
    CURLM* multi_;
};

// Adds the certificates of a PEM file to the store curl has already filled from the
// system; verification itself is left untouched.
CURLcode AddTrustedCertificates(CURL*, void* sslContext, void* user) {
    const auto* path = static_cast<const std::string*>(user);
    FILE* file = std::fopen(path->c_str(), "r");
    if (!file) return CURLE_SSL_CACERT_BADFILE;
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    int added = 0;
    while (X509* certificate = PEM_read_X509(file, nullptr, nullptr, nullptr)) {
        if (X509_STORE_add_cert(store, certificate) == 1) ++added;
        X509_free(certificate);
    }
    std::fclose(file);
    return added > 0 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

std::string CharsetOf(const char* contentType) {
    if (!contentType) return {};
    std::string type(contentType);
    for (auto& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto at = type.find("charset=");
    if (at == std::string::npos) return {};
    std::string charset = type.substr(at + 8);
    const auto end = charset.find_first_of("; \t");
    if (end != std::string::npos) charset.resize(end);
    if (charset.size() >= 2 && (charset.front() == '"' || charset.front() == '\'')) {
        charset = charset.substr(1, charset.size() - 2);
    }
    return charset;
}

// The body in the reply's character set; UTF-8 when it names none or one we do not know.
std::u16string DecodeBody(const std::string& body, const std::string& charset) {
    if (charset.empty() || charset == "utf-8" || charset == "utf8") return Utf8ToUtf16Lossy(body);
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(charset.c_str(), &status);
    if (U_FAILURE(status)) return Utf8ToUtf16Lossy(body);
    std::u16string text(body.size() * 2 + 2, u'\0');
    const int32_t length = ucnv_toUChars(converter, text.data(), static_cast<int32_t>(text.size()),
                                         body.data(), static_cast<int32_t>(body.size()), &status);
    ucnv_close(converter);
    if (U_FAILURE(status)) return Utf8ToUtf16Lossy(body);
    text.resize(static_cast<size_t>(length));
    return text;
}

struct CurlHandleDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

std::u16string ServiceHost() { return Utf8ToUtf16Lossy(PELMARK_SERVICE_HOST); }

std::u16string CheckServiceAddressFor(std::u16string_view host) {
    return std::u16string(host) + u"/php/check2.php";
}

std::string FormEncode(const RequestFields& fields) {
    std::string encoded;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) encoded.push_back('&');
        const std::u16string_view field = fields[i];
        const auto equals = field.find(u'=');
        AppendFormEncoded(encoded, field.substr(0, equals));
        encoded.push_back('=');
        if (equals != std::u16string_view::npos)
            AppendFormEncoded(encoded, field.substr(equals + 1));
    }
    return encoded;
}

std::u16string PostServiceRequest(std::u16string_view url, const RequestFields& fields,
                                  const ChannelOptions& options) {
    EnsureCurlInitialised();
    const bool secure = AsciiLowerCopy(url).starts_with(u"https://");
    SilenceWatch watch(options.responseTimeoutMs);  // outlives the handle
    std::unique_ptr<CURL, CurlHandleDeleter> handle(curl_easy_init());
    if (!handle) throw Failure(u"Out of memory while creating the HTTP client");
    CURL* curl = handle.get();

    const std::string address = Utf16ToUtf8(url);
    const std::string body = FormEncode(fields);
    Exchange exchange;
    exchange.maxBodyBytes = options.maxReplyBytes;
    char errorText[CURL_ERROR_SIZE] = {};

    curl_slist* rawHeaders = nullptr;
    if (secure) {
        rawHeaders = curl_slist_append(rawHeaders, "Connection: close");
        rawHeaders = curl_slist_append(
            rawHeaders, "Content-Type: application/x-www-form-urlencoded; charset=utf-8");
    } else {
        rawHeaders =
            curl_slist_append(rawHeaders, "Content-Type: application/x-www-form-urlencoded");
    }
    rawHeaders = curl_slist_append(rawHeaders, "Expect:");
    std::unique_ptr<curl_slist, HeaderListDeleter> headers(rawHeaders);

    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Pelmark");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
    if (options.attemptLimitMs > 0)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, options.attemptLimitMs);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, ReadHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &exchange);
    // Certificates are always checked against the system's store.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (secure) {
        // HTTP/2 forbids connection headers, and curl drops "Connection: close" when a
        // server offers it; the secure attempt therefore speaks HTTP/1.1 only.
        curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");  // every coding curl unpacks
        if (!options.extraTrustedCertificates.empty()) {
            curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, AddTrustedCertificates);
            curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &options.extraTrustedCertificates);
        }
    }

    bool timedOut = false;
    watch.Attach(curl);
    const CURLcode result = SingleTransfer(curl).Run(watch, timedOut);
    if (result != CURLE_OK) {
        if (timedOut) throw Failure(u"Read timed out.");
        if (exchange.tooLarge) {
            throw Failure(u"The reply is larger than " +
                          FromAscii(std::to_string(options.maxReplyBytes)) + u" bytes");
        }
        const std::string message = errorText[0] ? errorText : curl_easy_strerror(result);
        throw Failure(Utf8ToUtf16Lossy(message));
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (!secure && (status < 200 || status > 299)) {
        throw Failure(exchange.statusLine.empty() ? u"HTTP " + FromAscii(std::to_string(status))
                                                  : Utf8ToUtf16Lossy(exchange.statusLine));
    }
    const char* contentType = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &contentType);
    return DecodeBody(exchange.body, CharsetOf(contentType));
}

std::vector<std::u16string> SplitReplyLines(std::u16string_view reply) {
    std::vector<std::u16string> lines;
    size_t start = 0;
    size_t i = 0;
    while (i < reply.size()) {
        const char16_t c = reply[i];
        if (c == u'\r' || c == u'\n') {
            lines.emplace_back(reply.substr(start, i - start));
            i += (c == u'\r' && i + 1 < reply.size() && reply[i + 1] == u'\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < reply.size()) lines.emplace_back(reply.substr(start));
    return lines;
}

std::u16string GetTagValue(std::u16string_view line, std::u16string_view name) {
    if (line.empty() || name.empty()) return {};
    const std::u16string lowerName = AsciiLowerCopy(name);
    const std::u16string opening = u"<" + lowerName + u">";
    const std::u16string closing = u"</" + lowerName + u">";
    if (line.size() < opening.size() + closing.size()) return {};
    if (!line.starts_with(opening) || !line.ends_with(closing)) return {};
    return std::u16string(
        line.substr(opening.size(), line.size() - opening.size() - closing.size()));
}

std::u16string Md5Hex(std::u16string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (const char16_t unit : text) bytes.push_back(unit < 128 ? static_cast<char>(unit) : '?');
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1) {
        throw Failure(u"MD5 digest failed");
    }
    std::u16string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex.push_back(static_cast<char16_t>(kHexDigits[digest[i] >> 4]));
        hex.push_back(static_cast<char16_t>(kHexDigits[digest[i] & 0x0F]));
    }
    return hex;
}

std::u16string Trim(std::u16string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && text[begin] <= u' ') ++begin;
    while (end > begin && text[end - 1] <= u' ') --end;
    return std::u16string(text.substr(begin, end - begin));
}

void ReportServiceError(std::u16string_view message) {
    if (Trim(message).empty()) return;
    ErrorLog& log = TheErrorLog();
    log.flag = true;
    if (!log.text.empty()) log.text += u"\r\r";
    log.text += message;
}

void ClearServiceErrors() {
    ErrorLog& log = TheErrorLog();
    log.text.clear();
    log.flag = false;
}

const std::u16string& ServiceErrorLog() { return TheErrorLog().text; }

bool ServiceErrorFlag() { return TheErrorLog().flag; }

}  // namespace pelmark::services
