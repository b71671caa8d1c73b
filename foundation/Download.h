#pragma once
// Fetching a file by URL: the internet-cache way, the download into a file
// and the HTTP client, each one GET over libcurl (http and https only,
// TLS 1.2 or later with certificate checks, time-outs, HTTP error statuses
// treated as failure). A way that once proves useless is skipped for the
// rest of the run.
#include <functional>
#include <string>

// True only when DestFile was written with the downloaded body. Never raises.
bool DownloadFile(const std::string& URL, const std::string& DestFile);

// 0 try the cache first, 1 go straight to the download into a file,
// 2 only the HTTP client.
int DownloadState();

// Connect and total time-outs of every way, in milliseconds.
void SetDownloadTimeouts(long connectMs, long totalMs);

// While set (from any thread), a transfer under way stops and DownloadFile
// fails at once; the fake ways of a test read it through DownloadsCancelled.
void SetDownloadsCancelled(bool cancelled);
bool DownloadsCancelled();

// The ways DownloadFile takes; a member left empty uses the real one.
struct TDownloadWays {
    // Downloads into the cache; cacheFile receives the cache file's path.
    std::function<bool(const std::string& url, std::string& cacheFile)> ToCacheFile;
    std::function<void(const std::string& url)> DeleteCacheEntry;
    std::function<bool(const std::string& url, const std::string& file)> ToFile;
    // The HTTP client: the body into memory.
    std::function<bool(const std::string& url, std::string& body)> HttpGet;
    // Seconds of a steady clock.
    std::function<double()> Now;
};
// Tests: replaces the ways and sets the download state back to 0.
void SetDownloadWays(const TDownloadWays& ways);

// The real ways.
bool UrlDownloadToCacheFile(const std::string& url, std::string& cacheFile);
void DeleteUrlCacheEntry(const std::string& url);
bool UrlDownloadToFile(const std::string& url, const std::string& file);
bool HttpClientGet(const std::string& url, std::string& body);
// The cache folder (under the temporary folder), with a trailing "/".
std::string UrlCacheDir();
