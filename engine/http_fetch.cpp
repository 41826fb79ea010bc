/*
 * Performs blocking HTTP requests over one libcurl handle that lives as long as its fetcher, which
 * lets connections be reused. fetch picks the method and content type and hands over to request,
 * which resets the handle, sets every option again and runs the transfer while libcurl calls back
 * for body bytes, headers and cancellation. A failed transfer gives no reply, but an HTTP error
 * status still does. Since the handle holds the state of the request under way, one fetcher must
 * not be used by two threads at once. The percent-encoding helpers stand apart and need no
 * fetcher.
 */
#include "engine/http_fetch.h"

#include <curl/curl.h>

#include <cctype>
#include <mutex>

namespace velmora {
namespace {

// libcurl's global set-up must run once per process, however many fetchers are built and on
// whichever threads.
std::once_flag curl_ready;

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* out)
{
    // A body may arrive in several pieces, none of them null-terminated, so each is appended by
    // length. Returning any other count would make libcurl abort the transfer.
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// Keeps each answer header, its name in lower case.
std::size_t keep_header(char* data, std::size_t size, std::size_t count, void* out)
{
    const std::string line(data, size * count);
    const auto colon = line.find(':');
    // The status line, such as "HTTP/1.1 200 OK", and the blank line that ends the headers have no
    // colon and are passed over.
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string value = line.substr(colon + 1);
        const auto first = value.find_first_not_of(" \t");
        const auto last = value.find_last_not_of(" \t\r\n");
        value = first == std::string::npos ? "" : value.substr(first, last - first + 1);
        (*static_cast<std::map<std::string, std::string>*>(out))[name] = value;
    }
    return size * count;
}

int cancelled(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A non-zero result makes libcurl abandon the transfer, which request then reports as a
    // failure. Without a flag nothing is ever cancelled.
    return flag && static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

}  // namespace

struct HttpFetcher::Impl {
    CURL* curl = nullptr;
    std::chrono::milliseconds timeout;
    std::chrono::milliseconds connect_timeout;
    std::string ca_file;
    // Not owned: the flag must outlive every request made through this fetcher.
    const std::atomic<bool>* cancel = nullptr;
};

HttpFetcher::HttpFetcher(std::chrono::milliseconds timeout, std::string ca_file, const std::atomic<bool>* cancel,
                         std::chrono::milliseconds connect_timeout)
    : impl_(std::make_unique<Impl>())
{
    impl_->connect_timeout = connect_timeout;
    impl_->cancel = cancel;
    std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    // A null handle is not reported here; each later request checks for it and fails with a
    // reason.
    impl_->curl = curl_easy_init();
    impl_->timeout = timeout;
    impl_->ca_file = std::move(ca_file);
}

HttpFetcher::~HttpFetcher()
{
    if (impl_->curl) curl_easy_cleanup(impl_->curl);
}

std::optional<FetchReply> HttpFetcher::fetch(const std::string& url, const std::optional<std::string>& body,
                                             const std::vector<std::string>& headers)
{
    std::vector<std::string> with_type = headers;
    if (body) with_type.emplace_back("Content-Type: application/json");
    return request(body ? "POST" : "GET", url, body, with_type);
}

std::optional<FetchReply> HttpFetcher::request(const std::string& method, const std::string& url,
                                               const std::optional<std::string>& body,
                                               const std::vector<std::string>& headers, std::string* why_not)
{
    CURL* curl = impl_->curl;
    if (!curl) {
        if (why_not) *why_not = "the HTTP library could not be set up";
        return std::nullopt;
    }
    curl_easy_reset(curl);  // keeps the connection, forgets the last request's options
    FetchReply reply;
    curl_slist* header_list = nullptr;
    for (const auto& header : headers) header_list = curl_slist_append(header_list, header.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // libcurl keeps only the pointer, so the list must stay alive until the transfer ends and is
    // freed right after it, before the result is examined.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(impl_->timeout.count()));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(impl_->connect_timeout.count()));
    // Keeps libcurl from using signals for its time-outs, which would be unsafe in a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 demands that the certificate names the host being contacted.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    if (!impl_->ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, impl_->ca_file.c_str());
    if (method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // The bytes are not copied, so the body must outlive the transfer. The empty string
        // matters: with a null pointer libcurl would ask its read callback for the data. The
        // explicit size below lets a body contain zero bytes.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body ? body->c_str() : "");
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body ? body->size() : 0));
    } else if (method != "GET") {
        // Changes only the method word; the fields below are what attach a body. Unless the caller
        // passes a Content-Type, libcurl labels such a body as form data.
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
        if (body) {
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->c_str());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
        }
    }
    // Despite its name this must be 0, or libcurl never calls the cancellation check.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, cancelled);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(impl_->cancel));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, keep_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
    const CURLcode result = curl_easy_perform(curl);
    curl_slist_free_all(header_list);
    // Whatever part of the body had arrived is discarded with the local reply.
    if (result != CURLE_OK) {
        if (why_not) *why_not = curl_easy_strerror(result);
        return std::nullopt;
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    return reply;
}

std::string percent_encode(const std::string& text, std::string_view also_keep)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // Works byte by byte, and unsigned so that the shift below gives an index from 0 to 15. A
    // space (0x20) becomes "%20", and a two-byte UTF-8 character becomes two escapes.
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' ||
            also_keep.find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string encode_path_text(const std::string& text)
{
    // Keeping the slash preserves the path's segments: "a b/c" becomes "a%20b/c". A "?" is
    // escaped, so a query string must be added afterwards.
    return percent_encode(text, "/");
}

}  // namespace velmora
