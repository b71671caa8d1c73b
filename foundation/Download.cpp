/*
 * Downloads a URL into a file through up to three ways, tried in turn, with gDownloadState
 * recording which way later calls start from. Each real way is one libcurl GET; the body is kept
 * in memory and written out only on success. The cache way stores the body in a temporary folder,
 * under a name hashed from the URL. Members set through SetDownloadWays replace the real ways.
 * gCancelled is read by the libcurl progress callback, which lets another thread stop a transfer.
 */
#include "foundation/Download.h"

#include "foundation/MyUtls.h"
#include "foundation/SafeFile.h"

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <sys/stat.h>

namespace {

// During a run this only rises (0, then 1, then 2); only SetDownloadWays sets it back to 0.
int gDownloadState = 0;
long gConnectTimeoutMs = 15000;
long gTotalTimeoutMs = 60000;
TDownloadWays gWays;
std::atomic<bool> gCancelled{false};

// libcurl's progress callback: non-zero ends the transfer.
int StopWhenCancelled(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return gCancelled.load() ? 1 : 0;
}

bool FileExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::size_t AppendBody(char* data, std::size_t size, std::size_t count, void* user)
{
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// One GET into memory; false on any failure, an HTTP status outside 2xx included.
bool CurlGet(const std::string& url, std::string& body)
{
    static std::once_flag once;
    // libcurl's global set-up must run once before any handle is made, and call_once keeps that
    // true when several threads download at once.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* curl = curl_easy_init();
    if (curl == nullptr)
        return false;
    std::string data;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, gConnectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, gTotalTimeoutMs);
    // Keeps libcurl from using signals for its time-outs, as needed when transfers run on several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Dorvik");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &data);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, StopWhenCancelled);
    // The progress callback is only called with progress switched on; without it, cancellation
    // would not reach a running transfer.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    // Any status outside 2xx counts as failure, including a redirect left over after the limit of
    // five. body is replaced only on success, so the caller's string is otherwise left as it was.
    if (rc != CURLE_OK || status < 200 || status > 299)
        return false;
    body = std::move(data);
    return true;
}

std::string CacheFileName(const std::string& url)
{
    // FNV-1a of the address names its cache entry.
    unsigned long long h = 1469598103934665603ull;
    for (unsigned char c : url) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char name[32];
    // Sixteen hex digits plus ".cache" make 22 characters, which fit the 32-byte buffer. The same
    // URL always gives the same file, which is what lets DeleteUrlCacheEntry remove it.
    std::snprintf(name, sizeof name, "%016llx.cache", h);
    return UrlCacheDir() + name;
}

double SteadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool WaysToCacheFile(const std::string& url, std::string& cacheFile)
{
    return gWays.ToCacheFile ? gWays.ToCacheFile(url, cacheFile) : UrlDownloadToCacheFile(url, cacheFile);
}
void WaysDeleteCacheEntry(const std::string& url)
{
    if (gWays.DeleteCacheEntry)
        gWays.DeleteCacheEntry(url);
    else
        DeleteUrlCacheEntry(url);
}
bool WaysToFile(const std::string& url, const std::string& file)
{
    return gWays.ToFile ? gWays.ToFile(url, file) : UrlDownloadToFile(url, file);
}
bool WaysHttpGet(const std::string& url, std::string& body)
{
    return gWays.HttpGet ? gWays.HttpGet(url, body) : HttpClientGet(url, body);
}
double WaysNow()
{
    return gWays.Now ? gWays.Now() : SteadySeconds();
}

}  // namespace

std::string UrlCacheDir()
{
    // mkdir's result is ignored: an existing folder makes it fail, and the path is returned either
    // way.
    const std::string dir = GetTempDir() + "INetCache/";
    ::mkdir(dir.c_str(), 0700);
    return dir;
}

bool UrlDownloadToCacheFile(const std::string& url, std::string& cacheFile)
{
    std::string body;
    if (!CurlGet(url, body))
        return false;
    const std::string path = CacheFileName(url);
    if (!WriteFileAtomically(path, body))
        return false;
    cacheFile = path;
    return true;
}

void DeleteUrlCacheEntry(const std::string& url)
{
    std::remove(CacheFileName(url).c_str());
}

bool UrlDownloadToFile(const std::string& url, const std::string& file)
{
    std::string body;
    return CurlGet(url, body) && WriteFileAtomically(file, body);
}

bool HttpClientGet(const std::string& url, std::string& body)
{
    return CurlGet(url, body);
}

int DownloadState()
{
    return gDownloadState;
}

void SetDownloadTimeouts(long connectMs, long totalMs)
{
    gConnectTimeoutMs = connectMs;
    gTotalTimeoutMs = totalMs;
}

void SetDownloadsCancelled(bool cancelled)
{
    gCancelled.store(cancelled);
}

bool DownloadsCancelled()
{
    return gCancelled.load();
}

void SetDownloadWays(const TDownloadWays& ways)
{
    gWays = ways;
    gDownloadState = 0;
}

bool DownloadFile(const std::string& URL, const std::string& DestFile)
{
    try {
        if (gCancelled.load())
            return false;
        bool result = false;
        double started = 0;
        if (gDownloadState == 0) {
            started = WaysNow();
            // The entry is removed before the fetch, so an older copy of the same URL cannot be
            // taken for the new download.
            WaysDeleteCacheEntry(URL);
            std::string cacheFile;
            if (WaysToCacheFile(URL, cacheFile)) {
                if (!cacheFile.empty() && FileExists(cacheFile)) {
                    result = CopyFileChecked(cacheFile, DestFile);
                    std::remove(cacheFile.c_str());
                    WaysDeleteCacheEntry(URL);
                } else {
                    // The way reported success but left no file, so it is dropped for the rest of
                    // the run, and the next block runs within this same call.
                    gDownloadState = 1;
                }
            }
        }
        if (gDownloadState == 1) {
            started = WaysNow();
            const std::string tempFile = UniqueTempFileName();
            // Whether the way made a file of its own tells what it did.
            std::remove(tempFile.c_str());
            WaysDeleteCacheEntry(URL);
            if (WaysToFile(URL, tempFile)) {
                if (FileExists(tempFile)) {
                    result = CopyFileChecked(tempFile, DestFile);
                    WaysDeleteCacheEntry(URL);
                } else {
                    // Same rule as for the cache way: success without a file marks the file way as
                    // useless, which leaves the HTTP client as the only way.
                    gDownloadState = 2;
                }
            }
            std::remove(tempFile.c_str());
        }
        // With state 2, the earlier blocks were skipped or have just given up on their way, and
        // the HTTP client runs at once.
        if (gDownloadState != 2) {
            if (result)
                return true;
            if (gCancelled.load())
                return false;
            // Plain http gives up when the earlier tries took two seconds or more; for example, a
            // 3 s time-out on the cache way ends with false, without trying the HTTP client. https
            // is always tried again through the client.
            const bool secure = URL.rfind("https:/", 0) == 0;
            if (!secure && WaysNow() - started >= 2.0)
                return false;
        }
        std::string body;
        if (!WaysHttpGet(URL, body))
            return false;
        return WriteFileAtomically(DestFile, body);
    } catch (...) {
        // Any exception from a way becomes false, so DownloadFile never raises.
        return false;
    }
}
