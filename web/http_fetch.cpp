/*
 * Runs blocking HTTP exchanges over one reused curl handle and percent-encodes text for URL paths.
 * The constructor prepares the handle; each fetch sets its options afresh, performs the transfer
 * while callbacks collect the body and poll the cancel flag, then reads the status. Since every
 * call shares that handle, one fetcher must not run fetches on two threads at once.
 */
#include "web/http_fetch.h"

#include <curl/curl.h>

#include <cctype>
#include <mutex>

namespace velmora::web {
namespace {

std::once_flag curl_ready;

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

int cancelled(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A nonzero result makes curl abort the transfer, so fetch returns nothing; with a null flag
    // the transfer runs on.
    return flag && static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

}  // namespace

struct HttpFetcher::Impl {
    CURL* curl = nullptr;
    std::chrono::milliseconds timeout;
    std::string ca_file;
    // Borrowed, so the flag must outlive the last fetch.
    const std::atomic<bool>* cancel = nullptr;
};

HttpFetcher::HttpFetcher(std::chrono::milliseconds timeout, std::string ca_file, const std::atomic<bool>* cancel)
    : impl_(std::make_unique<Impl>())
{
    impl_->cancel = cancel;
    std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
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
    CURL* curl = impl_->curl;
    if (!curl) return std::nullopt;
    curl_easy_reset(curl);  // keeps the connection, forgets the last request's options
    FetchReply reply;
    curl_slist* header_list = nullptr;
    for (const auto& header : headers) header_list = curl_slist_append(header_list, header.c_str());
    if (body) header_list = curl_slist_append(header_list, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(impl_->timeout.count()));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    if (!impl_->ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, impl_->ca_file.c_str());
    if (body) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->c_str());
        // The explicit size lets a body containing zero bytes go out whole. curl only borrows the
        // pointer, so the body must stay unchanged until the transfer ends.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    }
    // curl calls the progress callback only when this option is off.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, cancelled);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(impl_->cancel));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    const CURLcode result = curl_easy_perform(curl);
    // curl does not copy the list, so it can be freed only after the transfer.
    curl_slist_free_all(header_list);
    if (result != CURLE_OK) return std::nullopt;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    return reply;
}

std::string encode_path_text(const std::string& text)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // High four bits first, then the low four: a space, 0x20, becomes %20. The percent
            // sign is encoded too, so %20 given as input becomes %2520.
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace velmora::web
