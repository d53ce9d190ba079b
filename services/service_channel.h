// The request channel to the maker's web server: form POSTs over two client
// configurations, the reply-line parser, the MD5 text digest and the update check's
// in-memory error log. No Qt here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pelmark::services {

/// The host (optionally "host:port") of the maker's web server, fixed at build time.
std::u16string ServiceHost();

/// `host` + "/php/check2.php", without a scheme; the update check and the tests build
/// addresses with it.
std::u16string CheckServiceAddressFor(std::u16string_view host);

/// An ordered list of "name=value" texts; the order is the order on the wire.
using RequestFields = std::vector<std::u16string>;

/// Name and value split at the first "=" only, each encoded on its own: ASCII letters,
/// digits and "*-._" stay, a space becomes "+", everything else is %XX per UTF-8 byte.
/// Pairs are joined by "&". A field without "=" is a name with an empty value.
std::string FormEncode(const RequestFields& fields);

/// How a POST is made. The defaults are those of the update check.
struct ChannelOptions {
    /// Connect (connection) timeout and read (response) timeout, in milliseconds. The read
    /// timeout counts silence: it runs out when no byte at all, of the status line, the
    /// headers or the body, has arrived for that long.
    long connectTimeoutMs = 10000;
    long responseTimeoutMs = 10000;
    /// The longest a whole attempt may take, in milliseconds; 0 sets no limit. The read
    /// timeout counts only silence, so a server sending a byte now and then could
    /// otherwise hold a caller that waits on the user-interface thread indefinitely.
    long attemptLimitMs = 0;
    /// A PEM file whose certificates are trusted in addition to the system's store.
    /// Verification stays on whatever this holds; empty adds nothing.
    std::string extraTrustedCertificates;
    /// The largest reply body taken, counted after gzip is unpacked. A longer body is
    /// refused as soon as it passes the limit, so at most this much is ever held.
    size_t maxReplyBytes = 1 << 20;
};

/// Posts `fields` to `url` and returns the reply body as text. A lower-cased "https://"
/// prefix selects the secure configuration (any HTTP status is a reply, gzip unpacked),
/// anything else the plain one (a status outside 2xx raises). Raises pelmark::Failure
/// with the client's message on any failure, and "The reply is larger than <n> bytes"
/// for a body beyond options.maxReplyBytes; nothing is retried inside.
std::u16string PostServiceRequest(std::u16string_view url, const RequestFields& fields,
                                  const ChannelOptions& options = {});

/// The reply split into lines at CR LF, lone LF or lone CR; a break at the very end adds
/// no empty line.
std::vector<std::u16string> SplitReplyLines(std::u16string_view reply);

/// The value `line` carries for `name` ("<name>value</name>", name lower-cased in A-Z
/// only, compared exactly, nothing trimmed), or an empty text.
std::u16string GetTagValue(std::u16string_view line, std::u16string_view name);

/// MD5 of the text with each code unit above 127 taken as "?", as 32 upper-case hex digits.
std::u16string Md5Hex(std::u16string_view text);

/// The update check's error log: entries separated by two carriage returns.
void ReportServiceError(std::u16string_view message);
void ClearServiceErrors();
const std::u16string& ServiceErrorLog();
bool ServiceErrorFlag();

/// True for the characters Trim removes: spaces and control characters (code <= 32).
std::u16string Trim(std::u16string_view text);

}  // namespace pelmark::services
